#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "search/DuplicateFinder.h"

namespace skerro {

// What the duplicates window shows of the finder's groups, decided without a widget: for each group a
// group row, then one row per file; the texts of the group rows and the status line; and the files
// that go into a panel.
struct DuplicateRows {
    struct Row {
        std::size_t group = 0;
        std::optional<std::filesystem::path> file;  // none: the group's own row
        friend bool operator==(const Row&, const Row&) = default;
    };

    static std::vector<Row> rows(const std::vector<DuplicateFinder::Group>& groups);
    // Over all groups: (files - 1) x size.
    static std::int64_t reclaimableBytes(const std::vector<DuplicateFinder::Group>& groups);
    // "%ld groups, %@ reclaimable".
    static std::string statusText(const std::vector<DuplicateFinder::Group>& groups);
    // "%ld identical files · %@ each · SHA-256 %@…" with the first 12 digits of the hash.
    static std::string groupText(const DuplicateFinder::Group& group);
    // Every file of every group in group order; with `keepFirst`, all but the first of each group.
    static std::vector<std::filesystem::path> filesToShow(const std::vector<DuplicateFinder::Group>& groups,
                                                          bool keepFirst);
};

}  // namespace skerro
