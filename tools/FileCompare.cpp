#include "tools/FileCompare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/OperationControl.h"
#include "platform/TextHelpers.h"

namespace skerro::FileCompare {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t chunkSize = 1024 * 1024;

std::atomic<std::size_t> readLimit{0};

class OpenFile {
public:
    // Opened without waiting, so a FIFO put where a file was chosen cannot block the comparison; only
    // regular files are compared (a link the user chose counts as its target).
    explicit OpenFile(const fs::path& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path.string());
        struct stat info {};
        const int error = ::fstat(fd_, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
        if (error != 0) {
            ::close(fd_);
            throw std::system_error(error, std::generic_category(), path.string());
        }
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::int64_t size() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throw std::system_error(errno, std::generic_category(), path_.string());
        return info.st_size;
    }

    // Fills the buffer up to its size or the end of the file, so a short read is never taken for the end.
    std::size_t fill(char* buffer, std::size_t capacity) {
        std::size_t total = 0;
        while (total < capacity) {
            std::size_t want = capacity - total;
            if (const std::size_t limit = readLimit.load(); limit != 0) want = std::min(want, limit);
            const ssize_t got = ::read(fd_, buffer + total, want);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), path_.string());
            }
            if (got == 0) break;
            total += static_cast<std::size_t>(got);
        }
        return total;
    }

private:
    fs::path path_;
    int fd_;
};

// A file's bytes in a buffer the read fills: nothing is written to it first.
struct Bytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

// Reads straight into a buffer sized from fstat; a file that grows meanwhile (or a special file that
// reports no size) is read on in 64 KiB steps until a read comes up short, but never past maxBytes.
Bytes readWhole(const fs::path& path, std::size_t maxBytes) {
    OpenFile file(path);
    constexpr std::size_t step = std::size_t{64} * 1024;
    auto tooLong = [&] { return std::system_error(EFBIG, std::generic_category(), path.string()); };
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(file.size(), 0));
    if (size > maxBytes) throw tooLong();
    std::size_t capacity = size + 1;
    Bytes bytes{std::unique_ptr<char[]>(new char[capacity]), 0};
    while (true) {
        bytes.size += file.fill(bytes.data.get() + bytes.size, capacity - bytes.size);
        if (bytes.size < capacity) break;
        if (bytes.size > maxBytes) throw tooLong();
        const std::size_t room = maxBytes - bytes.size;  // one byte past it is read to tell a longer file
        capacity = bytes.size + (room < step ? room + 1 : step);
        std::unique_ptr<char[]> larger(new char[capacity]);
        std::memcpy(larger.get(), bytes.data.get(), bytes.size);
        bytes.data = std::move(larger);
    }
    return bytes;
}

void appendUTF8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// UTF-16 after its byte order mark; a lone surrogate or an odd last byte becomes U+FFFD.
std::string decodeUTF16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unitAt = [&](std::size_t i) -> char16_t {
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        return static_cast<char16_t>((hi << 8) | lo);
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        const char16_t unit = unitAt(i);
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
            const char16_t low = unitAt(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                appendUTF8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                continue;
            }
        }
        appendUTF8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? U'\uFFFD' : char32_t(unit));
    }
    if (i < bytes.size()) appendUTF8(out, U'\uFFFD');
    return out;
}

std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char byte : bytes) appendUTF8(out, static_cast<unsigned char>(byte));
    return out;
}

// Eight bytes at a time while none has its high bit set.
std::size_t asciiPrefixLength(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

// The text as UTF-8, and the buffer that holds it: the bytes read when they are UTF-8 already.
std::pair<std::shared_ptr<const char>, std::string_view> decodeText(Bytes bytes) {
    auto decoded = [](std::string text) {
        auto owner = std::make_shared<const std::string>(std::move(text));
        const std::string_view view(*owner);
        return std::pair{std::shared_ptr<const char>(owner, owner->data()), view};
    };
    const std::string_view read = bytes.view();
    if (read.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(read[0]);
        const auto b1 = static_cast<unsigned char>(read[1]);
        if (b0 == 0xFF && b1 == 0xFE) return decoded(decodeUTF16(read.substr(2), false));
        if (b0 == 0xFE && b1 == 0xFF) return decoded(decodeUTF16(read.substr(2), true));
    }
    // ASCII is valid UTF-8 as it stands: only what follows the first other byte needs the full check.
    if (!isValidUTF8(read.substr(asciiPrefixLength(read)))) return decoded(decodeLatin1(read));
    return {std::shared_ptr<const char>(bytes.data.release(), std::default_delete<const char[]>()), read};
}

std::string normalised(std::string_view line, bool ignoreWhitespace, bool ignoreCase) {
    std::string text(line);
    if (ignoreWhitespace) {
        std::u32string kept;
        for (const char32_t scalar : decodeUTF8(text)) {
            if (scalar != U'\t' && !isSpaceSeparator(scalar)) kept += scalar;
        }
        text = encodeUTF8(kept);
    }
    if (ignoreCase) text = lowercased(text);
    return text;
}

// Gives each distinct line a small number, first seen first. Open addressing over views of lines that
// outlive it, kept at most half full, so interning copies no text and allocates only its two arrays. A
// slot holds the line's number beside the high half of its hash, so a probe touches no text but that of
// a line whose hash agrees; callers hash lines ahead and prefetch their slots, since on large files the
// table lies far outside the caches and each look-up would otherwise wait for memory.
class LineIds {
public:
    explicit LineIds(std::size_t lineCount) {
        std::size_t capacity = 16;
        while (capacity < 2 * lineCount) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        keys_.reserve(lineCount);
    }

    static std::size_t hashOf(std::string_view line) { return std::hash<std::string_view>{}(line); }

    void prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

    // How many distinct lines have numbers.
    std::size_t count() const { return keys_.size(); }

    int idOf(std::string_view line, std::size_t hash) {
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            Slot& candidate = slots_[slot];
            if (candidate.id < 0) {
                candidate = Slot{tag, static_cast<int>(keys_.size())};
                keys_.push_back(line);
                return candidate.id;
            }
            if (candidate.tag == tag && keys_[static_cast<std::size_t>(candidate.id)] == line) return candidate.id;
        }
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        int id = -1;  // -1 for an empty slot, else the line's number
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<std::string_view> keys_;
};

// Myers' linear-space shortest edit script over interned lines: marks which left lines are removed and
// which right lines are inserted. Each split happens at the middle snake, so the recursion halves the
// number of differences and stays shallow.
class EditScript {
public:
    EditScript(const std::vector<int>& a, const std::vector<int>& b, OperationControl* control)
        : a_(a), b_(b), removed(a.size(), false), inserted(b.size(), false), control_(control) {}

    // Looks at the control once before it begins: a search over lines that all match runs no step
    // that would.
    void run() {
        if (control_) control_->checkpoint();
        diff(0, static_cast<long>(a_.size()), 0, static_cast<long>(b_.size()));
    }

    const std::vector<int>& a_;
    const std::vector<int>& b_;
    std::vector<bool> removed;
    std::vector<bool> inserted;

private:
    OperationControl* control_;
    std::vector<long> forward_;
    std::vector<long> backward_;

    void diff(long a0, long a1, long b0, long b1) {
        while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
        while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
        if (a0 == a1) {
            for (long j = b0; j < b1; ++j) inserted[j] = true;
            return;
        }
        if (b0 == b1) {
            for (long i = a0; i < a1; ++i) removed[i] = true;
            return;
        }
        long x = 0, y = 0;
        if (!middleSnake(a0, a1, b0, b1, x, y)) {
            for (long i = a0; i < a1; ++i) removed[i] = true;
            for (long j = b0; j < b1; ++j) inserted[j] = true;
            return;
        }
        diff(a0, a0 + x, b0, b0 + y);
        diff(a0 + x, a1, b0 + y, b1);
    }

    // Finds a point (x, y), relative to (a0, b0), that lies on a shortest edit path.
    bool middleSnake(long a0, long a1, long b0, long b1, long& splitX, long& splitY) {
        const long n = a1 - a0, m = b1 - b0;
        const long maxD = (n + m + 1) / 2;
        const long offset = maxD;
        const long length = 2 * maxD + 2;
        forward_.assign(length, -1);
        backward_.assign(length, -1);
        forward_[offset + 1] = 0;
        backward_[offset + 1] = 0;
        const long delta = n - m;
        const bool front = (delta % 2) != 0;
        long k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (long d = 0; d < maxD; ++d) {
            // Each step costs O(d): a check every 256 keeps a cancel prompt on large, unlike files.
            if (control_ && d % 256 == 0) control_->checkpoint();
            for (long k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const long k1Offset = offset + k1;
                long x1 = (k1 == -d || (k1 != d && forward_[k1Offset - 1] < forward_[k1Offset + 1]))
                              ? forward_[k1Offset + 1]
                              : forward_[k1Offset - 1] + 1;
                long y1 = x1 - k1;
                while (x1 < n && y1 < m && a_[a0 + x1] == b_[b0 + y1]) ++x1, ++y1;
                forward_[k1Offset] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const long k2Offset = offset + delta - k1;
                    if (k2Offset >= 0 && k2Offset < length && backward_[k2Offset] != -1) {
                        if (x1 >= n - backward_[k2Offset]) {
                            splitX = x1;
                            splitY = y1;
                            return true;
                        }
                    }
                }
            }
            for (long k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const long k2Offset = offset + k2;
                long x2 = (k2 == -d || (k2 != d && backward_[k2Offset - 1] < backward_[k2Offset + 1]))
                              ? backward_[k2Offset + 1]
                              : backward_[k2Offset - 1] + 1;
                long y2 = x2 - k2;
                while (x2 < n && y2 < m && a_[a1 - x2 - 1] == b_[b1 - y2 - 1]) ++x2, ++y2;
                backward_[k2Offset] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const long k1Offset = offset + delta - k2;
                    if (k1Offset >= 0 && k1Offset < length && forward_[k1Offset] != -1) {
                        const long x1 = forward_[k1Offset];
                        const long y1 = offset + x1 - k1Offset;
                        if (x1 >= n - x2) {
                            splitX = x1;
                            splitY = y1;
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }
};

}  // namespace

ByteComparison compareBytes(const fs::path& left, const fs::path& right, OperationControl* control) {
    OpenFile leftFile(left);
    OpenFile rightFile(right);
    const std::int64_t leftSize = leftFile.size();
    const std::int64_t rightSize = rightFile.size();
    std::vector<char> leftChunk(chunkSize);
    std::vector<char> rightChunk(chunkSize);
    std::int64_t offset = 0;
    while (true) {
        if (control) control->checkpoint();
        const std::size_t leftCount = leftFile.fill(leftChunk.data(), chunkSize);
        const std::size_t rightCount = rightFile.fill(rightChunk.data(), chunkSize);
        if (leftCount == 0 && rightCount == 0) {
            return leftSize == rightSize ? ByteComparison::identical()
                                         : ByteComparison::differentSizes(leftSize, rightSize);
        }
        if (leftCount == rightCount && std::memcmp(leftChunk.data(), rightChunk.data(), leftCount) == 0) {
            offset += static_cast<std::int64_t>(leftCount);
            continue;
        }
        const std::size_t shorter = std::min(leftCount, rightCount);
        const auto mismatch =
            std::mismatch(leftChunk.begin(), leftChunk.begin() + static_cast<long>(shorter), rightChunk.begin());
        const auto index = static_cast<std::int64_t>(mismatch.first - leftChunk.begin());
        if (index < static_cast<std::int64_t>(shorter)) return ByteComparison::firstDifference(offset + index);
        if (leftSize != rightSize) return ByteComparison::differentSizes(leftSize, rightSize);
        // Equal sizes yet one file ended early: it changed while being read.
        return ByteComparison::firstDifference(offset + static_cast<std::int64_t>(shorter));
    }
}

namespace {

// The lines of the text as views into it, their vector sized once from the count of line feeds (text
// with other terminators may need more room).
std::vector<std::string_view> lineViews(std::string_view text) {
    // The bytes a terminator can start with; the rest are passed over by one table look-up each.
    static constexpr std::array<bool, 256> mayEndLine = [] {
        std::array<bool, 256> table{};
        table['\n'] = table['\r'] = table[0xC2] = table[0xE2] = true;
        return table;
    }();
    std::vector<std::string_view> result;
    result.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    while (i < size) {
        while (i < size && !mayEndLine[byteAt(i)]) ++i;
        if (i == size) break;
        std::size_t terminator = 0;
        const unsigned char byte = byteAt(i);
        if (byte == '\n') {
            terminator = 1;
        } else if (byte == '\r') {
            terminator = (i + 1 < size && text[i + 1] == '\n') ? 2 : 1;
        } else if (byte == 0xC2 && i + 1 < size && byteAt(i + 1) == 0x85) {
            terminator = 2;
        } else if (byte == 0xE2 && i + 2 < size && byteAt(i + 1) == 0x80 &&
                   (byteAt(i + 2) == 0xA8 || byteAt(i + 2) == 0xA9)) {
            terminator = 3;
        }
        if (terminator == 0) {
            ++i;
            continue;
        }
        result.push_back(text.substr(start, i - start));
        i += terminator;
        start = i;
    }
    if (start < size) result.push_back(text.substr(start));
    return result;
}

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
    std::vector<std::string> result;
    result.reserve(views.size());
    for (const std::string_view view : views) result.emplace_back(view);
    return result;
}

}  // namespace

std::vector<std::string> splitLines(const std::string& text) { return strings(lineViews(text)); }

Text readText(const fs::path& file, std::size_t maxBytes) {
    auto [storage, text] = decodeText(readWhole(file, maxBytes));
    return {std::move(storage), lineViews(text)};
}

std::vector<std::string> lines(const fs::path& file, std::size_t maxBytes) {
    return strings(readText(file, maxBytes).lines);
}

namespace {

// The line diff over the caller's lines (strings or views); the rows view them.
template <typename Line>
std::vector<DiffRow> diffRows(const std::vector<Line>& left, const std::vector<Line>& right, bool ignoreWhitespace,
                              bool ignoreCase, OperationControl* control) {
    // Lines become small integers, so the edit script compares numbers, never strings. The lines are
    // interned as they are, unless whitespace or case is ignored: then their normalised forms, made first
    // and kept here while the numbers are given.
    std::vector<int> a, b;
    std::size_t distinct = 0;
    {
        const bool normalising = ignoreWhitespace || ignoreCase;
        auto normalisedAll = [&](const std::vector<Line>& source) {
            std::vector<std::string> forms;
            if (!normalising) return forms;
            forms.reserve(source.size());
            for (const Line& line : source) forms.push_back(normalised(line, ignoreWhitespace, ignoreCase));
            return forms;
        };
        const std::vector<std::string> leftForms = normalisedAll(left);
        const std::vector<std::string> rightForms = normalisedAll(right);
        LineIds ids(left.size() + right.size());
        auto intern = [&](const auto& source) {
            std::vector<int> out;
            out.reserve(source.size());
            // Hashes of the next lines, their slots on the way into the cache meanwhile.
            constexpr std::size_t ahead = 16;
            std::array<std::size_t, ahead> hashes{};
            for (std::size_t i = 0; i < std::min(ahead, source.size()); ++i) {
                hashes[i] = LineIds::hashOf(source[i]);
                ids.prefetch(hashes[i]);
            }
            for (std::size_t i = 0; i < source.size(); ++i) {
                const std::size_t hash = hashes[i % ahead];
                if (i + ahead < source.size()) {
                    hashes[i % ahead] = LineIds::hashOf(source[i + ahead]);
                    ids.prefetch(hashes[i % ahead]);
                }
                out.push_back(ids.idOf(source[i], hash));
            }
            return out;
        };
        a = normalising ? intern(leftForms) : intern(left);
        b = normalising ? intern(rightForms) : intern(right);
        distinct = ids.count();
    }
    // A line with no equal on the other side lies on no common subsequence: it is removed or inserted
    // in every shortest script. The search runs over the other lines only, as diff's does, so a file
    // whose changed lines are new text costs little more than reading it; the script stays shortest.
    std::vector<bool> removed(a.size(), false);
    std::vector<bool> inserted(b.size(), false);
    {
        std::vector<bool> onLeft(distinct, false), onRight(distinct, false);
        for (const int id : a) onLeft[static_cast<std::size_t>(id)] = true;
        for (const int id : b) onRight[static_cast<std::size_t>(id)] = true;
        // The lines kept for the search (in place of their numbers), and where each kept one stands.
        auto keep = [](std::vector<int>& lines, const std::vector<bool>& onOtherSide, std::vector<bool>& unmatched) {
            std::vector<int> where;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!onOtherSide[static_cast<std::size_t>(lines[i])]) {
                    unmatched[i] = true;
                    continue;
                }
                lines[kept++] = lines[i];
                where.push_back(static_cast<int>(i));
            }
            lines.resize(kept);
            return where;
        };
        const std::vector<int> leftWhere = keep(a, onRight, removed);
        const std::vector<int> rightWhere = keep(b, onLeft, inserted);
        EditScript script(a, b, control);
        script.run();
        for (std::size_t k = 0; k < leftWhere.size(); ++k)
            if (script.removed[k]) removed[static_cast<std::size_t>(leftWhere[k])] = true;
        for (std::size_t k = 0; k < rightWhere.size(); ++k)
            if (script.inserted[k]) inserted[static_cast<std::size_t>(rightWhere[k])] = true;
    }

    // Walks the script in display order, handing each row's kind and its left and right indexes to `emit`
    // (the side a row lacks is left.size() or right.size()). Walked twice: once to count the rows, so the
    // result is allocated once, then to make them.
    auto walk = [&](auto&& emit) {
        std::size_t i = 0, j = 0;
        std::size_t blockLeft = 0, blockRight = 0;  // where the pending block of differences starts
        auto flush = [&](std::size_t leftEnd, std::size_t rightEnd) {
            const std::size_t removed = leftEnd - blockLeft, inserted = rightEnd - blockRight;
            const std::size_t paired = std::min(removed, inserted);
            for (std::size_t t = 0; t < paired; ++t) emit(DiffKind::changed, blockLeft + t, blockRight + t);
            for (std::size_t t = paired; t < removed; ++t) emit(DiffKind::removed, blockLeft + t, right.size());
            for (std::size_t t = paired; t < inserted; ++t) emit(DiffKind::inserted, left.size(), blockRight + t);
        };
        while (true) {
            while (i < left.size() && (removed[i] || j >= right.size())) ++i;
            if (j >= right.size()) break;
            if (i >= left.size() || inserted[j]) {
                ++j;
                continue;
            }
            flush(i, j);
            emit(DiffKind::equal, i, j);
            ++i;
            ++j;
            blockLeft = i;
            blockRight = j;
        }
        flush(i, j);
    };

    std::size_t rowCount = 0;
    walk([&](DiffKind, std::size_t, std::size_t) { ++rowCount; });
    std::vector<DiffRow> rows;
    rows.reserve(rowCount);
    walk([&](DiffKind kind, std::size_t i, std::size_t j) {
        DiffRow& row = rows.emplace_back();
        row.kind = kind;
        if (i < left.size()) {
            row.leftNumber = static_cast<long>(i + 1);
            row.left = std::string_view(left[i]);
        }
        if (j < right.size()) {
            row.rightNumber = static_cast<long>(j + 1);
            row.right = std::string_view(right[j]);
        }
    });
    return rows;
}

}  // namespace

std::vector<DiffRow> diffLines(const std::vector<std::string>& left, const std::vector<std::string>& right,
                               bool ignoreWhitespace, bool ignoreCase, OperationControl* control) {
    return diffRows(left, right, ignoreWhitespace, ignoreCase, control);
}

std::vector<DiffRow> diffLines(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right,
                               bool ignoreWhitespace, bool ignoreCase, OperationControl* control) {
    return diffRows(left, right, ignoreWhitespace, ignoreCase, control);
}

void setReadLimitForTesting(std::size_t bytes) { readLimit.store(bytes); }

}  // namespace skerro::FileCompare
