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

// Allocation stacks are unwound by frame pointers, the sanitizer's own fast
// way. Unwound in full through the toolkit's libraries, which keep none,
// every allocation and every release cost the program several times more
// processor time than the plain build, enough to hold a live panel's window
// thread up behind its reader. Our code keeps its frame pointers, so a leak
// of ours is still reported with the way our code reached it, up to the
// first toolkit frame below; a stack of the toolkit's own ends in the
// toolkit function that allocated. `ASAN_OPTIONS=fast_unwind_on_malloc=0`
// gives the whole way when a report needs it.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=1";
}

#if defined(__SANITIZE_ADDRESS__)
#define VELQUIN_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELQUIN_LEAK_CHECK 1
#endif
#endif

#ifdef VELQUIN_LEAK_CHECK
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdlib>

// Only the address-sanitizer build has these stand-ins; the plain build and
// the thread-sanitizer build call the libraries straight.
//
// Two of the toolkit's leaks reach the allocator through GLib's, where a
// stack unwound by frame pointers ends: told apart from a leak of ours only
// by a rule on GLib's allocator, which would let every leak of ours through
// it pass as well. Each comes from one library function that the toolkit
// calls through its symbol table and that no code of ours calls or runs in;
// this program defines that symbol, so the toolkit's call comes here, and
// the library's own function then runs with the leak check told to ignore
// what this thread allocates meanwhile.
namespace
{
template <typename Function>
Function LibraryFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}

// The accessibility bridge keeps, for the life of the process, what its
// start allocates: its names, and its connection to the bus.
extern "C" int atk_bridge_adaptor_init(int* argc, char** argv[])
{
    typedef int (*BridgeStart)(int*, char***);
    static const BridgeStart bridgeStart = LibraryFunction<BridgeStart>("atk_bridge_adaptor_init");
    if (bridgeStart == NULL)
        return -1;
    __lsan_disable();
    const int result = bridgeStart(argc, argv);
    __lsan_enable();
    return result;
}

// The file chooser's list of a folder's files fetches the names it sorts by
// into its own cache and, now and then, loses one of them there (a path
// typed into the location field does it). Only the toolkit's libraries (GTK,
// GObject) sort through this function, with comparisons of their own:
// nothing of ours sorts through GLib, so no code of ours runs in here.
extern "C" void g_qsort_with_data(const void* elements, int count, std::size_t size,
                                  int (*compare)(const void*, const void*, void*), void* data)
{
    typedef void (*Sort)(const void*, int, std::size_t, int (*)(const void*, const void*, void*), void*);
    static const Sort sort = LibraryFunction<Sort>("g_qsort_with_data");
    // The toolkit that called here links GLib; an array left unsorted
    // would be a fault far from its cause.
    if (sort == NULL)
        std::abort();
    __lsan_disable();
    sort(elements, count, size, compare, data);
    __lsan_enable();
}
#endif

// What the toolkit allocates for the life of the process shows as leaks at
// exit. A rule matches a leak when it names any frame of its stack. A rule
// naming GLib, GObject, GTK or GDK, or one of their functions that runs our
// code, would hide our own leaks: allocations of ours made through them, and,
// once stacks are unwound in full, every handler of ours, which runs with the
// main loop's frames below it. So a rule names only a library that never
// runs code of ours, whose frame next to the allocator means that it
// allocated for itself.
extern "C" const char* __lsan_default_suppressions()
{
    // Font configuration and the font caches that the text layout keeps on
    // top of it: most of the allocating functions are internal to the font
    // library and carry no name, and the library calls back nothing of ours.
    return "leak:libfontconfig.so.1\n"
           // The buffers of the accessibility bridge's connection to its bus,
           // also those the bus's messages fill later.
           "leak:libdbus-1.so.3\n";
}
