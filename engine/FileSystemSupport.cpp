#include "engine/FileSystemSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/DurableWrite.h"

namespace skerro {

std::system_error posixError(const std::filesystem::path& path) {
    return std::system_error(errno, std::generic_category(), path.string());
}

void fsyncFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw posixError(path);
    int result = ::fsync(fd);
    int savedErrno = errno;
    ::close(fd);
    if (result != 0) {
        errno = savedErrno;
        throw posixError(path);
    }
}

void fsyncDirectory(const std::filesystem::path& path) { flushFolder(path); }

void createFolders(const std::filesystem::path& path, mode_t mode) {
    if (path.empty()) return;
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return;
    if (errno != ENOENT) throw posixError(path);
    std::filesystem::path parent = path.parent_path();
    if (parent == path) throw posixError(path);
    createFolders(parent, mode);
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw posixError(path);
}

std::vector<std::string> folderEntryNames(const std::filesystem::path& path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) throw posixError(path);
    std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, ::closedir);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) throw posixError(path);
            return names;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
}

}  // namespace skerro
