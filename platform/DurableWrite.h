#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace skerro {

// Replaces `target` with `bytes` so that a crash leaves either the old or the new contents:
// a temporary file (mode 0600, beside the target) is written, flushed, renamed over the target,
// and the folder is flushed. Throws std::system_error on failure; the temporary is removed then.
// Another `mode` is set on the temporary's descriptor before the rename, so the file never appears
// under its name with other rights.
void writeFileDurably(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);

// Flushes a folder's entries to disk (after a rename, create or unlink inside it).
void flushFolder(const std::filesystem::path& folder);

}  // namespace skerro
