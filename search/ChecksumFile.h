#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skerro {

class OperationControl;

// SHA-256 checksum files, as `sha256sum -b` writes and `sha256sum -c` reads them: one line per file,
// the digest in lower-case hex, " *" and the name relative to the list's folder, each line ended by a
// line feed. Names are bytes. A name holding a backslash, a line feed or a carriage return is written
// escaped as sha256sum does it: the line starts with "\" and those become "\\", "\n" and "\r".
namespace Checksum {

// (name, digest) in file order.
using Entry = std::pair<std::string, std::string>;

struct VerifyResult {
    enum class State { ok, mismatch, missing, unreadable };
    std::string name;  // as listed (unescaped)
    State state = State::ok;
    friend bool operator==(const VerifyResult&, const VerifyResult&) = default;
};

// Lists are read whole; a larger one is refused before it is read.
inline constexpr std::int64_t maximumChecksumFileSize = 64 * 1024 * 1024;

// False for a name that no reader can take back: one holding a vertical tab, form feed, U+0085, U+2028,
// U+2029 (the reader splits lines there) or a NUL byte, and the empty name.
bool isListableName(std::string_view name);

// The file's text. Throws DuvaneError::general naming the entry when a name is not listable.
std::string formatChecksumFile(const std::vector<Entry>& entries);

// The accepted lines, digests lower-cased; lines that are comments ("#", ";"), blank or malformed are
// skipped. Lines end at a line feed, carriage return, vertical tab, form feed, U+0085, U+2028 or
// U+2029. Blanks before the digest are ignored; blanks at the end of a name are part of it.
std::vector<Entry> parseChecksumFile(std::string_view text);

// Checks every listed file, each opened from the list's folder so that neither ".." nor a link leaves
// it; only regular files are read. Throws the system's error (DuvaneError::fromErrno) when the list cannot
// be read, DuvaneError::general when it is too large, DuvaneError::cancelled() when cancelled.
std::vector<VerifyResult> verifyChecksums(const std::filesystem::path& checksumFile, OperationControl* control);

}  // namespace Checksum

}  // namespace skerro
