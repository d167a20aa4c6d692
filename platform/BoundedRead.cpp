/*
 * Reads a whole small file into a string through a single descriptor, checking type and size on
 * that descriptor before any byte is read. The path version forwards to the folder version with
 * AT_FDCWD, so a relative path starts at the current directory. Failures after the open are
 * collected in one variable, so the descriptor is closed before the exception leaves.
 */
#include "platform/BoundedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace skerro {

namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

}  // namespace

std::string readOwnFile(const std::filesystem::path& path, std::size_t limit) {
    return readOwnFileAt(AT_FDCWD, path, path, limit);
}

std::string readOwnFileAt(int folderFd, const std::filesystem::path& name, const std::filesystem::path& path,
                          std::size_t limit) {
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(errno, path);
    // Asking the descriptor rather than the name means the file checked is the file read, even if
    // the name is replaced meanwhile.
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    else if (static_cast<std::uintmax_t>(status.st_size) > limit)
        error = EFBIG;
    std::string bytes;
    if (error == 0) {
        // One byte more than allowed tells a file that grew since the fstat.
        bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t done = 0;
        for (;;) {
            if (done == bytes.size()) {
                // A full buffer larger than the limit proves the file is too long. With limit 100
                // and a 40-byte file that keeps growing, the buffer goes 41, 82, 101 and then
                // fails with EFBIG.
                if (bytes.size() > limit) {
                    error = EFBIG;
                    break;
                }
                bytes.resize(std::min(limit + 1, bytes.size() * 2));
            }
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (error != 0) fail(error, path);
    return bytes;
}

}  // namespace skerro
