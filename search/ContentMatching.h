#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// The work matching one file's content may take, over all its blocks, in the matcher's steps
// (RegexWorkBudget); none gives contentMatchSteps(the file's size).
struct ContentMatchBudget {
    std::optional<std::uint64_t> steps;
    // Called each time the run's control is polled while a match is under way.
    std::function<void()> onPoll;
};
// Room for a few dozen steps a byte: plenty for any pattern that does not backtrack without end.
std::uint64_t contentMatchSteps(std::uint64_t fileSize);

// Searches a local file block by block for `text` (or `regex`, when given: its own case option applies)
// and returns the trimmed line or lines holding the first match, cut to 240 characters. Without a
// regex the text is compared with simple case folding unless `caseSensitive`. Only regular files are
// read (opened without blocking, checked after opening), and only when they hold at most `sizeLimit`
// bytes; anything else and a file that cannot be read count as no match. A match that needs more work
// than `budget` throws DuvaneError (general, with the matcher's code: the file was not searched).
// Throws DuvaneError::cancelled() when `control` is cancelled before a block or while matching; a
// paused control holds the match where it is.
std::optional<std::string> findTextInFile(const std::filesystem::path& path, std::string_view text, bool caseSensitive,
                                          const Regex* regex, OperationControl* control,
                                          std::int64_t sizeLimit = std::numeric_limits<std::int64_t>::max(),
                                          const ContentMatchBudget& budget = {});
// The same search in a regular file already open for reading at its start, read up to `size` bytes;
// `path` only names it in errors.
std::optional<std::string> findTextInOpenFile(int descriptor, std::uint64_t size, const std::filesystem::path& path,
                                              std::string_view text, bool caseSensitive, const Regex* regex,
                                              OperationControl* control, const ContentMatchBudget& budget = {});

}  // namespace skerro
