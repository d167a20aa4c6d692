#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/DuvaneError.h"
#include "engine/OpenDescriptor.h"
#include "hexeditor/HexBuffer.h"

namespace skerro {

class OperationControl;

// The file reads of the hex editor's model and its searches.

// "The file changed externally. Reopen it before editing."
DuvaneError changedExternally();

// Read-only, never through a final link, never blocking on a pipe put in the file's place; throws
// posixError(path).
OpenDescriptor openForReading(const std::filesystem::path& path);

// Up to `count` bytes from `offset` (fewer at the end of the file); throws posixError(path).
HexBytes readUpTo(int fd, std::int64_t offset, std::int64_t count, const std::filesystem::path& path);

// All the bytes of `range`: a file that ends before the range does changed since the range was
// taken from it (throws changedExternally()); throws posixError(path).
HexBytes readExactly(int fd, HexRange range, const std::filesystem::path& path);

// The file's bytes after those already in `bytes` (read from offset bytes.size()) until it holds
// `count` or the file ends; checks the control before every slice when given one (throws
// DuvaneError::cancelled) and throws posixError(path).
void appendUpTo(int fd, std::int64_t count, const std::filesystem::path& path, HexBytes& bytes,
                OperationControl* control = nullptr);

// Whether the file from its start holds exactly `expected`, read and compared a slice at a time so
// that a check of a large file never holds a copy of it; throws posixError(path).
bool fileHolds(int fd, std::string_view expected, const std::filesystem::path& path);

}  // namespace skerro
