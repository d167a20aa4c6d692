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

namespace skerro::ArchiveService::detail {

struct ReadOptions {
    bool verifyData = false;
    OperationControl* control = nullptr;
    std::int64_t byteLimit = standardByteLimit;
    std::int64_t entryLimit = standardEntryLimit;
    std::int64_t componentLimit = standardComponentLimit;
    // Links, devices, pipes and sockets refused even without a destination (the archive test).
    bool refuseSpecialEntries = false;
    // The reader's set-up for this format instead of the one the name gives (a packed archive is
    // tested as what was packed, whatever its name says).
    std::optional<Format> format;
    // The header pass: the declared sizes of plain files may not pass this sum, nor (past the
    // expansion threshold) `maximumExpansion` times this archive size.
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

std::vector<Entry> read(const std::filesystem::path& url, const std::optional<std::set<std::string>>& filter,
                        const WriteTarget* target, const ReadOptions& options);

// "Archive extraction limit exceeded." followed by which limit.
DuvaneError limitError(const std::string& which);
std::string byteLimitText(std::int64_t limit);
std::string entryLimitText(std::int64_t limit);

// A ZIP's end of central directory record (and ZIP64's) is read before libarchive loads the
// directory: more entries than the limit, or a directory beyond 64 MiB, refuse at once. Files that
// are not ZIPs (by name or by their first bytes) pass.
void checkZipDirectory(const std::filesystem::path& url, Format format, std::int64_t entryLimit);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

// A new private folder "<prefix><UUID>" inside `parent` (0700, no intermediates); its path.
std::filesystem::path makePrivateFolder(const std::filesystem::path& parent, const std::string& prefix);
// Removes a tree, ignoring every error.
void removeQuietly(const std::filesystem::path& path) noexcept;

}  // namespace skerro::ArchiveService::detail
