#pragma once

// The processes the driver of faults started (SERVER=fork), held through
// process descriptors from the moment they are seen: their end is told
// whatever number the system later gives another process.

#include "support/OdbcConfig.h"

#include <QDeadlineTimer>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace jh::test {

class FaultStrays {
public:
    explicit FaultStrays(const OdbcConfig& odbc) : file_(odbc.strays()) {}
    ~FaultStrays() {
        for (int fd : held_)
            ::close(fd);
    }
    FaultStrays(const FaultStrays&) = delete;
    FaultStrays& operator=(const FaultStrays&) = delete;

    // Takes hold of those the driver wrote down since; gives how many are
    // held.
    int take() {
        const QList<QByteArray> lines = OdbcConfig::read(file_).split('\n');
        for (; seen_ < lines.size() - 1; ++seen_) {
            const int fd = int(::syscall(SYS_pidfd_open, lines[seen_].toInt(), 0));
            if (fd >= 0) held_.push_back(fd);
        }
        return int(held_.size());
    }
    int held() const { return int(held_.size()); }

    // How many of those held still run after waiting up to `milliseconds`
    // for them all to end.
    int runningAfter(int milliseconds) const {
        const QDeadlineTimer deadline(milliseconds);
        for (;;) {
            int running = 0;
            for (int fd : held_) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 0) == 0) ++running;
            }
            if (running == 0 || deadline.hasExpired()) return running;
            ::usleep(10000);
        }
    }

private:
    QString file_;
    qsizetype seen_ = 0;
    std::vector<int> held_;
};

} // namespace jh::test
