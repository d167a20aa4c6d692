#include "search/ContentMatching.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "platform/Localizer.h"
#include "platform/Regex.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Line ends: LF, CR, and the Unicode line and paragraph separators (E2 80 A8, E2 80 A9).
std::size_t contentLineEndLength(std::string_view text, std::size_t at) {
    char c = text[at];
    if (c == '\n' || c == '\r') return 1;
    if (c == '\xE2' && at + 2 < text.size() && text[at + 1] == '\x80' &&
        (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
        return 3;
    return 0;
}

bool isTrimmable(std::string_view text, std::size_t at) {
    char c = text[at];
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
           contentLineEndLength(text, at) > 0;
}

std::string excerptAround(std::string_view text, std::size_t matchStart, std::size_t matchEnd) {
    std::size_t start = matchStart;
    while (start > 0) {
        std::size_t probe = start - 1;
        if (text[probe] == '\n' || text[probe] == '\r') break;
        if (probe >= 2 && contentLineEndLength(text, probe - 2) == 3) break;
        --start;
    }
    std::size_t end = std::max(matchEnd, matchStart);
    while (end < text.size() && contentLineEndLength(text, end) == 0) ++end;
    while (start < end && isTrimmable(text, start))
        start += std::max<std::size_t>(1, contentLineEndLength(text, start));
    while (end > start) {
        if (end - start >= 3 && contentLineEndLength(text, end - 3) == 3) {
            end -= 3;
            continue;
        }
        if (!isTrimmable(text, end - 1)) break;
        --end;
    }
    std::string_view line = text.substr(start, end - start);
    // A character is at most a few dozen bytes in practice; cut long lines before splitting them.
    std::size_t budget = excerptCharacters * 32;
    if (line.size() > budget) {
        std::size_t cut = budget;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut);
    }
    std::vector<std::string> characters = graphemeClusters(line);
    std::string excerpt;
    for (std::size_t i = 0; i < characters.size() && i < excerptCharacters; ++i) excerpt += characters[i];
    return excerpt;
}

}  // namespace

std::string decodeTextChunk(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    return sanitizedUTF8(bytes);
}

std::uint64_t contentMatchSteps(std::uint64_t fileSize) {
    constexpr std::uint64_t base = 32'000'000;
    constexpr std::uint64_t perByte = 32;
    return base +
           std::min<std::uint64_t>(fileSize, std::numeric_limits<std::uint64_t>::max() / (2 * perByte)) * perByte;
}

std::optional<std::string> findTextInFile(const std::filesystem::path& path, std::string_view text, bool caseSensitive,
                                          const Regex* regex, OperationControl* control, std::int64_t sizeLimit,
                                          const ContentMatchBudget& budget) {
    if (text.empty() && regex == nullptr) return std::nullopt;
    // Without blocking, so a named pipe cannot hold the search; fstat then keeps to regular files,
    // which rules out pipes, sockets and devices such as /dev/zero that never end.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > sizeLimit)
        return std::nullopt;
    return findTextInOpenFile(file.get(), static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)), path, text,
                              caseSensitive, regex, control, budget);
}

std::optional<std::string> findTextInOpenFile(int descriptor, std::uint64_t size, const std::filesystem::path& path,
                                              std::string_view text, bool caseSensitive, const Regex* regex,
                                              OperationControl* control, const ContentMatchBudget& budget) {
    if (text.empty() && regex == nullptr) return std::nullopt;
    std::optional<Regex> folded;
    if (regex == nullptr && !caseSensitive) {
        try {
            folded.emplace(text, Regex::Options{.caseInsensitive = true, .literal = true});
        } catch (const RegexError&) {
            return std::nullopt;
        }
        regex = &*folded;
    }
    const std::size_t carried = std::max<std::size_t>(1024, 4 * text.size());
    // Most files are small: a block only as large as the file saves filling 4 MiB for each of them.
    const std::size_t blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(contentBlockSize, size + 1));
    // The file is read up to the size it had when opened: a file growing meanwhile cannot pass the
    // limit, and the end is known without another read.
    std::uint64_t total = 0;
    std::string bytes;
    // One budget for the whole file, polling the run's control inside a long match, so Stop does
    // not wait for it.
    RegexWorkBudget work{budget.steps.value_or(contentMatchSteps(size)), [control, &budget] {
                             if (budget.onPoll) budget.onPoll();
                             if (control == nullptr) return false;
                             try {
                                 control->checkpoint();
                                 return false;
                             } catch (const DuvaneError&) {
                                 return true;
                             }
                         }};
    for (;;) {
        if (control != nullptr) control->checkpoint();
        const std::size_t kept = bytes.size();
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, size - total));
        if (wanted == 0) return std::nullopt;
        bytes.resize(kept + wanted);
        std::size_t got = 0;
        while (got < wanted) {
            ssize_t n = ::read(descriptor, bytes.data() + kept + got, wanted - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(kept + got);
        if (got == 0) return std::nullopt;
        // A file that shrank ends here too.
        total = got < wanted ? size : total + got;
        std::string decoded = decodeTextChunk(bytes);
        std::optional<std::pair<std::size_t, std::size_t>> range;
        if (regex != nullptr) {
            try {
                range = regex->firstMatchRange(decoded, work);
            } catch (const RegexError& error) {
                if (!error.isTooMuchWork()) return std::nullopt;
                // Not a "no": the run says which files it could not search, and why.
                throw DuvaneError::general(
                    localizedFormat("\u201C%@\u201D was not searched: the regular expression needs too much "
                                    "work for its content.",
                                    {path.string()}))
                    .withCode(error.code());
            }
        } else if (std::size_t at = decoded.find(text); at != std::string::npos) {
            range = std::make_pair(at, at + text.size());
        }
        if (range) return excerptAround(decoded, range->first, range->second);
        if (bytes.size() > carried) bytes.erase(0, bytes.size() - carried);
    }
}

}  // namespace skerro
