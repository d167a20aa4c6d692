/*
 * Builds archives for tests, ordinary ones through libarchive's writer and malformed ones from
 * hand-laid bytes. makeArchive maps each item to one entry and streams it to disk. The two makers
 * of odd tar.bz2 files lay out blocks with tarHeader, which formats its numbers with octal, and
 * pass the bytes to bzip2Stream, which compresses them in memory. makeClaimingZip needs no
 * compression and writes its records directly. libarchive failures surface as exceptions, so a
 * broken fixture stops the test that asked for it.
 */
#include "ArchiveTestSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/TempTree.h"

namespace fs = std::filesystem;

namespace skerro::test {

namespace {

void check(int result, archive* a) {
    // libarchive's codes fall with severity, so ARCHIVE_WARN itself passes and just ARCHIVE_FAILED
    // and ARCHIVE_FATAL throw.
    if (result < ARCHIVE_WARN)
        throw std::runtime_error(archive_error_string(a) ? archive_error_string(a) : "libarchive");
}

// One bzip2 stream of the given bytes.
std::string bzip2Stream(const std::string& bytes) {
    archive* a = archive_write_new();
    check(archive_write_add_filter_bzip2(a), a);
    check(archive_write_set_format_raw(a), a);
    // The buffer is fixed and cannot grow while writing. 64 MiB of zeros gets 1,342,177 + 65,536
    // bytes, ample for such repetitive input; large data that compresses worse than 50 to 1 may
    // not fit.
    std::string out(bytes.size() / 50 + 65536, '\0');
    std::size_t used = 0;
    check(archive_write_open_memory(a, out.data(), out.size(), &used), a);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    check(archive_write_header(a, entry), a);
    if (archive_write_data(a, bytes.data(), bytes.size()) < 0) throw std::runtime_error("bzip2");
    archive_entry_free(entry);
    // Closing flushes the compressor, so `used` is final from here on and the resize must come
    // after it.
    check(archive_write_close(a), a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// A tar header's octal field: width - 1 digits, zero-padded, then a NUL.
void octal(char* field, std::size_t width, std::uint64_t value) {
    // Fills from the last digit backwards: 0644 in a width of 8 gives "0000644" and the NUL.
    // Higher digits that do not fit are dropped.
    for (std::size_t digit = width - 1; digit-- > 0; value >>= 3) field[digit] = static_cast<char>('0' + (value & 7));
    field[width - 1] = '\0';
}

}  // namespace

void makeArchive(const fs::path& file, const std::string& format, const std::vector<ArchiveItem>& items) {
    archive* a = archive_write_new();
    if (format == "zip") {
        check(archive_write_set_format_zip(a), a);
    } else if (format == "gz") {
        check(archive_write_add_filter_gzip(a), a);
        // The raw format stores bare bytes without name or mode and takes a single entry, so a
        // second item makes the header call fail.
        check(archive_write_set_format_raw(a), a);
    } else {
        check(archive_write_set_format_pax_restricted(a), a);
        if (format == "tar.gz") check(archive_write_add_filter_gzip(a), a);
        if (format == "tar.bz2") check(archive_write_add_filter_bzip2(a), a);
    }
    check(archive_write_open_filename(a, file.c_str()), a);
    for (const ArchiveItem& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_mtime(entry, static_cast<time_t>(item.modified), 0);
        archive_entry_set_perm(entry, item.permissions);
        // Stays 0 for everything but a plain file, so the data of a folder, link, fifo or device
        // item is ignored.
        std::int64_t size = 0;
        switch (item.type) {
            case ArchiveItem::Type::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                size = static_cast<std::int64_t>(item.data.size());
                break;
            case ArchiveItem::Type::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case ArchiveItem::Type::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, item.linkTarget.c_str());
                break;
            case ArchiveItem::Type::hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, item.linkTarget.c_str());
                break;
            case ArchiveItem::Type::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
            case ArchiveItem::Type::device:
                archive_entry_set_filetype(entry, AE_IFCHR);
                archive_entry_set_rdev(entry, makedev(1, 3));
                break;
        }
        archive_entry_set_size(entry, size);
        check(archive_write_header(a, entry), a);
        if (size > 0 && archive_write_data(a, item.data.data(), item.data.size()) < 0)
            throw std::runtime_error("archive data");
        archive_entry_free(entry);
    }
    check(archive_write_close(a), a);
    archive_write_free(a);
}

namespace {

// A ustar header of a plain file; its size in base 256, as GNU tar writes sizes beyond 8 GiB.
std::string tarHeader(const char* name, std::int64_t size) {
    char header[512] = {};
    std::strcpy(header, name);
    octal(header + 100, 8, 0644);
    octal(header + 108, 8, 0);
    octal(header + 116, 8, 0);
    header[124] = static_cast<char>(0x80);
    // Big-endian from byte 135 down to 128; bytes 125 to 127 stay zero. A size of 5 sets just byte
    // 135.
    for (int i = 0; i < 8; ++i) header[135 - i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    octal(header + 136, 12, 1700000000);
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    // The checksum is defined over the header with its own eight bytes read as spaces, so they are
    // blanked before summing. Writing it then takes six digits and a NUL, which leaves the last
    // space in place.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char byte : header) sum += byte;
    octal(header + 148, 7, sum);
    return std::string(header, sizeof header);
}

}  // namespace

void makeZeroBomb(const fs::path& file, std::int64_t size) {
    const std::int64_t chunk = std::int64_t{64} << 20;
    const std::string zeros = bzip2Stream(std::string(static_cast<std::size_t>(chunk), '\0'));
    std::ofstream out(file, std::ios::binary);
    out << bzip2Stream(tarHeader("zero.bin", size));
    // Rounds up to whole chunks: 100 MiB writes two, or 128 MiB. The surplus is zeros, like the
    // two closing 512-byte blocks that end a tar.
    for (std::int64_t done = 0; done < size; done += chunk) out << zeros;
    out << bzip2Stream(std::string(1024, '\0'));
}

void makeOverdeclaringArchive(const fs::path& file, std::int64_t declared, std::int64_t held) {
    // 5 + 507 fills one 512-byte block, so the next header starts on a block boundary.
    std::string bytes = tarHeader("first.txt", 5) + "first" + std::string(507, '\0');
    bytes += tarHeader("zero.bin", declared) + std::string(static_cast<std::size_t>(held), '\0');
    std::ofstream out(file, std::ios::binary);
    out << bzip2Stream(bytes);
}

void makeClaimingZip(const fs::path& file, std::uint64_t entries) {
    std::string bytes;
    const auto put = [&](std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // ZIP64 end of central directory record.
    put(0x06064b50, 4);
    // Counts what follows this field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44.
    put(44, 8);
    put(45, 2);
    put(45, 2);
    put(0, 4);
    put(0, 4);
    put(entries, 8);
    put(entries, 8);
    // A central directory header is at least 46 bytes, so the claimed directory size agrees with
    // the claimed count: 1,000 entries claim 46,000 bytes.
    put(46 * entries, 8);
    put(0, 8);
    // Its locator.
    put(0x07064b50, 4);
    put(0, 4);
    put(0, 8);
    put(1, 4);
    // The classic record, pointing at the ZIP64 one.
    put(0x06054b50, 4);
    put(0, 2);
    put(0, 2);
    // All-ones values tell a reader to take the counts, size and offset from the ZIP64 record.
    put(0xFFFF, 2);
    put(0xFFFF, 2);
    put(0xFFFFFFFF, 4);
    put(0xFFFFFFFF, 4);
    put(0, 2);
    writeFile(file, bytes);
}

}  // namespace skerro::test
