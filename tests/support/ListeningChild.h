#ifndef VELQUIN_LISTENINGCHILD_H
#define VELQUIN_LISTENINGCHILD_H

// A peer program run as a child process for one test: it listens on a free
// port of 127.0.0.1, says so with "listening on 127.0.0.1:PORT" as its first
// line, and serves until its standard input closes or it is terminated.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

class ListeningChild
{
public:
    // arguments: the program's path first.
    explicit ListeningChild(std::vector<std::string> arguments)
    {
        int output[2];
        int input[2];
        if (pipe2(output, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0)
        {
            m_failure = "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        close(input[0]);
        m_input = input[1];
        if (spawned != 0)
        {
            m_pid = -1;
            close(output[0]);
            m_failure = "cannot start " + arguments[0];
            return;
        }
        ReadPort(output[0], arguments[0]);
        close(output[0]);
    }

    ~ListeningChild()
    {
        if (m_input >= 0)
            close(m_input);
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    ListeningChild(const ListeningChild&) = delete;
    ListeningChild& operator=(const ListeningChild&) = delete;

    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }
    // What went wrong when the child does not serve, with what it printed.
    const std::string& Failure() const { return m_failure; }

private:
    // A child may take a while to start on a busy machine (Python does).
    void ReadPort(int output, const std::string& program)
    {
        const std::string prefix = "listening on 127.0.0.1:";
        std::string printed;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            pollfd watched = {output, POLLIN, 0};
            if (poll(&watched, 1, 100) <= 0)
                continue;
            char chunk[128];
            const ssize_t count = read(output, chunk, sizeof chunk);
            if (count <= 0)
                break;
            printed.append(chunk, size_t(count));
        }
        const size_t at = printed.find(prefix);
        if (at != std::string::npos)
            m_port = std::atoi(printed.c_str() + at + prefix.size());
        if (m_port <= 0)
            m_failure = program + " did not start serving; it printed: \"" + printed + "\"";
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_port = 0;
    std::string m_failure;
};

// The independent Modbus slave: pymodbus_slave.py under the system's Python,
// which sees Debian's pymodbus. Nothing is installed here: the packages come
// from the setup script's list.
class PymodbusSlave : public ListeningChild
{
public:
    // tables: the slaves' tables as the script's JSON argument.
    explicit PymodbusSlave(const std::string& tables)
        : ListeningChild({"/usr/bin/python3", VELQUIN_PYMODBUS_SLAVE, tables})
    {
    }
};

#endif
