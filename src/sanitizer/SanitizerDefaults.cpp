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

// Allocation stacks are unwound in full, through the toolkit's libraries
// that keep no frame pointers: the fast unwinder stops in the first of them,
// where a leak rule could name nothing better than the toolkit's allocator,
// and a leak of ours would be reported without the way it was reached.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:malloc_context_size=64";
}

// What the toolkit allocates for the life of the process shows as leaks at
// exit. A rule matches a leak when it names any frame of its stack, and every
// handler of ours runs with the main loop's frames (GLib, GObject, GTK, GDK)
// below it: a rule naming one of those libraries, or one of their functions
// that runs our code, would hide our own leaks. So a rule names either the toolkit
// function that allocates, or a library that never runs code of ours, whose
// frames on a stack mean that it allocated for itself.
extern "C" const char* __lsan_default_suppressions()
{
    // Font configuration and the font caches that the text layout keeps on
    // top of it: most of the allocating functions are internal to the font
    // library and carry no name, and the library calls back nothing of ours.
    return "leak:libfontconfig.so.1\n"
           // The accessibility bridge's connection to its bus, opened once
           // when the toolkit starts: the message library's buffers.
           "leak:atk_bridge_adaptor_init\n"
           "leak:libdbus-1.so.3\n";
}
