#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

class OperationControl;

// Stateless comparison of two local files, byte-wise and by lines. Used by the compare window and by the
// folder comparison of the synchronisation; safe from any thread.
namespace FileCompare {

enum class DiffKind { equal, removed, inserted, changed };

// One row of a side-by-side line diff. Numbers are 1-based; texts are the lines as read, never the forms
// normalised for comparing, and view the lines the diff was given (they must outlive the row). `removed`
// rows carry only the left side, `inserted` rows only the right.
struct DiffRow {
    DiffKind kind = DiffKind::equal;
    std::optional<long> leftNumber;
    std::optional<long> rightNumber;
    std::optional<std::string_view> left;
    std::optional<std::string_view> right;

    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

struct ByteComparison {
    enum class Kind { differentSizes, firstDifference, identical };

    Kind kind = Kind::identical;
    std::int64_t leftSize = 0;   // differentSizes
    std::int64_t rightSize = 0;  // differentSizes
    std::int64_t offset = 0;     // firstDifference: 0-based offset of the first differing byte

    static ByteComparison differentSizes(std::int64_t left, std::int64_t right) {
        return {Kind::differentSizes, left, right, 0};
    }
    static ByteComparison firstDifference(std::int64_t offset) { return {Kind::firstDifference, 0, 0, offset}; }
    static ByteComparison identical() { return {}; }

    friend bool operator==(const ByteComparison&, const ByteComparison&) = default;
};

// Streams both files in 1 MiB chunks. Sizes are those of the opened files, so a link compares as its
// target. Throws std::system_error for a file that cannot be opened or read, and DuvaneError::cancelled()
// once the control is cancelled (checked between chunk pairs, where a paused control also waits).
ByteComparison compareBytes(const std::filesystem::path& left, const std::filesystem::path& right,
                            OperationControl* control = nullptr);

// A file's text as UTF-8 in one buffer, its lines as views into it: a long file costs its bytes and a view
// per line, not a string per line. Moving a Text (or copying `storage`) keeps the views valid.
struct Text {
    std::shared_ptr<const char> storage;
    std::vector<std::string_view> lines;
};

// The file's text, as UTF-8. UTF-16 with a byte order mark is decoded as UTF-16, other text as UTF-8, and
// bytes that are not valid UTF-8 as ISO Latin 1. Lines end at LF, CR, CR LF, NEL, U+2028 and U+2029; a
// terminator at the very end makes no empty last line. A file longer than maxBytes (it may have grown since
// its size was checked) throws EFBIG rather than being read on. Throws std::system_error.
Text readText(const std::filesystem::path& file, std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
// The same lines, each a string of its own.
std::vector<std::string> lines(const std::filesystem::path& file,
                               std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Line diff in display order: a shortest edit script (Myers), each block of differences paired into
// `changed` rows first, then the surplus `removed`, then the surplus `inserted` rows. A control is checked
// while the script is searched (a cancel throws DuvaneError::cancelled()).
// The rows' texts view the given lines.
std::vector<DiffRow> diffLines(const std::vector<std::string>& left, const std::vector<std::string>& right,
                               bool ignoreWhitespace, bool ignoreCase, OperationControl* control = nullptr);
std::vector<DiffRow> diffLines(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right,
                               bool ignoreWhitespace, bool ignoreCase, OperationControl* control = nullptr);

// Splits the text of lines() into its lines (exposed for tests of the terminators).
std::vector<std::string> splitLines(const std::string& text);

// Test seam: the most bytes one read call may return (0 = no limit), to show that short reads are never
// mistaken for differences.
void setReadLimitForTesting(std::size_t bytes);

}  // namespace FileCompare

}  // namespace skerro
