#ifndef VELQUIN_PROCESSCOUNTS_H
#define VELQUIN_PROCESSCOUNTS_H

// Descriptors the test process holds open.
int OpenDescriptors();

// The program's own threads (the main thread, the reader threads, the test's
// modules). The toolkit's helper threads, which come and go by themselves
// (font loading, the GLib workers), carry names of their own and are left out.
int RunningThreads();

// A detached thread leaves the task list a moment after its last act: waits
// up to two seconds for the count to reach the expected one, and returns it.
int ThreadsOnceSettledAt(int expected);

#endif
