#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace skerro::test {

// One entry of an archive a test makes with libarchive's writer: any name, type, mode or link,
// including the hostile ones the reader must refuse.
struct ArchiveItem {
    std::string path;
    std::string data = {};
    enum class Type { file, folder, symlink, hardlink, fifo, device } type = Type::file;
    mode_t permissions = 0644;
    std::string linkTarget = {};
    std::int64_t modified = 1700000000;  // seconds since 1970
};

// Formats: "zip", "tar", "tar.gz", "tar.bz2", "gz" (one gzip-compressed stream of the first item).
void makeArchive(const std::filesystem::path& file, const std::string& format, const std::vector<ArchiveItem>& items);

// A tar.bz2 of a few hundred KiB whose one file holds `size` zero bytes: the header, then bzip2
// streams of 64 MiB of zeros each, concatenated.
void makeZeroBomb(const std::filesystem::path& file, std::int64_t size);

// A tar.bz2 that lies: a sound "first.txt" ("first"), then "zero.bin" whose header declares
// `declared` bytes while the archive ends after `held` zero bytes of it.
void makeOverdeclaringArchive(const std::filesystem::path& file, std::int64_t declared, std::int64_t held);

// A ZIP of nothing but an end of central directory record (with ZIP64's) that claims `entries`.
void makeClaimingZip(const std::filesystem::path& file, std::uint64_t entries);

}  // namespace skerro::test
