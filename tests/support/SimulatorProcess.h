#ifndef VELQUIN_SIMULATORPROCESS_H
#define VELQUIN_SIMULATORPROCESS_H

// The module simulator (tools/module_simulator) as a child process on a free
// port of 127.0.0.1: a real TCP peer whose printed lines the test reads.
// Header only, so that the protocol library's own tests can use it without
// the program's test support.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

class SimulatorProcess
{
public:
    // Runs the simulator with these options (the port is chosen here) and
    // waits for the line that names its port.
    explicit SimulatorProcess(const std::vector<std::string>& options)
        : SimulatorProcess(SimulatorArguments(options), 5000)
    {
    }

    ~SimulatorProcess()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            // A frozen peer takes its end only once it runs again.
            kill(m_pid, SIGCONT);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            close(m_output);
    }

    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // 0 when the simulator did not start (a refused option, for instance).
    int Port() const { return m_port; }

    // Freezes the peer where it stands (its connections stay open, nothing
    // answers), or lets it go on.
    void Freeze() const { SendSignal(SIGSTOP); }
    void Thaw() const { SendSignal(SIGCONT); }
    // Ends the peer at once, as a powered-off program would end: the system
    // closes its connections.
    void Kill()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // The next printed line without its line end, or "" when none came in
    // time.
    std::string NextLine(int timeoutMs = 3000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            const size_t end = m_pending.find('\n');
            if (end != std::string::npos)
            {
                const std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watched = {m_output, POLLIN, 0};
            if (m_output < 0 || left.count() <= 0 || poll(&watched, 1, int(left.count())) <= 0)
                return "";
            char chunk[4096];
            const ssize_t count = read(m_output, chunk, sizeof chunk);
            if (count <= 0)
                return "";
            m_pending.append(chunk, size_t(count));
        }
    }

protected:
    // Any peer program that prints "listening on 127.0.0.1:PORT" first once
    // it serves; arguments start with the program's path.
    SimulatorProcess(std::vector<std::string> arguments, int startTimeoutMs)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        const std::string program = arguments[0];
        m_pid = fork();
        if (m_pid == 0)
        {
            // A test that dies takes its peer with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(&argument[0]);
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        m_output = pipeEnds[0];
        fcntl(m_output, F_SETFD, FD_CLOEXEC);
        const std::string first = NextLine(startTimeoutMs);
        // "listening on 127.0.0.1:PORT": the number is the last word.
        const size_t colon = first.rfind(':');
        if (first.rfind("listening", 0) == 0 && colon != std::string::npos)
            m_port = std::atoi(first.c_str() + colon + 1);
    }

private:
    void SendSignal(int signal) const
    {
        if (m_pid > 0)
            kill(m_pid, signal);
    }

    static std::vector<std::string> SimulatorArguments(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = {std::string(VELQUIN_TOOLS_DIR) + "/module_simulator", "--port", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    pid_t m_pid = -1;
    int m_output = -1;
    int m_port = 0;
    std::string m_pending;
};

#endif
