#include "SaveFaultInjection.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The calls that change what is on disk, close, and those that read a
// file's state or content, which a save decides by.
const char FaultCalls[] =
    "openat,read,pread64,write,pwrite64,ftruncate,fsync,fdatasync,fchmod,fchown,rename,renameat,renameat2,unlink,"
    "unlinkat,link,linkat,close,newfstatat,statx,readlink,readlinkat,faccessat,faccessat2";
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
    char traceName[] = "/tmp/velquin-save-trace-XXXXXX";
    const int traceFd = ::mkstemp(traceName);
    if (traceFd >= 0)
        ::close(traceFd);
    std::vector<std::string> arguments = Strace();
    for (const std::string& option : {std::string("-s"), std::string("256"), std::string("-o"), std::string(traceName),
                                      std::string("-e"), std::string("trace=") + FaultCalls})
        arguments.push_back(option);
    arguments.insert(arguments.end(), m_command.begin(), m_command.end());
    status = RunProcess(arguments);

    std::ifstream in(traceName);
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    bool reached = false;
    for (std::string line; std::getline(in, line);)
    {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || line.compare(0, 3, "---") == 0 || line.compare(0, 3, "+++") == 0)
            continue;
        const std::string name = line.substr(0, paren);
        const int occurrence = ++seen[name];
        reached = reached || line.find(folder) != std::string::npos;
        if (reached)
            calls.push_back({name, occurrence, line});
    }
    std::remove(traceName);
    return calls;
}

int SaveFaultInjection::Run(const Call& call, Fault fault) const
{
    std::vector<std::string> arguments = Strace();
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
