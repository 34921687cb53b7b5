#pragma once

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace jh::test {

// Watches one process without reaping it (its parent still does): whether
// it is running, and a wait for its end that holds this thread, so that no
// timer, socket or deferred deletion of the event loop can act meanwhile.
// Whatever ends the process during that wait was done before the wait
// began.
//
// Opened while the process surely runs: the watch follows that process
// even if it is reaped and its number given to another.
class ProcessWatch {
public:
    explicit ProcessWatch(pid_t pid) : fd_(int(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    bool watching() const { return fd_ >= 0; }

    bool running() { return watching() && !ended(0); }

    // Whether the process has ended (a zombie its parent has not reaped yet
    // counts) within `milliseconds`: the bound of a failing test, never a
    // measure of speed.
    bool ended(int milliseconds) {
        if (fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        int r;
        while ((r = ::poll(&p, 1, milliseconds)) < 0 && errno == EINTR) {
        }
        return r == 1;
    }

private:
    int fd_;
};

} // namespace jh::test
