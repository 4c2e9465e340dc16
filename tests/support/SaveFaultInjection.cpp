/*
 * Finds where a save touches the disk and makes it fail at one chosen system call, using strace.
 * SaveFaultInjection runs an external command twice over: Trace records every file-related call,
 * and Run repeats the command while strace injects EIO or SIGKILL at one of them.
 * SaveFaultsInThisProcess does the same for a save run in this process, by attaching strace to the
 * calling thread and restricting it to given paths. Traces are read from a temporary file into
 * Call records. Each record carries the call's name and its count among calls of that name, which
 * is the number strace's when= expects.
 */
#include "SaveFaultInjection.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// The calls that change what is on disk, close, and those that read a
// file's state or content, which a save decides by.
const char FaultCalls[] =
    "openat,read,pread64,write,pwrite64,ftruncate,fsync,fdatasync,fchmod,fchown,rename,renameat,renameat2,unlink,"
    "unlinkat,link,linkat,close,newfstatat,statx,readlink,readlinkat,faccessat,faccessat2";

// The calls of a trace written by strace with -o, each numbered among those
// of its name; those before the first that names `from` (when given) are
// counted but left out.
std::vector<SaveFaultInjection::Call> ReadTrace(const char* traceName, const std::string& from)
{
    std::ifstream in(traceName);
    std::vector<SaveFaultInjection::Call> calls;
    std::map<std::string, int> seen;
    // With an empty `from`, every call is kept.
    bool reached = from.empty();
    for (std::string line; std::getline(in, line);)
    {
        const std::size_t paren = line.find('(');
        // Signal notes ("---"), exit notes ("+++"), strace's own messages and lines without a
        // parenthesis are not calls. Skipping them keeps each name's numbering equal to strace's.
        if (paren == std::string::npos || line.compare(0, 3, "---") == 0 || line.compare(0, 3, "+++") == 0 ||
            line.compare(0, 7, "strace:") == 0)
            continue;
        const std::string name = line.substr(0, paren);
        // Counting happens before the `from` check, so kept calls keep their true number. If two
        // opens come before the folder is named, the first open kept is number 3.
        const int occurrence = ++seen[name];
        // Once reached, this stays true, and the line that names `from` is itself kept.
        reached = reached || line.find(from) != std::string::npos;
        if (reached)
            calls.push_back({name, occurrence, line});
    }
    return calls;
}

std::string NewTraceFile()
{
    // mkstemp makes a unique name. Its descriptor is closed at once, because strace opens the file
    // again by name with -o.
    char traceName[] = "/tmp/velquin-save-trace-XXXXXX";
    const int traceFd = ::mkstemp(traceName);
    if (traceFd >= 0)
        ::close(traceFd);
    return traceName;
}
}

int RunProcess(const std::vector<std::string>& arguments)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(NULL);
        // The leak checker of a sanitizer build stops a traced process with
        // an error of its own: the saves run under a tracer go without it.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Retried while interrupted by a signal; any other error gives -1. The raw status is returned
    // for Killed and ExitCode to decode.
    while (::waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

SaveFaultInjection::SaveFaultInjection(std::vector<std::string> command, std::string asUser)
    : m_command(std::move(command)), m_user(std::move(asUser))
{
}

bool SaveFaultInjection::Available()
{
    // True only when strace can run a trivial command that exits with 0, which tells whether
    // tracing works on this machine.
    return RunProcess({"strace", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"}) == 0;
}

std::vector<std::string> SaveFaultInjection::Strace() const
{
    std::vector<std::string> arguments = {"strace", "-qq"};
    if (!m_user.empty())
    {
        arguments.push_back("-u");
        arguments.push_back(m_user);
    }
    return arguments;
}

std::vector<SaveFaultInjection::Call> SaveFaultInjection::Trace(const std::string& folder, int& status) const
{
    const std::string traceName = NewTraceFile();
    std::vector<std::string> arguments = Strace();
    // -s 256 keeps up to 256 characters of each string argument, so paths in the trace stay long
    // enough for `from` to be found in them.
    for (const std::string& option : {std::string("-s"), std::string("256"), std::string("-o"), traceName,
                                      std::string("-e"), std::string("trace=") + FaultCalls})
        arguments.push_back(option);
    arguments.insert(arguments.end(), m_command.begin(), m_command.end());
    status = RunProcess(arguments);
    const std::vector<Call> calls = ReadTrace(traceName.c_str(), folder);
    std::remove(traceName.c_str());
    return calls;
}

int SaveFaultInjection::Run(const Call& call, Fault fault) const
{
    std::vector<std::string> arguments = Strace();
    // KILL has strace send SIGKILL at the chosen call. Otherwise the call fails with EIO.
    const std::string action = fault == KILL ? "signal=KILL" : "error=EIO";
    for (const std::string& option :
         {std::string("-o"), std::string("/dev/null"), std::string("-e"), "trace=" + call.name, std::string("-e"),
          "inject=" + call.name + ":" + action + ":when=" + std::to_string(call.occurrence)})
        arguments.push_back(option);
    arguments.insert(arguments.end(), m_command.begin(), m_command.end());
    return RunProcess(arguments);
}

bool SaveFaultInjection::Killed(int status)
{
    // A kill is accepted either as an ending by SIGKILL or as exit code 137, which is 128 + 9.
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

int SaveFaultInjection::ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* SaveFaultInjection::Describe(Fault fault)
{
    return fault == KILL ? "killed" : "failed";
}

namespace
{
// The tracer of a thread, from its status; 0 when none.
pid_t TracerOf(pid_t thread)
{
    // Reads the TracerPid line of the thread's status. The result is 0 when the thread is
    // untraced, the file cannot be read or the line is missing.
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 10, "TracerPid:") == 0)
            return pid_t(std::atol(line.c_str() + 10));
    return 0;
}

bool Ended(pid_t child)
{
    int status = 0;
    // WNOHANG keeps this from blocking. A true result means the child has also been reaped here.
    return ::waitpid(child, &status, WNOHANG) == child;
}
}

SaveFaultsInThisProcess::SaveFaultsInThisProcess(std::vector<std::string> fileNames) : m_fileNames(std::move(fileNames))
{
}

bool SaveFaultsInThisProcess::RunTraced(const std::vector<std::string>& options,
                                        const std::function<void()>& save) const
{
    // Only the calling thread is traced, by its kernel thread id, so the test's other threads run
    // untouched.
    const pid_t thread = pid_t(::syscall(SYS_gettid));
    std::vector<std::string> arguments = {"strace", "-qq", "-p", std::to_string(thread)};
    for (const std::string& name : m_fileNames)
    {
        // Each -P restricts tracing to calls on that path.
        arguments.push_back("-P");
        arguments.push_back(name);
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(NULL);

    const pid_t tracer = ::fork();
    if (tracer == 0)
    {
        // Its notes on the names it was given are of no use to a test.
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // When the fork fails, the save is never run.
    if (tracer < 0)
        return false;
    // A loaded machine may take its time to start strace; one that refuses
    // the tracing ends it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool attached = false;
    bool ended = false;
    // Polls every 2 ms until this thread's tracer is the new child, the child has ended (tracing
    // refused or exec failed), or 60 seconds pass.
    while (!attached && !ended && std::chrono::steady_clock::now() < deadline)
    {
        attached = TracerOf(thread) == tracer;
        ended = !attached && Ended(tracer);
        if (!attached && !ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The save runs only under the tracer; otherwise it is skipped and false is returned.
    if (attached)
        save();
    // An ended tracer was already reaped by Ended, so it is neither signalled nor waited for
    // again.
    if (!ended)
    {
        // strace leaves the thread untraced as it ends on this signal.
        ::kill(tracer, SIGTERM);
        int status = 0;
        while (::waitpid(tracer, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    // A thread has at most one tracer, so this waits until the detach is visible before a
    // following RunTraced tries to attach.
    while (attached && TracerOf(thread) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return attached;
}

bool SaveFaultsInThisProcess::Trace(const std::function<void()>& save,
                                    std::vector<SaveFaultInjection::Call>& calls) const
{
    const std::string traceName = NewTraceFile();
    // No folder filter is applied here, because -P already restricts the trace to the given files.
    const bool traced = RunTraced({"-s", "256", "-o", traceName, "-e", std::string("trace=") + FaultCalls}, save);
    calls = ReadTrace(traceName.c_str(), std::string());
    std::remove(traceName.c_str());
    return traced;
}

bool SaveFaultsInThisProcess::Fail(const SaveFaultInjection::Call& call, const std::function<void()>& save) const
{
    // The result only tells whether the save ran under the tracer. How the save coped with EIO is
    // for the caller to check.
    return RunTraced({"-o", "/dev/null", "-e", "trace=" + call.name, "-e",
                      "inject=" + call.name + ":error=EIO:when=" + std::to_string(call.occurrence)},
                     save);
}
