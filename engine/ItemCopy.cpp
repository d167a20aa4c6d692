#include "engine/ItemCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileMetadata.h"
#include "engine/HeldFolder.h"
#include "engine/OpenDescriptor.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

constexpr int maximumDepth = 512;
constexpr std::size_t blockSize = 1 << 20;

// One side of a copy step: an entry named relative to an open folder, with its full path for messages.
struct Place {
    int folderFd;
    const char* name;
    std::filesystem::path path;
};

std::vector<std::string> sortedNames(int folderFd, const std::filesystem::path& path) {
    std::vector<std::string> names = folderEntryNames(folderFd, path);
    std::sort(names.begin(), names.end());
    return names;
}

void copyContents(int sourceFd, int targetFd, const std::filesystem::path& source, const std::filesystem::path& target,
                  OperationControl* control) {
    std::unique_ptr<char[]> buffer(new char[blockSize]);
    for (;;) {
        if (control) control->checkpoint();
        ssize_t got = ::read(sourceFd, buffer.get(), blockSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw posixError(source);
        }
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = ::write(targetFd, buffer.get() + done, static_cast<std::size_t>(got - done));
            if (written < 0) {
                if (errno == EINTR) continue;
                throw posixError(target);
            }
            done += written;
        }
    }
}

// `created` turns true once the target entry exists, made by this call.
void copyEntry(const Place& source, const Place& target, int depth, OperationControl* control, bool& created) {
    if (control) control->checkpoint();
    if (depth >= maximumDepth) throw DuvaneError::general(localized("Folder nesting is too deep."));
    struct stat status {};
    if (::fstatat(source.folderFd, source.name, &status, AT_SYMLINK_NOFOLLOW) != 0) throw posixError(source.path);

    switch (status.st_mode & S_IFMT) {
        case S_IFLNK: {
            std::vector<char> linkTarget(static_cast<std::size_t>(std::max<off_t>(status.st_size, 255)) + 1);
            ssize_t length;
            for (;;) {
                length = ::readlinkat(source.folderFd, source.name, linkTarget.data(), linkTarget.size());
                if (length < 0) throw posixError(source.path);
                if (static_cast<std::size_t>(length) < linkTarget.size()) break;
                linkTarget.resize(linkTarget.size() * 2);
            }
            std::string text(linkTarget.data(), static_cast<std::size_t>(length));
            if (::symlinkat(text.c_str(), target.folderFd, target.name) != 0) throw posixError(target.path);
            created = true;
            FileMetadata::copyToLink(status, target.folderFd, target.name, target.path);
            return;
        }
        case S_IFREG: {
            OpenDescriptor input(::openat(source.folderFd, source.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (input.get() < 0) throw posixError(source.path);
            struct stat opened {};
            if (::fstat(input.get(), &opened) != 0) throw posixError(source.path);
            if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino || !S_ISREG(opened.st_mode))
                throw DuvaneError::general(localized("The source changed or the copy is incomplete."));
            OpenDescriptor output(
                ::openat(target.folderFd, target.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (output.get() < 0) throw posixError(target.path);
            created = true;
            copyContents(input.get(), output.get(), source.path, target.path, control);
            FileMetadata::copy(input.get(), opened, output.get(), target.path);
            return;
        }
        case S_IFDIR: {
            OpenDescriptor input(::openat(source.folderFd, source.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (input.get() < 0) throw posixError(source.path);
            struct stat opened {};
            if (::fstat(input.get(), &opened) != 0) throw posixError(source.path);
            if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
                throw DuvaneError::general(localized("The source changed or the copy is incomplete."));
            if (::mkdirat(target.folderFd, target.name, 0700) != 0) throw posixError(target.path);
            created = true;
            OpenDescriptor output(::openat(target.folderFd, target.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (output.get() < 0) throw posixError(target.path);
            for (const std::string& name : sortedNames(input.get(), source.path)) {
                bool childCreated = false;
                copyEntry(Place{input.get(), name.c_str(), source.path / name},
                          Place{output.get(), name.c_str(), target.path / name}, depth + 1, control, childCreated);
            }
            FileMetadata::copy(input.get(), opened, output.get(), target.path);
            return;
        }
        default:
            throw DuvaneError::unsupported(
                localizedFormat("Named pipes, sockets and devices cannot be copied: %@", {source.path.string()}));
    }
}

}  // namespace

void copyItem(const FolderEntry& source, const FolderEntry& target, OperationControl* control) {
    if (target.identity()) {
        errno = EEXIST;
        throw posixError(target.path);
    }
    bool created = false;
    try {
        copyEntry(Place{source.folder->fd(), source.name.c_str(), source.path},
                  Place{target.folder->fd(), target.name.c_str(), target.path}, 0, control, created);
    } catch (...) {
        // Every entry from the target down was created exclusively by this call: all of it is ours.
        if (created) {
            try {
                target.folder->removeTree(target.name);
            } catch (...) {
            }
        }
        throw;
    }
}

void copyItem(const std::filesystem::path& source, const std::filesystem::path& target, OperationControl* control) {
    const HeldFolder sourceFolder = HeldFolder::openParentOf(source);
    const HeldFolder targetFolder = HeldFolder::openParentOf(target);
    copyItem(FolderEntry(sourceFolder, HeldFolder::entryName(source), source),
             FolderEntry(targetFolder, HeldFolder::entryName(target), target), control);
}

}  // namespace skerro
