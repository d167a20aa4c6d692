#include "engine/TransferSupport.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/PathRoutines.h"
#include "engine/HeldFolder.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"

namespace skerro {

bool sameVolume(const std::filesystem::path& source, const std::filesystem::path& destinationFolder) {
    struct stat sourceStatus {};
    struct stat folderStatus {};
    if (::lstat(source.c_str(), &sourceStatus) != 0) return false;
    if (::stat(destinationFolder.c_str(), &folderStatus) != 0) return false;
    return sourceStatus.st_dev == folderStatus.st_dev;
}

}  // namespace skerro

namespace skerro {

DuvaneError destinationChangedError() { return DuvaneError::destinationChanged(); }

bool stillAsPlanned(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& planned, bool madeAsRead) {
    if (!found) return false;
    if (!madeAsRead) return *found == planned;
    return found->sameNode(planned) && found->mode == planned.mode;
}

bool isPreCommit(const SafeCopyRecord& record) {
    using State = SafeCopyRecord::State;
    for (State state :
         {State::planned, State::copying, State::verifying, State::ready, State::backupPending, State::backupVerified})
        if (record.hasState(state)) return true;
    return false;
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DuvaneError& duvane) {
        return duvane.isCancelled();
    } catch (...) {
        return false;
    }
}

DuvaneError sourceChangedError() { return DuvaneError::sourceChanged(); }

std::string temporaryDigest(const FolderEntry& temporary, OperationControl* control,
                            const std::optional<SafeFileIdentity>& seen) {
    try {
        return SafeCopyStore::digest(temporary, control, seen);
    } catch (const DuvaneError& error) {
        if (error.kind() == DuvaneError::Kind::sourceChanged) throw destinationChangedError();
        throw;
    }
}

DuvaneError verificationFailedError() { return DuvaneError::general(localized("SafeCopy verification failed.")); }

namespace {

std::string withoutTrailingSlash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    if (path.empty()) return path;
    const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
    return withoutTrailingSlash(
        std::filesystem::path(withoutTrailingSlash(absolute.string())).lexically_normal().string());
}

std::string itemName(const std::filesystem::path& path) { return lastPathComponent(path); }

std::filesystem::path parentFolder(const std::filesystem::path& path) {
    return std::filesystem::path(withoutTrailingSlash(path.string())).parent_path();
}

}  // namespace skerro
