#ifndef VELQUIN_MODULESIMULATOR_H
#define VELQUIN_MODULESIMULATOR_H

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The module simulator as a child process on a port of its own choosing.
class ModuleSimulator
{
public:
    // mode: ascii or binary; rate: packets per second.
    explicit ModuleSimulator(const char* mode = "ascii", const char* rate = "20")
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            const std::string program = std::string(VELQUIN_TOOLS_DIR) + "/module_simulator";
            execl(program.c_str(), program.c_str(), "--port", "0", "--mode", mode, "--rate", rate, (char*)NULL);
            _exit(127);
        }
        close(pipeEnds[1]);
        FILE* output = fdopen(pipeEnds[0], "r");
        char line[128] = {};
        if (output != NULL && std::fgets(line, sizeof(line), output) != NULL)
        {
            // The first line names the port; the number is its last word.
            const std::string text(line);
            const size_t digits = text.find_last_not_of("0123456789\r\n");
            m_port = std::atoi(text.c_str() + (digits == std::string::npos ? 0 : digits + 1));
        }
        m_output = output;
    }

    ~ModuleSimulator()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, NULL, 0);
        }
        if (m_output != NULL)
            std::fclose(m_output);
    }

    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    FILE* m_output = NULL;
};

#endif
