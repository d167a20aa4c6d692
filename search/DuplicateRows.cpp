/*
 * Turns the finder's groups into plain data for a view: a flat list of rows, formatted texts and a
 * list of paths. Each function works afresh from the groups passed in and keeps nothing between
 * calls, so a row's group index has meaning only against the same vector in the same order.
 */
#include "search/DuplicateRows.h"

#include <algorithm>

#include "platform/Localizer.h"
#include "settings/Formatters.h"

namespace skerro {

namespace {

// A negative count is formatted as zero.
std::string byteText(std::int64_t bytes) { return byteCountFormatter().string(std::max<std::int64_t>(bytes, 0)); }

}  // namespace

std::vector<DuplicateRows::Row> DuplicateRows::rows(const std::vector<DuplicateFinder::Group>& groups) {
    std::vector<Row> rows;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        rows.push_back({g, std::nullopt});
        for (const std::filesystem::path& file : groups[g].files) rows.push_back({g, file});
    }
    return rows;
}

std::int64_t DuplicateRows::reclaimableBytes(const std::vector<DuplicateFinder::Group>& groups) {
    std::int64_t total = 0;
    // The empty check matters because size() is unsigned: 0 - 1 would wrap to a huge count. Three
    // files of 1,000 bytes add 2,000.
    for (const DuplicateFinder::Group& group : groups)
        if (!group.files.empty()) total += static_cast<std::int64_t>(group.files.size() - 1) * group.size;
    return total;
}

std::string DuplicateRows::statusText(const std::vector<DuplicateFinder::Group>& groups) {
    return localizedFormat("%ld groups, %@ reclaimable", {groups.size(), byteText(reclaimableBytes(groups))});
}

std::string DuplicateRows::groupText(const DuplicateFinder::Group& group) {
    return localizedFormat("%ld identical files · %@ each · SHA-256 %@…",
                           {group.files.size(), byteText(group.size), group.hash.substr(0, 12)});
}

std::vector<std::filesystem::path> DuplicateRows::filesToShow(const std::vector<DuplicateFinder::Group>& groups,
                                                              bool keepFirst) {
    std::vector<std::filesystem::path> files;
    // With `keepFirst` a group of one file adds nothing, as does an empty group in either case.
    for (const DuplicateFinder::Group& group : groups)
        for (std::size_t i = keepFirst ? 1 : 0; i < group.files.size(); ++i) files.push_back(group.files[i]);
    return files;
}

}  // namespace skerro
