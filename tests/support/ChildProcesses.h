#pragma once

#include "platform/reader/ReaderProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <sys/wait.h>

namespace jh::test {

// No helper process of ours is left, running or unreaped. Readers left to
// end in the background (a stopped or frozen one, one a busy machine is
// slow to run) are waited for first: they end within the keeper's bounds.
inline void Expect_No_Children() {
    for (int i = 0; i < 15000 && ReaderProcess::keepersEnding() > 0; ++i) {
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    EXPECT_EQ(ReaderProcess::keepersEnding(), 0);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace jh::test
