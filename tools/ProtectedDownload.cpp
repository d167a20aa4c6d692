#include "tools/ProtectedDownload.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/HeldFolder.h"
#include "engine/ItemCopy.h"
#include "platform/Localizer.h"
#include "platform/Uuid.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

void checkpoint(OperationControl* control) {
    if (control != nullptr) control->checkpoint();
}

// Every regular file below `copy` has its twin with the same contents below `staged`.
void verifyCopy(const fs::path& staged, const fs::path& copy, OperationControl* control) {
    struct stat status {};
    if (::lstat(staged.c_str(), &status) != 0) throw DuvaneError::fromErrno(staged);
    if (S_ISREG(status.st_mode)) {
        if (Checksum::sha256OfFile(staged, control) != Checksum::sha256OfFile(copy, control))
            throw DuvaneError::general(localized("The source changed or the copy is incomplete."));
        return;
    }
    if (!S_ISDIR(status.st_mode)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(staged))
        verifyCopy(entry.path(), copy / entry.path().filename(), control);
}

}  // namespace

fs::path moveIntoProtectedFolder(const std::vector<fs::path>& copies, const fs::path& destination,
                                 OperationControl* control) {
    const HeldFolder target = HeldFolder::open(destination);
    const std::string name = "Skerro-Protected-" + Uuid::random().uuidString();
    target.makeFolder(name, 0700);
    try {
        std::optional<HeldFolder> protectedFolder = target.enterCreated(name);
        if (!protectedFolder) throw DuvaneError::destinationChanged(target.pathOf(name).string());
        for (const fs::path& copy : copies) {
            checkpoint(control);
            const HeldFolder source = HeldFolder::openParentOf(copy);
            const std::string entry = HeldFolder::entryName(copy);
            if (::renameat2(source.fd(), entry.c_str(), protectedFolder->fd(), entry.c_str(), RENAME_NOREPLACE) == 0)
                continue;
            if (errno != EXDEV) throw DuvaneError::fromErrno(copy);
            copyItem(FolderEntry(source, entry), FolderEntry(*protectedFolder, entry), control);
            verifyCopy(copy, protectedFolder->pathOf(entry), control);
            source.removeTree(entry);
        }
        checkpoint(control);
    } catch (...) {
        try {
            target.removeTree(name);
        } catch (...) {
        }
        throw;
    }
    return target.pathOf(name);
}

}  // namespace skerro
