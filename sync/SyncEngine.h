#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "sync/SyncModel.h"

namespace skerro {

class OperationControl;

// The folder synchronisation engine: comparison of two local trees and the rules that decide states and
// default actions. Everything here is synchronous and meant for a background thread; nothing touches a
// window.
namespace SyncEngine {

// Compares two local folder trees into entries in walk order (depth first, names in the desktop's order).
// A Studio comparison (options.studioMode present) also records each item's identity (the very lstat its
// state was decided on, so a run that re-checks identities acts only on what was compared), hashes what it
// must, resolves two-way differences against the baseline, sets default actions and proves that neither
// root changed.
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

// Test seam: runs in compareFolders right after the walk, before the Studio settles the entries.
void setAfterWalkHookForTesting(std::function<void()> hook);

}  // namespace SyncEngine

// A folder taken as one unit: Linux has no package flag, so a real folder whose extension names a bundle.
bool isSyncPackage(const std::optional<FileItem>& item);
bool isSyncPackage(const FileItem& item);
// Whether a real folder of this name is such a unit.
bool isSyncPackageName(const std::string& name);

}  // namespace skerro
