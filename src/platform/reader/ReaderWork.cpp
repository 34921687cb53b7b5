#include "platform/reader/ReaderWork.h"

#include "platform/reader/ProcStat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace jh {

namespace {

// The children of a process: of each of its threads.
void childrenOf(pid_t pid, std::vector<pid_t>& out) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    DIR* tasks = ::opendir(path);
    if (!tasks) return;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        char file[320];
        std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", int(pid), e->d_name);
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char text[4096];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) continue;
        text[n] = 0;
        for (char* at = text; *at;) {
            char* end = nullptr;
            const long child = std::strtol(at, &end, 10);
            if (end == at) break;
            if (child > 0) out.push_back(pid_t(child));
            at = end;
        }
    }
    ::closedir(tasks);
}

// Calls `visit(pid, stat)` for the process and every process below it.
template <typename Visit> void walkTree(pid_t root, Visit visit) {
    std::vector<pid_t> next{root};
    ProcStat stat;
    for (int seen = 0; !next.empty() && seen < 10000; ++seen) {
        const pid_t pid = next.back();
        next.pop_back();
        if (!Read_Proc_Stat(pid, stat) || stat.numbers.size() < 19) continue;
        visit(pid, stat);
        childrenOf(pid, next);
    }
}

long long ticksToMs(long long ticks) {
    static const long hz = std::max(1L, ::sysconf(_SC_CLK_TCK));
    return ticks * 1000 / hz;
}

} // namespace

// A driver or a converter the reader started works for the reader: one
// that loops is the reader looping, and one that works is a reader at
// work. (Its keeper, at the top, adopts what lost its parent, and reaps
// it: the time of what ended below stays counted.)
qint64 Process_Tree_Processor_Ms(pid_t root) {
    long long ticks = 0;
    // utime, stime, cutime and cstime.
    walkTree(root, [&](pid_t, const ProcStat& s) {
        ticks += s.numbers[10] + s.numbers[11] + s.numbers[12] + s.numbers[13];
    });
    return ticksToMs(ticks);
}

qint64 ReaderWork::look() {
    std::unordered_map<pid_t, Seen> now;
    long long ticks = 0;
    walkTree(keeper_, [&](pid_t pid, const ProcStat& s) {
        const long long own = s.numbers[10] + s.numbers[11];
        const long long reaped = s.numbers[12] + s.numbers[13];
        // The keeper's own time is housekeeping; what it reaped was work.
        const bool keeper = pid == keeper_ && std::string_view(s.name) == "jianheng-keeper";
        const long long counted = (keeper ? 0 : own) + reaped;
        ticks += counted;
        now[pid] = Seen{s.numbers[18], counted, reaped};
    });
    // A process seen last time and gone now took its time along unless a
    // process still here reaped it; what no reaper took over was reaped by
    // the system. (Reapers may also have taken over processes never seen,
    // so this may count too little, never too much.)
    long long gone = 0;
    long long takenOver = 0;
    for (const auto& [pid, was] : seen_) {
        const auto is = now.find(pid);
        if (is == now.end() || is->second.start != was.start)
            gone += was.counted;
        else
            takenOver += std::max(0LL, is->second.reaped - was.reaped);
    }
    lost_ += std::max(0LL, gone - takenOver);
    seen_ = std::move(now);
    if (watch_ > 0) {
        ProcStat watch;
        if (Read_Proc_Stat(reader_, watch, watch_) && watch.numbers.size() > 11)
            ticks -= watch.numbers[10] + watch.numbers[11];
    }
    highest_ = std::max(highest_, ticks + lost_);
    return ticksToMs(highest_);
}

bool Process_Is_Stopped(pid_t pid) {
    ProcStat stat;
    return Read_Proc_Stat(pid, stat) && (stat.state == 'T' || stat.state == 't');
}

} // namespace jh
