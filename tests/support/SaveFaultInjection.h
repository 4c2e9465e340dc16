#ifndef VELQUIN_SAVEFAULTINJECTION_H
#define VELQUIN_SAVEFAULTINJECTION_H

// A save stopped or failed at each of its system calls in turn: the process
// that saves runs under strace, which kills it at the entry of the n-th call
// of a name, or makes that call fail with an I/O error, so that a test sees
// every state the save passes through and every failure it must survive.

#include <string>
#include <vector>

class SaveFaultInjection
{
public:
    struct Call
    {
        std::string name;
        int occurrence;  // among the calls of the same name, from 1
        std::string line;
    };

    enum Fault
    {
        KILL,
        IO_ERROR
    };

    // `command` saves and ends; with `asUser` it runs as that user.
    explicit SaveFaultInjection(std::vector<std::string> command, std::string asUser = std::string());

    // strace can trace processes here.
    static bool Available();

    // Runs the save once, untouched: the calls that change what is on disk
    // or read the state of a file, from the first one that names `folder`.
    // `status` gets its wait status.
    std::vector<Call> Trace(const std::string& folder, int& status) const;

    // Runs the save with the fault at that call; its wait status.
    int Run(const Call& call, Fault fault) const;

    static bool Killed(int status);
    // The exit code, or -1 when it did not exit.
    static int ExitCode(int status);
    static const char* Describe(Fault fault);

private:
    std::vector<std::string> Strace() const;

    std::vector<std::string> m_command;
    std::string m_user;
};

// Runs a program and returns its wait status.
int RunProcess(const std::vector<std::string>& arguments);

#endif
