#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace skerro {

// One item a job could not transfer: its path and the localized reason.
struct TransferFailure {
    std::string path;
    std::string message;
    friend bool operator==(const TransferFailure&, const TransferFailure&) = default;
};

// What a copy or move job returns; it never throws.
struct TransferResult {
    // The top-level sources (standardized) that finished without any new failure or skip.
    std::set<std::filesystem::path> successfulSources;
    // Files completed; a native move counts the files of its tree (at least 1), a package counts 1.
    std::int64_t processedFiles = 0;
    std::int64_t skipped = 0;
    std::vector<TransferFailure> failures;  // in the order they happened
    bool cancelled = false;
    friend bool operator==(const TransferResult&, const TransferResult&) = default;
};

}  // namespace skerro
