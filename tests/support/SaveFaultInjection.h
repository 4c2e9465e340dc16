#ifndef VELQUIN_SAVEFAULTINJECTION_H
#define VELQUIN_SAVEFAULTINJECTION_H

// A save stopped or failed at each of its system calls in turn: the process
// that saves runs under strace, which kills it at the entry of the n-th call
// of a name, or makes that call fail with an I/O error, so that a test sees
// every state the save passes through and every failure it must survive.

#include <functional>
#include <string>
#include <sys/types.h>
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

// The failures of a save that this very process makes, as a window's command
// does, so that a test sees what the window tells the user after each: strace
// attaches to the calling thread for the length of the save and follows only
// the calls on one file (given by every name the save uses for it: the calls
// on a descriptor count by the file it is open on). A call cannot be killed
// here, only failed.
class SaveFaultsInThisProcess
{
public:
    explicit SaveFaultsInThisProcess(std::vector<std::string> fileNames);

    // Runs `save` untouched; the calls on the file, in order. False where
    // strace cannot attach to this process (no strace, or tracing refused).
    bool Trace(const std::function<void()>& save, std::vector<SaveFaultInjection::Call>& calls) const;

    // Runs `save` with that call failing with an I/O error; false where
    // strace could not attach.
    bool Fail(const SaveFaultInjection::Call& call, const std::function<void()>& save) const;

private:
    bool RunTraced(const std::vector<std::string>& options, const std::function<void()>& save) const;

    std::vector<std::string> m_fileNames;
};

#endif
