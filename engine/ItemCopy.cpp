/*
 * Copies one file, symbolic link or folder tree to a place that must still be empty. The path form
 * opens both parent folders and calls the entry form, which starts copyEntry; that calls itself
 * for each child of a folder. Files and folders are created, then filled, then given their
 * attributes. Errors and cancellation both leave as exceptions, and the `created` flag tells the
 * entry form whether there is a target of its own to remove.
 */
#include "engine/ItemCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileMetadata.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/OpenDescriptor.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

constexpr int maximumDepth = 512;
constexpr std::size_t blockSize = 1 << 20;

DuvaneError sourceChanged() { return DuvaneError::sourceChanged(); }

std::vector<std::string> sortedChildNames(const HeldFolder& folder) {
    // Compared byte by byte, so "Z" comes before "a" and "file10" before "file2", whatever order
    // the file system lists them in.
    std::vector<std::string> names = folder.names();
    std::sort(names.begin(), names.end());
    return names;
}

void writeAll(int targetFd, const char* data, std::size_t length, std::optional<off_t> at,
              const std::filesystem::path& target) {
    for (std::size_t done = 0; done < length;) {
        // With `at` given, the descriptor's own offset is neither used nor moved. A short write
        // only moves `done` on: if 300 of 1000 bytes go to offset 4096, the next call writes 700
        // at 4396.
        const ssize_t written = at ? ::pwrite(targetFd, data + done, length - done, *at + static_cast<off_t>(done))
                                   : ::write(targetFd, data + done, length - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw posixError(target);
        }
        done += static_cast<std::size_t>(written);
    }
}

// The data of a regular file, extent by extent: holes stay holes. A file the kernel makes as it is
// read has no size to go by and is read to its end.
void copyContents(int sourceFd, const struct stat& status, int targetFd, const std::filesystem::path& source,
                  const std::filesystem::path& target, OperationControl* control) {
    std::unique_ptr<char[]> buffer(new char[blockSize]);
    if (isMadeAsRead(sourceFd)) {
        for (;;) {
            if (control) control->checkpoint();
            const ssize_t got = ::read(sourceFd, buffer.get(), blockSize);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw posixError(source);
            }
            if (got == 0) return;
            writeAll(targetFd, buffer.get(), static_cast<std::size_t>(got), std::nullopt, target);
        }
    }
    const std::int64_t size = status.st_size;
    std::int64_t dataEnd = 0;
    // Data keeps its offset in the target, and the ranges between extents are never written. With
    // a size of 10 MiB and data in [0, 2) and [6, 7) MiB, `dataEnd` finishes at 7 MiB and
    // ftruncate extends the file to 10 MiB.
    for (std::int64_t position = 0; position < size;) {
        const auto [start, end] = nextDataExtent(sourceFd, position, size);
        for (position = start; position < end;) {
            if (control) control->checkpoint();
            const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(end - position, blockSize));
            const ssize_t got = ::pread(sourceFd, buffer.get(), wanted, position);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw posixError(source);
            }
            // The end came before the size taken at opening: the file has shrunk meanwhile.
            if (got == 0) throw sourceChanged();
            writeAll(targetFd, buffer.get(), static_cast<std::size_t>(got), position, target);
            position += got;
            dataEnd = position;
        }
    }
    // A file that ends in a hole is given its length without writing it.
    if (size > dataEnd && ::ftruncate(targetFd, size) != 0) throw posixError(target);
}

// `created` turns true once the target entry exists, made by this call.
void copyEntry(const FolderEntry& source, const FolderEntry& target, int depth, OperationControl* control,
               bool& created) {
    if (control) control->checkpoint();
    // The item itself is depth 0, so 511 is the last depth accepted; this bounds the recursion,
    // which holds two folders per level.
    if (depth >= maximumDepth) throw DuvaneError::general(localized("Folder nesting is too deep."));
    const std::optional<struct stat> found = source.folder->entryStatus(source.name);
    if (!found) {
        errno = ENOENT;
        throw posixError(source.path);
    }
    const struct stat& status = *found;

    switch (status.st_mode & S_IFMT) {
        case S_IFLNK: {
            target.folder->makeLink(source.folder->linkTarget(source.name), target.name);
            created = true;
            FileMetadata::copyToLink(status, target.folder->fd(), target.name.c_str(), target.path);
            return;
        }
        case S_IFREG: {
            // The name may have passed to another file since entryStatus, so device and inode are
            // compared after opening. O_NONBLOCK keeps the open from hanging if a named pipe has
            // taken the name.
            OpenDescriptor input = source.folder->openFile(source.name, O_RDONLY | O_NONBLOCK);
            struct stat opened {};
            if (::fstat(input.get(), &opened) != 0) throw posixError(source.path);
            if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino || !S_ISREG(opened.st_mode))
                throw sourceChanged();
            // O_EXCL fails on an existing entry, and `created` is set only after success, so the
            // cleanup leaves an entry made by others alone.
            OpenDescriptor output = target.folder->openFile(target.name, O_WRONLY | O_CREAT | O_EXCL, 0600);
            created = true;
            copyContents(input.get(), opened, output.get(), source.path, target.path, control);
            FileMetadata::copy(input.get(), opened, output.get(), target.path);
            return;
        }
        case S_IFDIR: {
            const std::optional<HeldFolder> input =
                source.folder->enter(source.name, SafeFileIdentity::fromStatus(status));
            if (!input) throw sourceChanged();
            // Owner-only until its own attributes are given, after its contents.
            target.folder->makeFolder(target.name, 0700);
            // Set before the folder is entered, so that a failure in enterCreated still gets it
            // removed.
            created = true;
            const std::optional<HeldFolder> output = target.folder->enterCreated(target.name);
            if (!output) throw DuvaneError::destinationChanged();
            for (const std::string& name : sortedChildNames(*input)) {
                bool childCreated = false;
                copyEntry(FolderEntry(*input, name), FolderEntry(*output, name), depth + 1, control, childCreated);
            }
            // Done last because adding children changes the folder's modification time, and a mode
            // without write permission could keep them from being created.
            FileMetadata::copy(input->fd(), input->opened(), output->fd(), target.path);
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
        copyEntry(source, target, 0, control, created);
    } catch (...) {
        // Every entry from the target down was created exclusively by this call: all of it is ours.
        if (created) {
            // A failed removal is swallowed so that the caller receives the error that stopped the
            // copy, rethrown below.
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
