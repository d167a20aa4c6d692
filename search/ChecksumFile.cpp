/*
 * Turns lists of names and digests into checksum text and back, and checks the files such a text
 * names. Verifying reads the whole list, splits it into entries and opens each one relative to a
 * single descriptor of the list's folder. Trouble with the list throws, whereas trouble with one
 * entry becomes that entry's state, a cancel excepted. Writer and reader share one definition of a
 * line end, so a name the reader would cut apart is either escaped or refused when written.
 */
#include "search/ChecksumFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/SystemErrors.h"
#include "engine/OpenDescriptor.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro::Checksum {

namespace fs = std::filesystem;

namespace {

// The length of the line end starting at `at`, 0 when none starts there.
std::size_t lineEndLength(std::string_view text, std::size_t at) {
    // `at` must be below text.size(). CR LF counts as two ends, and the empty line between them is
    // dropped later by parseLine. The longer sequences are the UTF-8 bytes of U+0085, U+2028 and
    // U+2029.
    const char c = text[at];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// Upper-case digits are refused, so parseLine lowers the digest first. 64 digits are the 32 bytes
// of a SHA-256.
bool isHexDigest(std::string_view digest) {
    if (digest.size() != 64) return false;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Must name the same characters that escaped() rewrites: one left out here would reach the list
// raw, and a raw line break would split the entry.
bool needsEscape(std::string_view name) { return name.find_first_of("\\\n\r") != std::string_view::npos; }

std::string escaped(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 4);
    for (char c : name) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

// Undoes the escape of a line that began with "\"; none for a backslash before anything else.
std::optional<std::string> unescaped(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            text += name[i];
            continue;
        }
        // Moves on to the character after the backslash, so a pair is consumed together: in
        // `a\\nb` the two backslashes become one and the n stays a letter. A backslash at the very
        // end has no partner and spoils the line.
        if (++i == name.size()) return std::nullopt;
        switch (name[i]) {
            case '\\': text += '\\'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            default: return std::nullopt;
        }
    }
    return text;
}

std::optional<Entry> parseLine(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.front() == ';') return std::nullopt;
    // The mark stands before the digest and has to come off first, or the digest would be 65
    // characters long and be refused.
    const bool isEscaped = line.front() == '\\';
    if (isEscaped) line.remove_prefix(1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string digest(line.substr(0, blank));
    for (char& c : digest)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!isHexDigest(digest)) return std::nullopt;
    std::string_view name = line.substr(blank + 1);
    // Takes off one marker at most, so a name's own leading blank survives: after the digest, "
    // *a" and "  a" both give "a", while " * a" gives " a".
    if (!name.empty() && (name.front() == '*' || name.front() == ' ')) name.remove_prefix(1);
    std::string plain(name);
    if (isEscaped) {
        std::optional<std::string> text = unescaped(name);
        if (!text) return std::nullopt;
        plain = std::move(*text);
    }
    if (plain.empty()) return std::nullopt;
    return Entry{std::move(plain), std::move(digest)};
}

std::string readChecksumFile(const fs::path& file) {
    OpenDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) throwSystemError(errno, file);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throwSystemError(errno, file);
    // Opening a directory for reading succeeds, so it is turned away here with the system's own
    // error.
    if (S_ISDIR(status.st_mode)) throwSystemError(EISDIR, file);
    if (!S_ISREG(status.st_mode))
        throw DuvaneError::general(
            localizedFormat("“%@” is not a regular file.", {sanitizedUTF8(file.filename().string())}));
    // Exactly 67108864 bytes still pass. The test is repeated while reading because the file can
    // grow after fstat.
    if (status.st_size > maximumChecksumFileSize)
        throw DuvaneError::general(localized("The checksum file is too large."));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwSystemError(errno, file);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::int64_t>(text.size()) > maximumChecksumFileSize)
            throw DuvaneError::general(localized("The checksum file is too large."));
    }
    return text;
}

// Returns -1 with errno set by the last attempt, which verifyOne uses to tell missing from
// unreadable. The structure starts zeroed because openat2 rejects a mode when no file is created.
int openBeneath(int folder, const std::string& name, std::uint64_t flags) {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    // The kernel itself refuses a path that leaves the folder through "..", an absolute path or a
    // link, at every step of the lookup.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename or mount elsewhere raced the lookup; tried again a few times.
    long fd = -1;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) break;
    }
    return static_cast<int>(fd);
}

VerifyResult::State verifyOne(int folder, const fs::path& base, const Entry& entry, OperationControl* control) {
    using State = VerifyResult::State;
    // A name starting with "/" is still looked for inside the list's folder.
    std::string relative = entry.first;
    // An absolute name would be refused by openBeneath: "/sub/x" becomes "sub/x". For a name of
    // slashes alone nothing is found, the whole string is erased and "." takes its place, which is
    // a folder and so ends as unreadable.
    relative.erase(0, relative.find_first_not_of('/'));
    if (relative.empty()) relative = ".";

    // Looked at first without opening it: a pipe or a device is never opened.
    OpenDescriptor where(openBeneath(folder, relative, O_PATH));
    if (!where) return errno == ENOENT || errno == ENOTDIR ? State::missing : State::unreadable;
    struct stat seen {};
    if (::fstat(where.get(), &seen) != 0 || !S_ISREG(seen.st_mode)) return State::unreadable;
    // A second lookup by name, which may meet another file than the first. Device and inode must
    // match those already seen, and O_NONBLOCK keeps a pipe swapped in between from stalling the
    // open.
    OpenDescriptor fd(openBeneath(folder, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
        return State::unreadable;
    try {
        // The bytes come from the descriptor. A plain comparison is enough because the parser has
        // lowered the listed digest.
        const std::string digest = sha256OfOpenFile(fd.get(), base / relative, control);
        return digest == entry.second ? State::ok : State::mismatch;
    } catch (const DuvaneError& error) {
        // A cancel has to leave the loop in verifyChecksums; recorded as unreadable, it would let
        // the run go on to the next file.
        if (error.isCancelled()) throw;
        return State::unreadable;
    } catch (const std::exception&) {
        return State::unreadable;
    }
}

}  // namespace

bool isListableName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Must precede the test below, which counts both as line ends although escaping makes them
        // harmless.
        if (c == '\n' || c == '\r') continue;  // escaped
        if (lineEndLength(name, i) > 0) return false;
    }
    return true;
}

std::string formatChecksumFile(const std::vector<Entry>& entries) {
    std::string text;
    for (const auto& [name, digest] : entries) {
        if (!isListableName(name))
            throw DuvaneError::general(localizedFormat(
                "“%@” cannot be listed in a checksum file: its name holds a line break.", {sanitizedUTF8(name)}));
        // The name `a\b` is written as a backslash, the digest, " *" and `a\\b`; the leading mark
        // tells the reader to undo the escape.
        if (needsEscape(name)) {
            text += '\\';
            text += digest;
            text += " *";
            text += escaped(name);
        } else {
            text += digest;
            text += " *";
            text += name;
        }
        text += '\n';
    }
    // With no entries the text is one blank line, which parseChecksumFile reads back as no
    // entries.
    if (entries.empty()) text = "\n";
    return text;
}

std::vector<Entry> parseChecksumFile(std::string_view text) {
    std::vector<Entry> entries;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size();) {
        // The end of the text counts as a line end of length 1, so a last line without a line feed
        // is still parsed, and text[i] is never read past the end. For "ab\ncd" the lines are 0 to
        // 2 and 3 to 5, then i becomes 6 and the loop stops.
        const std::size_t end = i == text.size() ? 1 : lineEndLength(text, i);
        if (end == 0) {
            ++i;
            continue;
        }
        if (std::optional<Entry> entry = parseLine(text.substr(start, i - start))) entries.push_back(std::move(*entry));
        i += end;
        start = i;
    }
    return entries;
}

std::vector<VerifyResult> verifyChecksums(const fs::path& checksumFile, OperationControl* control) {
    const std::string text = readChecksumFile(checksumFile);
    // A bare "list.sha256" has no parent path, so the current folder is used.
    const fs::path base = checksumFile.parent_path().empty() ? fs::path(".") : checksumFile.parent_path();
    // Opened once for all entries, so they resolve against the same folder even if it is renamed
    // during the run.
    OpenDescriptor folder(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throwSystemError(errno, base);

    std::vector<VerifyResult> results;
    for (const Entry& entry : parseChecksumFile(text)) {
        if (control) control->checkpoint();
        // One result per entry in list order; a name listed twice is hashed and reported twice.
        results.push_back({entry.first, verifyOne(folder.get(), base, entry, control)});
    }
    return results;
}

}  // namespace skerro::Checksum
