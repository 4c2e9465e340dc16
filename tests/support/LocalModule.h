#ifndef VELQUIN_LOCALMODULE_H
#define VELQUIN_LOCALMODULE_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A module played on 127.0.0.1 for the tests: it listens on a free port,
// accepts connections one after the other and treats each by its script.
class LocalModule
{
public:
    enum class Ending
    {
        StaySilent,   // keep the connection open, reading nothing, until stopped
        Close,        // close the stream normally (end of stream)
        Reset,        // abort the connection (the reader sees a receive error)
        EndAndWait    // end the stream but keep reading, until the peer ends its side too
    };

    struct Script
    {
        std::vector<std::string> chunks;  // sent one by one, each as one write
        int pauseMs = 20;                 // between chunks
        Ending ending = Ending::StaySilent;
        // Send nothing on a connection until Release: a panel ignores what
        // arrives before it is ready, so a test that wants its packets
        // handled releases them once the panel has opened.
        bool holdUntilReleased = false;
        // Send each chunk only after one more Release, for a test that looks
        // at what every single chunk does.
        bool chunkByChunk = false;
        // When given, the pause after chunk i instead of pauseMs (the last
        // entry stands for the chunks after it).
        std::vector<int> pausesMs{};
    };

    // port 0 takes a free port; another port throws when it is taken.
    explicit LocalModule(Script script, int port = 0);
    ~LocalModule();

    int Port() const { return m_port; }
    int Accepted() const { return m_accepted; }
    // Connections whose peer ended its side after an EndAndWait ending.
    int PeerEnded() const { return m_peerEnded; }
    void Release() { ++m_releases; }

    // A port on which nothing listens: connecting to it is refused.
    static int UnusedPort();

private:
    void Serve();

    Script m_script;
    int m_listener;
    int m_port;
    std::atomic<bool> m_stopping;
    std::atomic<int> m_releases;
    std::atomic<int> m_accepted;
    std::atomic<int> m_peerEnded;
    std::thread m_thread;
};

// A listener whose accept queue is full and never served: a further
// connection attempt stays unanswered until the connector gives up.
class UnansweredPort
{
public:
    UnansweredPort();
    ~UnansweredPort();
    int Port() const { return m_port; }

private:
    int m_listener;
    int m_port;
    std::vector<int> m_fillers;
};

#endif
