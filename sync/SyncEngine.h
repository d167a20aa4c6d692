#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "core/WildcardMask.h"
#include "sync/SyncModel.h"

namespace skerro {

class OperationControl;

// The folder synchronisation engine: comparison of two local trees and the rules that decide states and
// default actions. Everything here is synchronous and meant for a background thread; nothing touches a
// window.
namespace SyncEngine {

// Compares two local folder trees into entries in walk order (depth first, names in the desktop's order).
// A Studio comparison (options.studioMode present) also records identities, hashes what it must, resolves
// two-way differences against the baseline, sets default actions and proves that neither root changed.
// Throws DuvaneError (general with the messages users see, cancelled) or the error of a step it runs.
std::vector<SyncEntry> compareFolders(const std::filesystem::path& left, const std::filesystem::path& right,
                                      const SyncOptions& options, OperationControl* control = nullptr);

// The state of a path present on both sides with the same folder flag. Reads the files only in a plain
// comparison that compares contents.
SyncEntry::State fileState(const FileItem& left, const FileItem& right, const SyncOptions& options,
                           OperationControl* control = nullptr);

// What a state calls for under the options' direction and orphan deletion.
SyncEntry::Action baseAction(SyncEntry::State state, const SyncOptions& options);

// The proposed action of a finished entry, with the rules of the Studio modes.
SyncEntry::Action defaultAction(const SyncEntry& entry, const SyncOptions& options);

// One item of a folder's listing with the keys it is ordered and told apart by.
struct LevelItem {
    FileItem item;
    std::string orderKey;      // localizedStandardSortKey of the name; the name's bytes break ties
    std::string ambiguityKey;  // in a Studio comparison: equal for names a case-folding file system mixes up
};
// Whether `a` comes before `b` in the desktop's name order.
bool displayOrderBefore(const LevelItem& a, const LevelItem& b);

// One folder's items in the desktop's name order; a missing folder lists as empty (see compareFolders
// for the Studio rules).
std::vector<LevelItem> listLevel(const std::filesystem::path& folder, const SyncOptions& options);

// Walks one level of both trees and everything below it, appending entries to `into`.
void scanLevel(const std::filesystem::path& left, const std::filesystem::path& right, const std::string& relativePath,
               const SyncOptions& options, const WildcardMask& mask, OperationControl* control,
               std::vector<SyncEntry>& into);

}  // namespace SyncEngine

// A folder taken as one unit: Linux has no package flag, so a real folder whose extension names a bundle.
bool isSyncPackage(const std::optional<FileItem>& item);
bool isSyncPackage(const FileItem& item);

}  // namespace skerro
