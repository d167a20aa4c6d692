#include "hexeditor/HexFileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/FileSystemSupport.h"
#include "platform/Localizer.h"

namespace skerro {

DuvaneError changedExternally() {
    return DuvaneError::general(localized("The file changed externally. Reopen it before editing."));
}

OpenDescriptor openForReading(const std::filesystem::path& path) {
    OpenDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) throw posixError(path);
    return fd;
}

HexBytes readUpTo(int fd, std::int64_t offset, std::int64_t count, const std::filesystem::path& path) {
    // Read in slices appended to a string that only reserves: a read of many MiB neither fills the
    // string with zeros first nor commits room that a shorter file never uses.
    constexpr std::size_t sliceSize = 0x40000;
    HexBytes bytes;
    const auto wanted = static_cast<std::size_t>(count);
    bytes.reserve(wanted);
    std::unique_ptr<char[]> slice(new char[std::min(wanted, sliceSize)]);
    while (bytes.size() < wanted) {
        const std::size_t ask = std::min(wanted - bytes.size(), sliceSize);
        const ssize_t got =
            ::pread(fd, slice.get(), ask, static_cast<off_t>(offset + static_cast<std::int64_t>(bytes.size())));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw posixError(path);
        if (got == 0) break;
        bytes.append(slice.get(), static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace skerro
