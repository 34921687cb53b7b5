#pragma once

#include <QtGlobal>

#include <sys/types.h>

#include <unordered_map>

namespace jh {

// The processor time (ms) a process and every process below it used, those
// that ended and were reaped below it included (/proc, in clock ticks);
// 0 when it is gone.
qint64 Process_Tree_Processor_Ms(pid_t root);

// The work of a reader, as the program counts it: the processor time (in
// /proc's clock ticks) the reader and everything below its keeper used,
// without the keeper's own (it only waits and reaps, and looks once a
// second whether the program is still there) and without that of the
// reader's own watch of its memory (in a sanitized build, a thread that
// wakes fifty times a second). So a reader blocked for good counts no work
// at all, and one that does anything, however little, counts it.
//
// A process that ended is counted as far as it was seen: the time of one
// reaped below the keeper stays in its reaper's count, and the time of one
// that the system reaped at once (its parent ignores SIGCHLD, as some
// drivers do) is kept from the last look that saw it. What such a process
// did after that look, or did wholly between two looks, is not seen.
class ReaderWork {
public:
    explicit ReaderWork(pid_t keeper = -1) : keeper_(keeper) {}
    // The reader below the keeper and the thread of its own that watches
    // its memory (0 when it has none), as the reader says when it is ready.
    void setReader(pid_t reader, pid_t watch) {
        reader_ = reader;
        watch_ = watch;
    }
    // The work counted so far (ms), since the keeper started; it only grows.
    qint64 look();

private:
    struct Seen {
        long long start = 0;   // when the process started (tells a reused pid)
        long long counted = 0; // its ticks as counted
        long long reaped = 0;  // those of its children it reaped
    };
    pid_t keeper_;
    pid_t reader_ = 0;
    pid_t watch_ = 0;
    std::unordered_map<pid_t, Seen> seen_; // at the last look
    long long lost_ = 0;                   // ticks of processes gone unreaped below
    long long highest_ = 0;
};

// Whether a process stands still as a whole, so that ending it cannot be
// waited for: stopped (SIGSTOP, a debugger), as /proc shows it.
bool Process_Is_Stopped(pid_t pid);

} // namespace jh
