#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace skerro {

class OperationControl;
class Regex;

// Bytes read per block when a file's content is searched, and the most characters of an excerpt.
inline constexpr std::size_t contentBlockSize = 4'194'304;
inline constexpr std::size_t excerptCharacters = 240;

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string decodeTextChunk(std::string_view bytes);

// Searches a local file block by block for `text` (or `regex`, when given: its own case option applies)
// and returns the trimmed line or lines holding the first match, cut to 240 characters. Without a
// regex the text is compared with simple case folding unless `caseSensitive`. Only regular files are
// read (opened without blocking, checked after opening), and only when they hold at most `sizeLimit`
// bytes; anything else, a file that cannot be read and a match that needs too much work count as no
// match. Throws DuvaneError::cancelled() when `control` is cancelled before a block.
std::optional<std::string> findTextInFile(const std::filesystem::path& path, std::string_view text, bool caseSensitive,
                                          const Regex* regex, OperationControl* control,
                                          std::int64_t sizeLimit = std::numeric_limits<std::int64_t>::max());

}  // namespace skerro
