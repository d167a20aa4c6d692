/*
 * Replaces a file through a uniquely named temporary in the same folder, so that the final rename
 * stays on one file system. The order matters: write, set the rights, fsync, close, rename, then
 * flush the folder. Failures become std::system_error built from errno, which must therefore
 * survive until throwErrno reads it.
 */
#include "platform/DurableWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Uuid.h"

namespace skerro {

namespace {

[[noreturn]] void throwErrno(const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), path.string());
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(path);
        }
        // A write may take fewer bytes than asked: after 4096 of 10000, the loop goes on with the
        // remaining 5904.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void flushFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwErrno(folder);
    int result = ::fsync(fd);
    // close may overwrite errno, so the outcome of fsync is kept and put back before throwing.
    int savedErrno = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename itself is then as durable as it gets.
    if (result != 0 && savedErrno != EINVAL && savedErrno != ENOTSUP) {
        errno = savedErrno;
        throwErrno(folder);
    }
}

void writeFileDurably(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    std::filesystem::path folder = target.parent_path();
    std::filesystem::path temporary =
        folder / ("." + target.filename().string() + ".tmp-" + Uuid::random().uuidString());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throwErrno(temporary);
    try {
        writeAll(fd, bytes, temporary);
        if (mode != 0600 && ::fchmod(fd, mode) != 0) throwErrno(temporary);
        if (::fsync(fd) != 0) throwErrno(temporary);
        if (::close(fd) != 0) {
            // Marks the descriptor as gone, so the handler below does not close a number another
            // thread may have reused.
            fd = -1;
            throwErrno(temporary);
        }
        fd = -1;
        if (::rename(temporary.c_str(), target.c_str()) != 0) throwErrno(target);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // Past the rename the target already has its new contents; a throw from here does not undo
    // that.
    flushFolder(folder);
}

}  // namespace skerro
