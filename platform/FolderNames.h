#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

namespace skerro {

// Calls `each(folderDescriptor, name)` for at most `most` names of the folder ("." and ".." left out).
// Never throws of its own, for the watchers' threads. False when the folder cannot be opened or its
// listing fails half way, so a half-read listing is never taken for the whole one; a folder that does
// not exist lists as empty.
template <typename Each>
bool forEachFolderName(const std::filesystem::path& folder, std::size_t most, Each&& each) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return errno == ENOENT;
    DIR* directory = ::fdopendir(descriptor);
    if (directory == nullptr) {
        ::close(descriptor);
        return false;
    }
    std::size_t read = 0;
    int error = 0;
    while (read < most) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++read;
        each(::dirfd(directory), name);
    }
    ::closedir(directory);
    return error == 0;
}

}  // namespace skerro
