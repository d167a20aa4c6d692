#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "viewers/TextEncoding.h"

namespace skerro {

// The viewer's read-only handle on one file, kept open for the life of its window. It is opened
// without waiting (a named pipe called "notes.txt" must not hang the window) and reads only a regular
// file; anything else reads as empty. The size comes from the open descriptor, so a symbolic link
// shows its target's bytes and rows alike.
class ViewerFile {
public:
    static constexpr std::int64_t pageSize = 65536;
    static constexpr std::size_t maximumCachedPages = 65;
    static constexpr std::int64_t headSize = 65536;
    static constexpr std::int64_t textLimit = 33554432;  // 32 MiB

    explicit ViewerFile(const std::filesystem::path& path);
    ~ViewerFile();
    ViewerFile(const ViewerFile&) = delete;
    ViewerFile& operator=(const ViewerFile&) = delete;

    // The size when opened; 0 for anything that is not a regular file or cannot be examined.
    std::int64_t fileSize() const { return fileSize_; }
    bool isReadable() const { return descriptor_ >= 0; }
    // 16 bytes a row.
    std::int64_t rowCount() const { return (fileSize_ + 15) / 16; }

    // The bytes of row `row` through the page cache: pages of 64 KiB, and once 65 pages are held the
    // next page read empties the cache first. A page that cannot be read is cached empty.
    std::string rowBytes(std::int64_t row);
    std::size_t cachedPageCount() const { return pageCache_.size(); }
    // How often a page was read from disk (tests count the reads the cache saves).
    std::int64_t pageReads() const { return pageReads_; }

    // Row texts: the offset in at least eight upper-case hexadecimal digits; the bytes in hexadecimal,
    // two blanks after the eighth; the printable ASCII characters, "." for the others.
    static std::string offsetText(std::int64_t offset);
    static std::string hexText(std::string_view bytes);
    static std::string asciiText(std::string_view bytes);

    // Up to `limit` bytes from the start of the file at `path`, opened anew without waiting; empty for
    // anything but a readable regular file. `size` receives the size fstat gave (0 when none).
    static std::string readHead(const std::filesystem::path& path, std::int64_t limit, std::int64_t* size = nullptr);

private:
    int descriptor_ = -1;
    std::int64_t fileSize_ = 0;
    std::map<std::int64_t, std::string> pageCache_;
    std::int64_t pageReads_ = 0;
};

// The text of Text mode, decoded and split into rows once, off the main thread. A row is a line, or a
// part of at most `maximumRowLength` characters of a longer one, so that a view lays out only short
// pieces even of a file that is one 32 MiB line.
struct ViewerText {
    static constexpr std::size_t maximumRowLength = 4096;

    std::u16string text;
    // The start of every row in `text`; lines end at LF, CR LF or CR, which are not part of the row.
    std::vector<std::uint32_t> lineStarts;
    std::size_t longestRow = 0;  // in characters
    bool truncated = false;      // fewer bytes were read than the file's size at opening

    std::size_t lineCount() const { return lineStarts.size(); }
    // The row without its line end.
    std::u16string_view line(std::size_t index) const;
    // The row that holds the character at `position` (the last row for the end of the text).
    std::size_t lineOf(std::size_t position) const;
};

// Text mode's text: the first 32 MiB of the file decoded in `encoding` (else as UTF-8 with replacement
// characters), followed by two line feeds and the note about Hex mode when fewer bytes were read than
// `sizeAtOpening`; its lines indexed. Reads from disk; runs on any thread. When the file holds more than
// the first screen needs, `firstPart` (if given) first receives the text of the first 64 KiB, cut after
// its last whole line, so that a view shows it while the rest is read; its rows are the first rows of
// the whole text.
ViewerText loadViewerText(const std::filesystem::path& path, TextEncoding encoding, std::int64_t sizeAtOpening,
                          const std::function<void(ViewerText firstPart)>& firstPart = {});

// Starts of the rows of a text, in one pass: after every line end, and after `maximumRowLength`
// characters of a longer line (never between the halves of a surrogate pair or before a line end).
std::vector<std::uint32_t> indexLines(std::u16string_view text,
                                      std::size_t maximumRowLength = ViewerText::maximumRowLength,
                                      std::size_t* longestRow = nullptr);

}  // namespace skerro
