#pragma once

#include <exception>
#include <filesystem>
#include <optional>

#include "core/DuvaneError.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeFileIdentity.h"

namespace skerro {

struct FolderEntry;
class OperationControl;

// Whether a move can be one rename: lstat of `source` (a link is judged by itself) and stat of
// `destinationFolder` (links followed) both succeed and give the same device. False when either fails.
bool sameVolume(const std::filesystem::path& source, const std::filesystem::path& destinationFolder);

// The fixed messages of identity and digest checks that stop a transfer step rather than overwrite.
DuvaneError destinationChangedError();  // DuvaneError::destinationChanged()
DuvaneError sourceChangedError();       // DuvaneError::sourceChanged()
DuvaneError verificationFailedError();  // "SafeCopy verification failed."

// The digest of a working copy beside the destination (SafeCopyStore::digest): a node swapped in
// under it while it is read is a change on the destination's side.
std::string temporaryDigest(const FolderEntry& temporary, OperationControl* control,
                            const std::optional<SafeFileIdentity>& seen = std::nullopt);

// Whether an item found now is the one planned as `planned`: equal in all eight identity fields or,
// for a file the kernel makes as it is read (isMadeAsRead: proc, sysfs), the same node with the same
// mode. The kernel stamps such a file with the time it made its inode, anew whenever it makes it
// again, and gives it no true size.
bool stillAsPlanned(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& planned, bool madeAsRead);

// Whether a failing transfer record is still before its commit point (its destination untouched):
// its temporary can go and the record closes as failed or cancelled.
bool isPreCommit(const SafeCopyRecord& record);

// Whether the error is the user's cancel (DuvaneError::cancelled).
bool isCancellation(const std::exception_ptr& error);

// A path as a file URL is standardized: absolute, "." and ".." removed, no trailing "/" (except "/" itself).
std::filesystem::path standardizedPath(const std::filesystem::path& path);
// The last component and the folder of a path, a trailing "/" ignored.
std::string itemName(const std::filesystem::path& path);
std::filesystem::path parentFolder(const std::filesystem::path& path);

}  // namespace skerro
