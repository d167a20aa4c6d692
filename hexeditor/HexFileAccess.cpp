/*
 * Reads byte ranges of a file through an open descriptor for the hex editor. Both readUpTo() and
 * appendUpTo() go through appendSlices(), which reads at explicit positions and leaves the
 * descriptor's own offset alone. The end of the file is no error there: the result is merely
 * short, and the callers decide what that means. So readExactly() reports a changed file, while
 * fileHolds() uses the short read to learn the file's length.
 */
#include "hexeditor/HexFileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// Reads in slices appended to a string that only reserves: a read of many MiB neither fills the
// string with zeros first nor commits room that a shorter file never uses.
void appendSlices(int fd, std::int64_t offset, std::size_t wanted, const std::filesystem::path& path, HexBytes& bytes,
                  OperationControl* control) {
    constexpr std::size_t sliceSize = 0x40000;
    // `wanted` is the final size of `bytes`, not the number of bytes to add, and `offset` is where
    // the first added byte lies in the file. When appendUpTo() comes with 4096 bytes present, both
    // `start` and `offset` are 4096, so the first read is at 4096.
    const std::size_t start = bytes.size();
    if (start >= wanted) return;
    bytes.reserve(wanted);
    std::unique_ptr<char[]> slice(new char[std::min(wanted - start, sliceSize)]);
    while (bytes.size() < wanted) {
        if (control) control->checkpoint();
        const std::size_t ask = std::min(wanted - bytes.size(), sliceSize);
        const ssize_t got =
            ::pread(fd, slice.get(), ask, static_cast<off_t>(offset + static_cast<std::int64_t>(bytes.size() - start)));
        // A signal interrupted the read before any byte arrived; the same position is asked for
        // again, after another checkpoint.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw posixError(path);
        if (got == 0) break;
        bytes.append(slice.get(), static_cast<std::size_t>(got));
    }
}

}  // namespace

DuvaneError changedExternally() {
    return DuvaneError::general(localized("The file changed externally. Reopen it before editing."));
}

OpenDescriptor openForReading(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor from programs started while the file is open.
    OpenDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) throw posixError(path);
    return fd;
}

HexBytes readUpTo(int fd, std::int64_t offset, std::int64_t count, const std::filesystem::path& path) {
    HexBytes bytes;
    appendSlices(fd, offset, static_cast<std::size_t>(count), path, bytes, nullptr);
    return bytes;
}

HexBytes readExactly(int fd, HexRange range, const std::filesystem::path& path) {
    // An empty range never touches the descriptor.
    if (range.empty()) return {};
    HexBytes bytes = readUpTo(fd, range.lower, range.length(), path);
    if (static_cast<std::int64_t>(bytes.size()) != range.length()) throw changedExternally();
    return bytes;
}

void appendUpTo(int fd, std::int64_t count, const std::filesystem::path& path, HexBytes& bytes,
                OperationControl* control) {
    appendSlices(fd, static_cast<std::int64_t>(bytes.size()), static_cast<std::size_t>(count), path, bytes, control);
}

bool fileHolds(int fd, std::string_view expected, const std::filesystem::path& path) {
    constexpr std::int64_t sliceSize = 0x100000;
    const auto size = static_cast<std::int64_t>(expected.size());
    std::int64_t offset = 0;
    while (true) {
        // One byte past the expected end tells a longer file.
        const std::int64_t ask = std::min(sliceSize, size + 1 - offset);
        const HexBytes bytes = readUpTo(fd, offset, ask, path);
        // For 10 expected bytes 11 are asked for. A file of 11 or more returns 11, which cannot
        // equal the 10 left in `expected`, so the answer is false.
        if (expected.substr(static_cast<std::size_t>(offset), bytes.size()) != bytes) return false;
        offset += static_cast<std::int64_t>(bytes.size());
        // A short read is the end of the file: 6 matching bytes of an expected 10 stop here with
        // offset 6 and give false. If the size is a whole number of slices, a last request for one
        // byte returns nothing and lands here.
        if (static_cast<std::int64_t>(bytes.size()) < ask) return offset == size;
    }
}

}  // namespace skerro
