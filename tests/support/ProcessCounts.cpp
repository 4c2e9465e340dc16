/*
 * Counts this process's open descriptors and its own named threads by reading /proc/self. It also
 * polls the thread count until it reaches an expected value. Each count is -1 when its /proc
 * directory cannot be opened.
 */
#include "ProcessCounts.h"

#include <wx/utils.h>

#include <dirent.h>

#include <fstream>
#include <string>

namespace
{
std::string FirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}
}  // namespace

int OpenDescriptors()
{
    int count = 0;
    DIR* entries = opendir("/proc/self/fd");
    if (entries == NULL)
        return -1;
    // Every entry is counted, including "." and ".." and the descriptor opendir holds. The result
    // therefore runs three above the descriptors held otherwise.
    while (readdir(entries) != NULL)
        ++count;
    closedir(entries);
    return count;
}

int RunningThreads()
{
    const std::string programName = FirstLine("/proc/self/comm");
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL)
        return -1;
    // A task counts only when its comm name equals the process's, so threads that renamed
    // themselves are left out.
    while (const dirent* task = readdir(tasks))
        if (task->d_name[0] != '.' &&
            FirstLine(std::string("/proc/self/task/") + task->d_name + "/comm") == programName)
            ++count;
    closedir(tasks);
    return count;
}

int ThreadsOnceSettledAt(int expected)
{
    // 400 tries of 5 ms give the two-second bound. The last reading is returned even if it never
    // matched.
    for (int tries = 0; tries < 400 && RunningThreads() != expected; ++tries)
        wxMilliSleep(5);
    return RunningThreads();
}
