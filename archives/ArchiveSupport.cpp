/*
 * Refuses oversized ZIP directories before they are loaded and gives the archive code its private
 * working folders. checkZipDirectory reads the file's end through readExactlyAt, decodes the
 * fields with little and throws a limitError when too much is declared. What it cannot find or
 * parse it lets pass, so it is an early refusal and not a validity test.
 */
#include "archives/ArchiveSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/FileSystemSupport.h"
#include "engine/OpenDescriptor.h"
#include "platform/Localizer.h"
#include "platform/Uuid.h"

namespace fs = std::filesystem;

namespace skerro::ArchiveService::detail {

namespace {

constexpr std::int64_t maximumCentralDirectory = std::int64_t{64} << 20;

// ZIP numbers are stored lowest byte first, so the loop starts at the last one: the bytes 34 12
// give 0x12, then 0x1234. count may be at most 8.
std::uint64_t little(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// Short reads are continued and EINTR is retried. An error, or the end of the file before size
// bytes, gives false with the buffer possibly partly filled.
bool readExactlyAt(int fd, std::int64_t offset, unsigned char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into + done, size - done, offset + static_cast<std::int64_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

DuvaneError limitError(const std::string& which) {
    return DuvaneError::unsupported(localized("Archive extraction limit exceeded.") + " " + which);
}

std::string byteLimitText(std::int64_t limit) { return localizedFormat("More than %ld bytes of data.", {limit}); }

std::string entryLimitText(std::int64_t limit) { return localizedFormat("More than %ld entries.", {limit}); }

void checkZipDirectory(const ArchiveFile& file, std::int64_t entryLimit) {
    const int fd = file.fd;
    unsigned char magic[4] = {};
    const bool zipMagic = readExactlyAt(fd, 0, magic, 4) && magic[0] == 'P' && magic[1] == 'K' &&
                          ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6) ||
                           (magic[2] == 6 && magic[3] == 6) || (magic[2] == 7 && magic[3] == 8));
    if (file.format != Format::zip && !zipMagic) return;

    const std::int64_t size = file.size;
    // The end record has 22 bytes plus a comment of at most 65535, so it must start within this
    // tail.
    const std::int64_t tailSize = std::min<std::int64_t>(size, 22 + 65535);
    if (tailSize < 22) return;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
    if (!readExactlyAt(fd, size - tailSize, tail.data(), tail.size())) return;
    std::int64_t at = tailSize - 22;
    while (at >= 0 && std::memcmp(tail.data() + at, "PK\x05\x06", 4) != 0) --at;
    if (at < 0) return;
    const unsigned char* record = tail.data() + at;
    std::uint64_t entries = little(record + 10, 2);
    std::uint64_t directorySize = little(record + 12, 4);
    const std::uint64_t directoryOffset = little(record + 16, 4);
    // A field filled with ones means the real value is in the ZIP64 record, found through the
    // 20-byte locator right before the end record. If either cannot be read, the short values are
    // checked instead.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        const std::int64_t locatorAt = size - tailSize + at - 20;
        unsigned char locator[20] = {};
        if (locatorAt >= 0 && readExactlyAt(fd, locatorAt, locator, 20) && std::memcmp(locator, "PK\x06\x07", 4) == 0) {
            const std::uint64_t recordAt = little(locator + 8, 8);
            unsigned char zip64[56] = {};
            // Compared while unsigned, so a huge offset cannot turn negative in the cast below.
            if (recordAt < static_cast<std::uint64_t>(size) &&
                readExactlyAt(fd, static_cast<std::int64_t>(recordAt), zip64, 56) &&
                std::memcmp(zip64, "PK\x06\x06", 4) == 0) {
                entries = little(zip64 + 32, 8);
                directorySize = little(zip64 + 40, 8);
            }
        }
    }
    if (entries > static_cast<std::uint64_t>(entryLimit)) throw limitError(entryLimitText(entryLimit));
    if (directorySize > static_cast<std::uint64_t>(maximumCentralDirectory))
        throw limitError(localized("The archive's directory is larger than 64 MiB."));
}

// umask() tells the mask only by setting a new one, for the whole process, hence the status file.
// Its number is octal; 022 is the fallback when the line is missing or unparsable.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
            } catch (...) {
                break;
            }
        }
    }
    return 022;
}

fs::path makePrivateFolder(const fs::path& parent, const std::string& prefix) {
    const fs::path folder = parent / (prefix + Uuid::random().uuidString());
    if (::mkdir(folder.c_str(), 0700) != 0) throw posixError(folder);
    return folder;
}

void removeQuietly(const fs::path& path) noexcept {
    try {
        removeItemTree(path);
    } catch (...) {
    }
}

}  // namespace skerro::ArchiveService::detail
