/*
 * Runs pending events and sleeps 2 ms between checks of the predicate; at the timeout it asks once
 * more, so a late change still counts.
 */
#ifndef VELQUIN_TESTSUPPORTPUMP_H
#define VELQUIN_TESTSUPPORTPUMP_H

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

void ProcessPendingOnce();

template <typename Predicate>
bool PumpEventsUntil(Predicate predicate, int timeoutMs)
{
    wxStopWatch watch;
    while (!predicate())
    {
        if (watch.Time() > timeoutMs)
            return predicate();
        ProcessPendingOnce();
        wxMilliSleep(2);
    }
    return true;
}

#endif
