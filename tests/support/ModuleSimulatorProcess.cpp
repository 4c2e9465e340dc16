/*
 * Starts the module simulator as a child process with --port 0 and the caller's options. It learns
 * the chosen port from the first line of the child's standard output, and on destruction ends the
 * child with SIGTERM and reaps it. The port stays 0 when the pipe, the fork, the exec or that
 * first read fails.
 */
#include "ModuleSimulatorProcess.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

ModuleSimulatorProcess::ModuleSimulatorProcess(const std::vector<std::string>& options)
{
    const std::string program = std::string(VELQUIN_TOOLS_DIR) + "/module_simulator";
    std::vector<std::string> arguments = {program, "--port", "0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings of arguments, so those strings must live until execv.
    // &argument[0] gives the non-const char* that execv takes.
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(NULL);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0)
    {
        // The child's stdout becomes the pipe's write end. Both original ends are then closed, so
        // stdout is the child's only write end.
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With the parent's write end closed, fgets sees end of file when the child exits without
    // printing, instead of waiting forever.
    close(pipeEnds[1]);
    FILE* output = fdopen(pipeEnds[0], "r");
    char line[128] = {};
    if (output != NULL && std::fgets(line, sizeof(line), output) != NULL)
    {
        // The first line names the port; the number is its last word.
        const std::string text(line);
        // For a line such as "port 40123\n", the last non-digit is the space, so atoi starts at
        // "40123". A line of digits only is read from its start.
        const size_t digits = text.find_last_not_of("0123456789\r\n");
        m_port = std::atoi(text.c_str() + (digits == std::string::npos ? 0 : digits + 1));
    }
    // The read end stays open until destruction, so the child's later output still has a reader.
    m_output = output;
}

ModuleSimulatorProcess::~ModuleSimulatorProcess()
{
    if (m_pid > 0)
    {
        // waitpid reaps the ended child, so it is not left as a zombie.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, NULL, 0);
    }
    if (m_output != NULL)
        std::fclose(m_output);
}
