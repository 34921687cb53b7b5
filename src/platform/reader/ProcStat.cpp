/*
 * Reads one /proc stat line, for a process or one of its threads, into a ProcStat. The name is the
 * text between the first "(" and the last ")", then comes the one-letter state, then every number
 * that follows. Proc_Stat_Numbers returns just the numbers, empty on any failure.
 */
#include "platform/reader/ProcStat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace jh {

bool Read_Proc_Stat(pid_t pid, ProcStat& out, pid_t task) {
    char path[96];
    if (task > 0)
        std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", int(pid), int(task));
    else
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    // Cleared first so that every failed read leaves the numbers empty.
    out.numbers.clear();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = 0;
    // "pid (name) state ppid ...": the last ")" ends the name; the state is
    // one letter.
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    // Requires the shape ") S ", so that close + 4 still lies inside the terminated text.
    if (!open || !close || close < open || close[1] != ' ' || !close[2] || close[3] != ' ') return false;
    // Clipped to 15 bytes plus the terminator: a 20-byte name keeps its first 15.
    const size_t name = std::min(size_t(close - open - 1), sizeof out.name - 1);
    std::memcpy(out.name, open + 1, name);
    out.name[name] = 0;
    out.state = close[2];
    const char* at = close + 4;
    for (;;) {
        while (*at == ' ')
            ++at;
        if (!*at || *at == '\n') break;
        char* end = nullptr;
        out.numbers.push_back(std::strtoll(at, &end, 10));
        if (end == at) {
            // Nothing partial is kept.
            out.numbers.clear();
            return false;
        }
        at = end;
    }
    return true;
}

std::vector<long long> Proc_Stat_Numbers(pid_t pid) {
    ProcStat stat;
    Read_Proc_Stat(pid, stat);
    return stat.numbers;
}

} // namespace jh
