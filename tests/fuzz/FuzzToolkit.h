#ifndef VELQUIN_FUZZTOOLKIT_H
#define VELQUIN_FUZZTOOLKIT_H

// The readers use the toolkit's strings, XML and logging: its base part is
// started once per fuzzing process, without any display.

#include <wx/init.h>
#include <wx/log.h>

#include <cstddef>
#include <cstdint>

inline void StartToolkitOnce()
{
    static wxInitializer toolkit;
    static bool quiet = [] {
        wxLog::EnableLogging(false);
        return true;
    }();
    (void)quiet;
}

#endif
