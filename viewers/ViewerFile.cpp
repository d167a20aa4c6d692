#include "viewers/ViewerFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "platform/Localizer.h"
#include "settings/Formatters.h"

namespace skerro {

namespace {

// Opens for reading without blocking on a pipe or device and without becoming its controlling
// terminal; returns the descriptor of a regular file, or -1 (closing anything else).
int openRegularFile(const std::filesystem::path& path, std::int64_t* size) {
    if (size) *size = 0;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return -1;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    if (size) *size = static_cast<std::int64_t>(status.st_size);
    return descriptor;
}

// Bytes read from a file into storage that is not filled with zeros first: the text of a large file
// is up to 32 MiB, and zeros written only to be overwritten cost time the reader waits for.
struct ReadBytes {
    std::unique_ptr<char[]> storage;
    std::size_t size = 0;
    std::string_view view() const { return {storage.get(), size}; }
};

// Reads up to `length` bytes at `offset` after `into.size` bytes already read; stops early at the end
// of the file or at an error.
void readInto(int descriptor, std::int64_t offset, std::size_t length, ReadBytes& into) {
    while (into.size < length) {
        const ssize_t got = ::pread(descriptor, into.storage.get() + into.size, length - into.size,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(into.size)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        into.size += static_cast<std::size_t>(got);
    }
}

// Up to `length` bytes at `offset`; fewer at the end of the file or at an error.
std::string readAt(int descriptor, std::int64_t offset, std::int64_t length) {
    ReadBytes bytes{std::unique_ptr<char[]>(new char[static_cast<std::size_t>(std::max<std::int64_t>(length, 0))]), 0};
    readInto(descriptor, offset, static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), bytes);
    return std::string(bytes.view());
}

// The end of the last whole line in `head`, whose encoding is `encoding`: just after its last line
// feed, which in the byte encodings and UTF-8 is the byte 0x0A and in UTF-16 the unit 0x000A at an
// even offset after the mark. 0 when the head holds no line end.
std::size_t lastLineEnd(std::string_view head, TextEncoding encoding) {
    if (encoding != TextEncoding::utf16) {
        const std::size_t at = head.rfind('\n');
        return at == std::string_view::npos ? 0 : at + 1;
    }
    const bool little = head.size() >= 2 && head[0] == '\xFF' && head[1] == '\xFE';
    for (std::size_t at = head.size() & ~std::size_t{1}; at >= 2; at -= 2) {
        const char first = head[at - 2];
        const char second = head[at - 1];
        if (little ? (first == '\n' && second == '\0') : (first == '\0' && second == '\n')) return at;
    }
    return 0;
}

ViewerText indexedText(std::u16string text) {
    ViewerText result;
    result.text = std::move(text);
    result.lineStarts = indexLines(result.text, ViewerText::maximumRowLength, &result.longestRow);
    return result;
}

}  // namespace

ViewerFile::ViewerFile(const std::filesystem::path& path) {
    descriptor_ = openRegularFile(path, &fileSize_);
    if (descriptor_ < 0) {
        // Unreadable but a regular file (no permission): its rows are listed with empty columns.
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            fileSize_ = static_cast<std::int64_t>(status.st_size);
    }
}

ViewerFile::~ViewerFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::string ViewerFile::rowBytes(std::int64_t row) {
    if (row < 0) return {};
    const std::int64_t offset = row * 16;
    const std::int64_t pageStart = offset - offset % pageSize;
    auto found = pageCache_.find(pageStart);
    if (found == pageCache_.end()) {
        if (pageCache_.size() >= maximumCachedPages) pageCache_.clear();
        std::string page;
        if (descriptor_ >= 0) {
            page = readAt(descriptor_, pageStart, pageSize);
            ++pageReads_;
        }
        found = pageCache_.emplace(pageStart, std::move(page)).first;
    }
    const std::string& page = found->second;
    const auto within = static_cast<std::size_t>(offset - pageStart);
    if (within >= page.size()) return {};
    return page.substr(within, 16);
}

std::string ViewerFile::offsetText(std::int64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIX64, static_cast<std::uint64_t>(offset));
    return text;
}

std::string ViewerFile::hexText(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index > 0) text += index == 8 ? "  " : " ";
        const auto byte = static_cast<unsigned char>(bytes[index]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string ViewerFile::asciiText(std::string_view bytes) {
    std::string text;
    for (const char character : bytes) {
        const auto byte = static_cast<unsigned char>(character);
        text += byte >= 32 && byte <= 126 ? character : '.';
    }
    return text;
}

std::string ViewerFile::readHead(const std::filesystem::path& path, std::int64_t limit, std::int64_t* size) {
    std::int64_t fileSize = 0;
    const int descriptor = openRegularFile(path, &fileSize);
    if (size) *size = fileSize;
    if (descriptor < 0) return {};
    std::string bytes = readAt(descriptor, 0, std::min(limit, fileSize));
    ::close(descriptor);
    return bytes;
}

std::u16string_view ViewerText::line(std::size_t index) const {
    if (index >= lineStarts.size()) return {};
    std::size_t end = index + 1 < lineStarts.size() ? lineStarts[index + 1] : text.size();
    const std::size_t start = lineStarts[index];
    // Drop the line end: LF, CR LF or CR.
    if (end > start && text[end - 1] == u'\n') --end;
    if (end > start && text[end - 1] == u'\r') --end;
    return std::u16string_view(text).substr(start, end - start);
}

std::size_t ViewerText::lineOf(std::size_t position) const {
    const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), position);
    return after == lineStarts.begin() ? 0 : static_cast<std::size_t>(after - lineStarts.begin() - 1);
}

std::vector<std::uint32_t> indexLines(std::u16string_view text, std::size_t maximumRowLength, std::size_t* longestRow) {
    std::vector<std::uint32_t> starts;
    starts.reserve(text.size() / 40 + 1);
    starts.push_back(0);
    std::size_t rowLength = 0;
    std::size_t longest = 0;
    const std::size_t size = text.size();
    for (std::size_t index = 0; index < size; ++index) {
        const char16_t character = text[index];
        if (character == u'\n' || character == u'\r') {
            if (character == u'\r' && index + 1 < size && text[index + 1] == u'\n') ++index;
            starts.push_back(static_cast<std::uint32_t>(index + 1));
            longest = std::max(longest, rowLength);
            rowLength = 0;
            continue;
        }
        ++rowLength;
        if (rowLength >= maximumRowLength && index + 1 < size) {
            const char16_t next = text[index + 1];
            const bool splitsPair = next >= 0xDC00 && next <= 0xDFFF;
            if (!splitsPair && next != u'\n' && next != u'\r') {
                starts.push_back(static_cast<std::uint32_t>(index + 1));
                longest = std::max(longest, rowLength);
                rowLength = 0;
            }
        }
    }
    longest = std::max(longest, rowLength);
    if (longestRow) *longestRow = longest;
    return starts;
}

ViewerText loadViewerText(const std::filesystem::path& path, TextEncoding encoding, std::int64_t sizeAtOpening,
                          const std::function<void(ViewerText firstPart)>& firstPart) {
    std::int64_t fileSize = 0;
    const int descriptor = openRegularFile(path, &fileSize);
    const auto length = static_cast<std::size_t>(std::clamp<std::int64_t>(fileSize, 0, ViewerFile::textLimit));
    ReadBytes bytes{std::unique_ptr<char[]>(new char[length]), 0};
    if (descriptor >= 0) {
        const auto head = std::min(length, static_cast<std::size_t>(ViewerFile::headSize));
        readInto(descriptor, 0, head, bytes);
        if (firstPart && bytes.size == head && head < length) {
            // The decoder takes the whole lines of the head as the whole text takes them: an encoding
            // whose line end is one byte never uses that byte inside another character.
            if (const std::size_t cut = lastLineEnd(bytes.view(), encoding); cut > 0)
                firstPart(indexedText(decodeTextOrUTF8(bytes.view().substr(0, cut), encoding)));
        }
        readInto(descriptor, 0, length, bytes);
        ::close(descriptor);
    }
    std::u16string text = decodeTextOrUTF8(bytes.view(), encoding);
    const bool truncated = static_cast<std::int64_t>(bytes.size) < sizeAtOpening;
    bytes.storage.reset();
    if (truncated) {
        const std::string note =
            localizedFormat("[Only the first %@ are shown in text mode. Use Hex mode for the complete file.]",
                            {byteCountFormatter().string(ViewerFile::textLimit)});
        text += u"\n\n";
        text += decodeUTF8Lenient(note);
    }
    ViewerText result = indexedText(std::move(text));
    result.truncated = truncated;
    return result;
}

}  // namespace skerro
