#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/FileCompare.h"
#include "viewers/TextEncoding.h"

namespace skerro {

class OperationControl;

// What the compare window shows of one comparison: the side-by-side rows (none for a byte verdict or an
// error) and the summary line, localized. The rows view the two texts, which live as long as `texts`.
struct CompareOutcome {
    std::vector<FileCompare::DiffRow> rows;
    std::string summary;
    std::vector<std::shared_ptr<const char>> texts;
};

// Files larger than this get the byte verdict: a line diff holds both texts, their lines and every row.
inline constexpr std::int64_t lineDiffSizeLimit = 64LL * 1024 * 1024;
// How much of each file decides whether it is text.
inline constexpr std::size_t textSampleSize = 8192;

// Compares two files for the compare window: the byte verdict when either file is not text or is larger
// than lineDiffSizeLimit, else the line diff. Only the first 8,192 bytes of each are read to decide.
// A file that cannot be read gives its error as the summary. The control is checked while reading and
// diffing; a cancel throws DuvaneError::cancelled().
CompareOutcome runComparison(const std::filesystem::path& left, const std::filesystem::path& right,
                             bool ignoreWhitespace, bool ignoreCase, OperationControl& control);

}  // namespace skerro
