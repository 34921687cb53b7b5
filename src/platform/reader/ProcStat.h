#pragma once

#include <sys/types.h>

#include <vector>

namespace jh {

// What /proc/<pid>/stat says of a process (or, with `task`, what
// /proc/<pid>/task/<task>/stat says of one of its threads).
struct ProcStat {
    char state = 0; // R, S, D, T, t, Z, X…
    // The numbers from its fourth field on (the parent, then its group, …):
    // flags at [5], utime at [10] to cstime at [13], starttime at [18],
    // exit_code at [48] (a waitpid status, kept while it is a zombie).
    std::vector<long long> numbers;
    char name[16] = {}; // its name ("comm"), cut to 15 bytes
};

// False when the process is gone or the file does not read as one. The
// process's name, which may hold anything (")" and spaces too), is passed
// over whole.
bool Read_Proc_Stat(pid_t pid, ProcStat& out, pid_t task = 0);

// The numbers of Read_Proc_Stat; empty when the process is gone.
std::vector<long long> Proc_Stat_Numbers(pid_t pid);

} // namespace jh
