#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <thread>

// The test binaries start through prepareProcess(), as the program does. Writing to a pipe nobody
// reads must then fail with EPIPE on any thread instead of killing the process.
TEST(StartupTest, AWriteToAClosedPipeFailsWithEpipeOnAnyThread) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ssize_t written = 0;
    int error = 0;
    std::thread writer([&] {
        written = ::write(fds[1], "x", 1);
        error = errno;
    });
    writer.join();
    ::close(fds[1]);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(error, EPIPE);
}
