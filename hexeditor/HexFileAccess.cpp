#include "hexeditor/HexFileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
    HexBytes bytes(static_cast<std::size_t>(count), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw posixError(path);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace skerro
