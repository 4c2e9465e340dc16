#ifndef VELQUIN_PYMODBUSSLAVE_H
#define VELQUIN_PYMODBUSSLAVE_H

// Runs the independent Modbus slave (pymodbus_slave.py under the system's
// Python, which sees Debian's pymodbus) on a free port of 127.0.0.1 for one
// test, and stops it again. It installs nothing: the packages come from the
// setup script's list.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

class PymodbusSlave
{
public:
    // tables: the slaves' tables as the script's JSON argument.
    explicit PymodbusSlave(const std::string& tables)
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
        std::string python = "/usr/bin/python3";
        std::string script = VELQUIN_PYMODBUS_SLAVE;
        std::string argument = tables;
        char* argv[] = {&python[0], &script[0], &argument[0], nullptr};
        const int spawned = posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        close(input[0]);
        m_input = input[1];
        if (spawned != 0)
        {
            m_pid = -1;
            close(output[0]);
            m_failure = "cannot start /usr/bin/python3";
            return;
        }
        ReadPort(output[0]);
        close(output[0]);
    }

    ~PymodbusSlave()
    {
        if (m_input >= 0)
            close(m_input);  // the script ends at the end of its input
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    PymodbusSlave(const PymodbusSlave&) = delete;
    PymodbusSlave& operator=(const PymodbusSlave&) = delete;

    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }
    // What went wrong when the slave does not run, with what it printed.
    const std::string& Failure() const { return m_failure; }

private:
    // Python and the package take a while to load on a busy machine.
    void ReadPort(int output)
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
            m_failure = "the pymodbus slave did not start; it printed: \"" + printed + "\"";
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_port = 0;
    std::string m_failure;
};

#endif
