#pragma once

#include <sys/types.h>

#include <vector>

namespace jh {

// The numbers /proc/<pid>/stat gives of a process from its fourth field on
// (the parent, then its group, …, utime at [10] to cstime at [13]), in
// order; empty when the process is gone or the file does not read as one.
// The process's name, which may hold anything (")" and spaces too), is
// passed over whole.
std::vector<long long> Proc_Stat_Numbers(pid_t pid);

} // namespace jh
