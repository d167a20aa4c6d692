#pragma once

#include <filesystem>

namespace skerro {

struct FolderEntry;

// The two renames that never lose an item. Everything that must not replace by name goes through
// these; nothing else calls renameat2 directly, and neither ever falls back to a plain rename.

// Renames `from` to `to` only when nothing is at `to` (RENAME_NOREPLACE). An existing `to` fails with
// EEXIST; other failures throw posixError(to). A file system that cannot rename without replacing
// (some network and FUSE file systems) throws DuvaneError::general with a message saying so.
void renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps the two entries atomically (RENAME_EXCHANGE); both must exist. Failures throw posixError(b),
// or the same DuvaneError as above when the file system cannot swap.
void exchangeEntries(const std::filesystem::path& a, const std::filesystem::path& b);

// The same between entries of held folders (renameat2 relative to their descriptors), so neither
// rename can be steered elsewhere by a folder swapped for a link; errors name the entries' paths.
void renameExclusive(const FolderEntry& from, const FolderEntry& to);
void exchangeEntries(const FolderEntry& a, const FolderEntry& b);

}  // namespace skerro
