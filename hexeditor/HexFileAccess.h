#pragma once

#include <cstdint>
#include <filesystem>

#include "core/DuvaneError.h"
#include "engine/OpenDescriptor.h"
#include "hexeditor/HexBuffer.h"

namespace skerro {

// The file reads of the hex editor's model and its searches.

// "The file changed externally. Reopen it before editing."
DuvaneError changedExternally();

// Read-only, never through a final link, never blocking on a pipe put in the file's place; throws
// posixError(path).
OpenDescriptor openForReading(const std::filesystem::path& path);

// Up to `count` bytes from `offset` (fewer at the end of the file); throws posixError(path).
HexBytes readUpTo(int fd, std::int64_t offset, std::int64_t count, const std::filesystem::path& path);

}  // namespace skerro
