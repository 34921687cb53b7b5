// Linked into the tests' build of the scanner program. SANE's `test`
// backend ends each pass by cancelling its reader thread, which it made
// cancellable at any instant. A thread cancelled that way while it frees
// its buffer (the last thing it does) leaves a lock of the allocator taken
// for ever, and the next pass's reader thread waits on it: now and then a
// three-pass scan of that backend hung at its second pass. Here a thread
// stays cancellable only where it waits, as threads are by default, so
// every pass ends the same way: the reader thread ends at its write to the
// pipe the backend closed, or has ended already. The scanner program
// itself cancels no thread.

#include <pthread.h>

extern "C" int pthread_setcanceltype(int, int* old) {
    if (old) *old = PTHREAD_CANCEL_DEFERRED;
    return 0;
}
