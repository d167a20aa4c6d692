// The walks of folders and packages. Not built yet: until they are, a folder of a copy, a folder
// that cannot move in one rename, and a package are each recorded as a failure of their own and
// the job goes on with the next item.
#include "core/DuvaneError.h"
#include "engine/FileTransferJob.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

DuvaneError notYetAvailable() {
    return DuvaneError::unsupported(localized("Folder transfers are not available in this version."));
}

}  // namespace

bool FileTransferJob::copyFolder(const fs::path& source, const fs::path& target, int depth) {
    recordFailure(source, notYetAvailable());
    return false;
}

bool FileTransferJob::mergeMoveFolder(const fs::path& source, const fs::path& target, int depth) {
    recordFailure(source, notYetAvailable());
    return false;
}

void FileTransferJob::copyPackage(const fs::path& source, const fs::path& target, const std::string& requiredDigest) {
    throw notYetAvailable();
}

}  // namespace skerro
