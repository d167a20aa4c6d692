/*
 * Brings finished local copies into a newly made private folder and undoes that folder if anything
 * goes wrong. Each copy is first renamed into place; when the rename cannot cross file systems, it
 * is copied, compared by verifyCopiedItem and then deleted at its source. The comparison walks
 * both trees together, entry by entry, and recurses into folders. Folders are worked on through
 * held descriptors, while path strings mainly name the item in an error. Failures and cancels
 * travel as exceptions to the one handler that removes the new folder.
 */
#include "tools/ProtectedDownload.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/HeldFolder.h"
#include "engine/ItemCopy.h"
#include "engine/OpenDescriptor.h"
#include "engine/SafeFileIdentity.h"
#include "platform/Uuid.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

void downloadCheckpoint(OperationControl* control) {
    if (control != nullptr) control->checkpoint();
}

// A held folder's step, its failure thrown as a DuvaneError that keeps the system's code; a link
// where a file or folder was expected (ELOOP, ENOTDIR) is a changed item.
template <typename Step>
auto throughHeld(const fs::path& path, Step step) {
    try {
        return step();
    } catch (const std::system_error& error) {
        const int number = error.code().value();
        // An error number can be compared with errno constants in these two categories only; an
        // error of another category is rethrown unchanged.
        if (error.code().category() == std::generic_category() || error.code().category() == std::system_category()) {
            if (number == ELOOP || number == ENOTDIR)
                throw DuvaneError::sourceChanged(path.string()).withCode(error.code());
            throw DuvaneError::fromErrno(path, number);
        }
        throw;
    }
}

struct stat openedStatus(const OpenDescriptor& fd, const fs::path& path) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw DuvaneError::fromErrno(path);
    return status;
}

}  // namespace

void verifyCopiedItem(const HeldFolder& stagedFolder, const HeldFolder& copyFolder, const std::string& name,
                      OperationControl* control) {
    const fs::path staged = stagedFolder.pathOf(name);
    const fs::path copy = copyFolder.pathOf(name);
    // This status decides which branch runs, and its identity is what the later open or enter is
    // held to.
    const std::optional<struct stat> status = throughHeld(staged, [&] { return stagedFolder.entryStatus(name); });
    if (!status) throw DuvaneError::sourceChanged(staged.string());
    if (S_ISREG(status->st_mode)) {
        const OpenDescriptor stagedFd = throughHeld(staged, [&] { return stagedFolder.openToVerify(name); });
        // The name may lead to another file between the status and the open, so the opened
        // descriptor itself must be the same node.
        if (!SafeFileIdentity::fromStatus(openedStatus(stagedFd, staged))
                 .sameNode(SafeFileIdentity::fromStatus(*status)))
            throw DuvaneError::sourceChanged(staged.string());
        const OpenDescriptor copyFd = throughHeld(copy, [&] { return copyFolder.openToVerify(name); });
        if (!S_ISREG(openedStatus(copyFd, copy).st_mode)) throw DuvaneError::sourceChanged(copy.string());
        if (Checksum::sha256OfOpenFile(stagedFd.get(), staged, control) !=
            Checksum::sha256OfOpenFile(copyFd.get(), copy, control))
            throw DuvaneError::sourceChanged(copy.string());
        return;
    }
    // An entry that is neither a file nor a folder, such as a symlink, ends here without a
    // comparison.
    if (!S_ISDIR(status->st_mode)) return;
    std::optional<HeldFolder> stagedInside =
        throughHeld(staged, [&] { return stagedFolder.enter(name, SafeFileIdentity::fromStatus(*status)); });
    if (!stagedInside) throw DuvaneError::sourceChanged(staged.string());
    // Entered only as the folder lstat sees there now: a link in its place is a changed copy.
    std::optional<HeldFolder> copyInside = throughHeld(copy, [&]() -> std::optional<HeldFolder> {
        const std::optional<SafeFileIdentity> copied = copyFolder.entry(name);
        if (!copied || !copied->isDirectory()) return std::nullopt;
        return copyFolder.enter(name, *copied);
    });
    if (!copyInside) throw DuvaneError::sourceChanged(copy.string());
    // The staged side drives the walk, so an additional entry on the copy's side is not looked at.
    const std::vector<std::string> names = throughHeld(staged, [&] { return stagedInside->names(); });
    for (const std::string& inside : names) verifyCopiedItem(*stagedInside, *copyInside, inside, control);
}

fs::path moveIntoProtectedFolder(const std::vector<fs::path>& copies, const fs::path& destination,
                                 OperationControl* control) {
    const HeldFolder target = HeldFolder::open(destination);
    const std::string name = "Skerro-Protected-" + Uuid::random().uuidString();
    // Made before the try block: if this throws, the cleanup does not run and cannot remove a
    // folder that was not made here.
    target.makeFolder(name, 0700);
    try {
        std::optional<HeldFolder> protectedFolder = target.enterCreated(name);
        if (!protectedFolder) throw DuvaneError::destinationChanged(target.pathOf(name).string());
        for (const fs::path& copy : copies) {
            downloadCheckpoint(control);
            const HeldFolder source = HeldFolder::openParentOf(copy);
            const std::string entry = HeldFolder::entryName(copy);
            // With RENAME_NOREPLACE, copies a/x and b/x do not overwrite each other: the second
            // rename fails with EEXIST, which is not EXDEV, so the whole move is undone.
            if (::renameat2(source.fd(), entry.c_str(), protectedFolder->fd(), entry.c_str(), RENAME_NOREPLACE) == 0)
                continue;
            if (errno != EXDEV) throw DuvaneError::fromErrno(copy);
            copyItem(FolderEntry(source, entry), FolderEntry(*protectedFolder, entry), control);
            verifyCopiedItem(source, *protectedFolder, entry, control);
            // The source goes only after the comparison has returned without throwing.
            source.removeTree(entry);
        }
        downloadCheckpoint(control);
    } catch (...) {
        // An error of the cleanup is swallowed so that the original one is rethrown. Copies
        // already moved into the folder are removed with it.
        try {
            target.removeTree(name);
        } catch (...) {
        }
        throw;
    }
    return target.pathOf(name);
}

}  // namespace skerro
