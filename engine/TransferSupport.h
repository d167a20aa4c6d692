#pragma once

#include <optional>
#include <string>

#include "engine/ItemPaths.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeFileIdentity.h"
#include "engine/TransferErrors.h"

namespace skerro {

struct FolderEntry;
class OperationControl;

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

}  // namespace skerro
