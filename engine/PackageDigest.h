#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace skerro {

class OperationControl;
struct FolderEntry;

// The digest of a folder taken as one unit: "package-v1:" followed by the tree digest of the folder,
// and the bytes of the regular files in it. Throws DuvaneError::unsupported("Unsupported file type.")
// when the item is not a folder, and "The source changed or the copy is incomplete." when the tree
// changes while it is read or nests 512 levels or deeper.
struct PackageDigest {
    std::string digest;
    std::int64_t bytes = 0;
};
PackageDigest packageDigest(const std::filesystem::path& folder, OperationControl* control = nullptr);
// The same for an entry of a held folder: the walk goes through folder descriptors, never by path.
PackageDigest packageDigest(const FolderEntry& folder, OperationControl* control = nullptr);

// One step of the walk: the plain hexadecimal digest of an item (file, link or folder) and its bytes.
// Each item is described by length-prefixed parts ("9:directory3:493..."): its kind, its permission
// bits, and for a folder every entry's name and digest in name order; a file adds its SHA-256, a
// link its target. Names are compared and written in NFC when they are valid UTF-8, else as bytes.
PackageDigest packageTreeDigest(const std::filesystem::path& item, int depth, OperationControl* control = nullptr);
PackageDigest packageTreeDigest(const FolderEntry& item, int depth, OperationControl* control = nullptr);

}  // namespace skerro
