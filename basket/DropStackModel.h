#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "platform/Uuid.h"

namespace skerro {

// The Skerro Basket's list of collected local files and folders: references only, in the order they
// were added, without duplicates, kept while the program runs and never stored. It does no file work.
// Paths are bytes, so names that are not UTF-8 are collected like any other. Main thread only.
class DropStackModel {
public:
    struct Entry {
        Uuid id;                    // new for every addition
        std::filesystem::path url;  // standardised
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Lexically standardised: absolute, "." and ".." resolved, no trailing "/", links left alone. A
    // relative or empty path gives an empty path.
    static std::filesystem::path standardized(const std::filesystem::path& path);

    std::vector<Entry> entries;
    // Called after every change; the basket view redraws from it.
    std::function<void()> onChange;

    std::vector<std::filesystem::path> urls() const;

    // Appends, in order, each existing item (links followed) that is not "/" and not collected yet;
    // then calls onChange, also when nothing was added.
    void add(const std::vector<std::filesystem::path>& urls);
    // Removes every entry with the standardised path of `url`; then calls onChange.
    void remove(const std::filesystem::path& url);
    // With `clear`, removes the entries of `snapshot` whose paths are among `transferred`, by id, so
    // entries added meanwhile stay. Calls onChange only when something was removed. Returns the count.
    std::size_t removeTransferred(const std::vector<Entry>& snapshot,
                                  const std::set<std::filesystem::path>& transferred, bool clear);
    // Empties the list and calls onChange.
    void clear();
};

}  // namespace skerro
