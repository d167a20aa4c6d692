#pragma once

// What the archive service's source files share and nobody else uses.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archives/ArchiveService.h"
#include "core/DuvaneError.h"
#include "engine/OpenDescriptor.h"

namespace skerro::ArchiveService::detail {

struct ReadOptions {
    bool verifyData = false;
    OperationControl* control = nullptr;
    std::int64_t byteLimit = standardByteLimit;
    std::int64_t entryLimit = standardEntryLimit;
    std::int64_t componentLimit = standardComponentLimit;
    // Links, devices, pipes and sockets refused even without a destination (the archive test).
    bool refuseSpecialEntries = false;
    // Checked at each header before the entry's data is read (the header pass, and an unpack's one
    // pass): the declared sizes of plain files so far may not pass this sum, nor (past the expansion
    // threshold) `maximumExpansion` times this archive size.
    std::optional<std::int64_t> declaredLimit;
    std::optional<std::int64_t> declaredRatioBase;

    static ReadOptions with(bool verifyData, OperationControl* control, std::int64_t byteLimit, std::int64_t entryLimit,
                            std::int64_t componentLimit) {
        ReadOptions options;
        options.verifyData = verifyData;
        options.control = control;
        options.byteLimit = byteLimit;
        options.entryLimit = entryLimit;
        options.componentLimit = componentLimit;
        return options;
    }
};

// The folder selected entries are written below, held open by the caller.
struct WriteTarget {
    int folderFd;
    std::filesystem::path folderPath;
};

// One archive file, opened once for every check and pass of one operation: the ZIP directory check,
// the size and each pass read this descriptor, never the name again, so a file put in the name's
// place meanwhile is not read half from one and half from the other. A pass reads from the start at
// an offset of its own (pread), leaving the descriptor's offset as it is.
struct ArchiveFile {
    OpenDescriptor owned;  // empty when the caller holds the descriptor
    int fd = -1;
    std::filesystem::path url;  // names the archive in messages, and a lone gzip's one entry; may be empty
    Format format = Format::other;
    std::int64_t size = 0;  // at opening

    // The file at `url`, opened without waiting and only when it is a regular file, read as
    // `format` or as its name says; a name that says no archive is refused as unsupported.
    static ArchiveFile open(const std::filesystem::path& url, std::optional<Format> format = std::nullopt);
    // A regular file the caller holds open; its format is told by its content alone (any archive but
    // a lone gzip stream).
    static ArchiveFile held(int fd);
};

std::vector<Entry> read(const ArchiveFile& file, const std::optional<std::set<std::string>>& filter,
                        const WriteTarget* target, const ReadOptions& options);

// The header pass of checkDeclaredSizes and the two passes of testArchive over one held file.
void checkDeclaredSizes(const ArchiveFile& file, OperationControl* control, std::int64_t byteLimit,
                        std::int64_t entryLimit, std::int64_t componentLimit);
void testArchive(const ArchiveFile& file, OperationControl* control);

// "Archive extraction limit exceeded." followed by which limit.
DuvaneError limitError(const std::string& which);
std::string byteLimitText(std::int64_t limit);
std::string entryLimitText(std::int64_t limit);

// A ZIP's end of central directory record (and ZIP64's) is read before libarchive loads the
// directory: more entries than the limit, or a directory beyond 64 MiB, refuse at once. Files that
// are not ZIPs (by format or by their first bytes) pass.
void checkZipDirectory(const ArchiveFile& file, std::int64_t entryLimit);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

// A new private folder "<prefix><UUID>" inside `parent` (0700, no intermediates); its path.
std::filesystem::path makePrivateFolder(const std::filesystem::path& parent, const std::string& prefix);
// Removes a tree, ignoring every error.
void removeQuietly(const std::filesystem::path& path) noexcept;

}  // namespace skerro::ArchiveService::detail
