#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

namespace jh::test {

// No helper process of ours is left, running or unreaped.
inline void Expect_No_Children() {
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace jh::test
