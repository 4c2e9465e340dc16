#ifndef VELQUIN_CUTTABLELINK_H
#define VELQUIN_CUTTABLELINK_H

#include <sys/types.h>

#include <functional>
#include <string>

// Two network namespaces of their own, a client's and a peer's, joined by a
// virtual cable (a veth pair), that a test cuts without a FIN or a reset:
// the peer's end is taken down, and from then on nothing the client sends
// reaches anybody, and nothing answers, as with a module powered off or
// out of range. Nothing of the machine's own network is touched.
//
// Each namespace is held by a child process that the system ends with the
// test, whatever way the test ends; once no process and no socket holds a
// namespace, the system removes it with its end of the cable. Making
// namespaces needs root (CAP_SYS_ADMIN): where that fails, Ready() is false
// and Why() says what failed, so that the test can skip.
class CuttableLink
{
public:
    static const char* const CLIENT_ADDRESS;
    static const char* const PEER_ADDRESS;

    CuttableLink();
    ~CuttableLink();
    CuttableLink(const CuttableLink&) = delete;
    CuttableLink& operator=(const CuttableLink&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Why() const { return m_why; }

    // Runs work with the calling thread in the client's namespace: the
    // sockets it makes (and the threads it starts) are the client's. The
    // thread is back in its own namespace afterwards.
    bool AsClient(const std::function<void()>& work);
    // A socket listening on PEER_ADDRESS in the peer's namespace, on a free
    // port (given in *port); -1 when none could be made.
    int ListenAsPeer(int* port);

    // Takes the peer's end of the cable down. False when that failed.
    bool Cut();

private:
    pid_t HoldNamespace();
    bool RunIn(pid_t holder, const std::string& command);
    bool Enter(pid_t holder);

    pid_t m_client = -1;
    pid_t m_peer = -1;
    int m_ownNamespace = -1;
    bool m_ready = false;
    std::string m_why;
};

#endif
