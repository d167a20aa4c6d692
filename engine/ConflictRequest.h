#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/Clock.h"

namespace skerro {

// What a job does with an item whose destination is taken; raw values are stored.
enum class ConflictResolution { overwrite = 0, overwriteOlder = 1, skip = 2, rename = 3, cancel = 4 };

// What the conflict prompt shows about the item being written and the one in its way (lstat, links
// not followed: sizes 0 and dates absent when lstat fails).
struct ConflictRequest {
    std::filesystem::path source;
    std::filesystem::path destination;
    std::int64_t sourceSize = 0;
    std::int64_t destinationSize = 0;
    std::optional<Date> sourceDate;
    std::optional<Date> destinationDate;
    bool sourceIsDirectory = false;  // the item being written is a folder
    bool destinationIsDirectory = false;
    bool vavoZorevEnabled = false;  // the displaced item would be backed up first
    friend bool operator==(const ConflictRequest&, const ConflictRequest&) = default;
};

struct ConflictAnswer {
    ConflictResolution resolution = ConflictResolution::skip;
    bool applyToAll = false;
    friend bool operator==(const ConflictAnswer&, const ConflictAnswer&) = default;
};

// The answers to a failed step; raw values are stored.
enum class ErrorAnswer { retry = 0, skip = 1, skipAll = 2, cancel = 3 };

}  // namespace skerro
