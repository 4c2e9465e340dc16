// Compiled into every program of a sanitizer build (see src/CMakeLists.txt).
//
// The toolkit's own libraries are not instrumented. What they
// do among their private threads (font loading, the GLib worker) shows as
// false races, and what they keep for the life of the process as leaks.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libdbus-1.so.3\n"
           "called_from_lib:libatk-bridge-2.0.so.0\n"
           "called_from_lib:libatspi.so.0\n"
           "race:libfontconfig.so.1\n"
           "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libpango\n"
           "race:libgtk-3.so.0\n"
           "race:libgdk-3.so.0\n"
           "race:libcairo.so.2\n"
           "race:libpixman-1.so.0\n"
           "race:libharfbuzz.so.0\n"
           // The toolkit ends its detached threads with its own handshake and
           // frees their mutexes at exit, which the sanitizer cannot order.
           "race_top:pthread_mutex_destroy\n"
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

