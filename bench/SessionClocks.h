#ifndef VELQUIN_SESSIONCLOCKS_H
#define VELQUIN_SESSIONCLOCKS_H

// What a benchmark of a whole live session reads around it: the process's
// processor time, the display server's, and the toolkit's event loop run for
// a while.

#include <wx/evtloop.h>
#include <wx/timer.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

inline double ProcessCpuSeconds()
{
    rusage used = {};
    getrusage(RUSAGE_SELF, &used);
    return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

// The display server's processor time, read from the process named by the
// display's lock file; negative where it cannot be read.
inline double DisplayServerCpuSeconds()
{
    const char* display = std::getenv("DISPLAY");
    if (display == NULL || display[0] != ':')
        return -1;
    std::ifstream lock("/tmp/.X" + std::to_string(std::atoi(display + 1)) + "-lock");
    long pid = 0;
    if (!(lock >> pid) || pid <= 0)
        return -1;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // The fields after the command name: state is the 3rd, utime the 14th, stime the 15th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index >= 14)
            ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Runs the toolkit's event loop for the given time.
inline void RunEventLoop(int milliseconds)
{
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.ScheduleExit(); });
    stop.StartOnce(milliseconds);
    loop.Run();
}

#endif
