// Compiled into every program of a sanitizer build (see src/CMakeLists.txt).
//
// The toolkit's own libraries are not instrumented. What they do among their
// private threads (font loading, the GLib worker) reaches the thread
// sanitizer only through the calls it intercepts, which are let pass when
// those libraries make them; what they keep for the life of the process shows
// as leaks.
//
// No data race is suppressed. A rule can only name frames (or a global's
// module), not whose memory raced, and every handler run from the main loop
// has toolkit frames below it: a rule for a toolkit library would hide races
// in our own code as well.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libdbus-1.so.3\n"
           "called_from_lib:libatk-bridge-2.0.so.0\n"
           "called_from_lib:libatspi.so.0\n"
           // The file chooser's settings module and the chooser itself
           // hand strings between GLib worker threads through GLib's own,
           // uninstrumented, locking.
           "called_from_lib:libdconfsettings.so\n"
           "called_from_lib:libgtk-3.so.0\n"
           "mutex:libpango\n"
           "mutex:libglib-2.0.so.0\n"
           "mutex:libgtk-3.so.0\n"
           "mutex:libgdk-3.so.0\n"
           "deadlock:libglib-2.0.so.0\n"
           "deadlock:libgtk-3.so.0\n";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so.1\n"
           "leak:libglib-2.0.so.0\n"
           "leak:libgobject-2.0.so.0\n"
           "leak:libgio-2.0.so.0\n"
           "leak:libgtk-3.so.0\n"
           "leak:libgdk-3.so.0\n"
           "leak:libpango\n"
           "leak:libcairo.so.2\n"
           "leak:libX11.so.6\n"
           "leak:libxkbcommon.so.0\n"
           "leak:libharfbuzz.so.0\n"
           "leak:libdbus-1.so.3\n"
           "leak:libatk-bridge-2.0.so.0\n"
           "leak:libatspi.so.0\n";
}

