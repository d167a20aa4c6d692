#pragma once

#include <cstddef>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/RenamePreview.h"
#include "engine/SafeCopyRecord.h"
#include "platform/Uuid.h"

namespace skerro {

class SafeCopyStore;

// One renamed item: (old location, new location).
using RenamePair = std::pair<std::filesystem::path, std::filesystem::path>;

// Carries out the previews as one transaction that survives a crash at any point. Every item first
// moves to ".skerro-rename-<record id>" in its own folder, and only when all are there does any take
// its new name; each item's "rename" journal record is stored durably before and after every move.
// On a failure every item is moved back and its record ends "failed", or "recoveryRequired" where
// that cannot be proven. Unchanged previews are skipped. Nothing ever replaces an existing item.
//
// The caller holds protectedOperationLock for the whole call. Returns the pairs of the renamed items
// in the order of their records; throws DuvaneError (or the store's and the system's errors).
std::vector<RenamePair> performRename(const std::vector<RenamePreview>& previews, SafeCopyStore& store,
                                      const Uuid& operationID);

// Reverses a completed transaction (the pairs and operation id performRename returned and was given)
// with a new transaction of its own. Takes protectedOperationLock with one try.
void undoRename(const std::vector<RenamePair>& pairs, const Uuid& operationID, SafeCopyStore& store);

// The rename that never replaces: an existing `to` gives DuvaneError::destinationExists(to), any
// other failure the system error with `from`.
void exclusiveRename(const std::filesystem::path& from, const std::filesystem::path& to);

// Succeeds when the record at `position` has a source identity and the item now at `path` is that
// same node (device and inode: a rename changes the change time); otherwise "The source changed or
// the copy is incomplete.".
void verifyRenameItem(std::size_t position, const std::filesystem::path& path,
                      const std::vector<SafeCopyRecord>& records);

// The reverse preview of one pair, bound to the identity the item had when the transaction ended.
RenamePreview makeUndoPreview(const RenamePair& pair, const std::vector<SafeCopyRecord>& records);

}  // namespace skerro
