#include "platform/reader/ProcStat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace jh {

std::vector<long long> Proc_Stat_Numbers(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return {};
    text[n] = 0;
    // "pid (name) state ppid ...": the last ")" ends the name; the state is
    // one letter.
    const char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return {};
    std::vector<long long> numbers;
    const char* at = close + 4;
    for (;;) {
        while (*at == ' ')
            ++at;
        if (!*at || *at == '\n') break;
        char* end = nullptr;
        numbers.push_back(std::strtoll(at, &end, 10));
        if (end == at) return {};
        at = end;
    }
    return numbers;
}

} // namespace jh
