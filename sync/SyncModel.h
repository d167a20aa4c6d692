#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/RawValue.h"
#include "engine/SafeFileIdentity.h"
#include "platform/Clock.h"

namespace skerro {

// The modes of a studio comparison, in the order of the mode menu. Stored by their raw value text.
enum class SyncMode { compare, oneway, both, mirror, custom };

std::string rawValue(SyncMode mode);
template <>
std::optional<SyncMode> fromRawValue<SyncMode>(std::string_view text);
const std::vector<SyncMode>& allSyncModes();

// The settings of one folder comparison and of the run that follows it. Stored inside sync profiles, so
// its JSON form is a file format.
struct SyncOptions {
    enum class Direction { leftToRight, rightToLeft, both };

    Direction direction = Direction::both;
    bool recursive = true;
    bool compareContent = false;
    bool ignoreDate = false;
    double dateTolerance = 2.0;  // seconds
    bool includeHidden = false;
    std::string mask = "*";
    bool deleteOrphans = false;
    // Absent is a plain comparison without the safeguards that make a list safe to act on. A stored
    // text that names no mode reads as compare, as the mode menu has always shown it.
    std::optional<SyncMode> studioMode;
    std::optional<std::string> exclusions;
    std::optional<bool> verifyCopies;
    std::optional<bool> backupCopies;
    std::optional<bool> keepHistory;
    // Digests of the last clean two-way run, by relative path.
    std::optional<std::map<std::string, std::string>> baseline;

    friend bool operator==(const SyncOptions&, const SyncOptions&) = default;
};

std::string rawValue(SyncOptions::Direction direction);
template <>
std::optional<SyncOptions::Direction> fromRawValue<SyncOptions::Direction>(std::string_view text);
const std::vector<SyncOptions::Direction>& allSyncDirections();

// Writes the eight required keys and each optional one only when present. Reading requires the eight
// keys with their exact types (no fallback to defaults) and throws nlohmann::json::exception otherwise;
// optional keys may be missing or null; other keys are ignored.
void to_json(nlohmann::json& json, const SyncOptions& options);
void from_json(const nlohmann::json& json, SyncOptions& options);

// An optional text kept out of line: one pointer while absent, which is what most entries hold.
// Reads like std::optional<std::string>.
class OptionalText {
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
    OptionalText(const char* text) : OptionalText(std::string(text)) {}
    OptionalText(const std::optional<std::string>& text) {
        if (text) text_ = std::make_unique<std::string>(*text);
    }
    OptionalText(const OptionalText& other) : OptionalText(other.asOptional()) {}
    OptionalText(OptionalText&&) noexcept = default;
    OptionalText& operator=(const OptionalText& other) {
        if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
        return *this;
    }
    OptionalText& operator=(OptionalText&&) noexcept = default;

    bool has_value() const { return text_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const std::string& operator*() const { return *text_; }
    const std::string* operator->() const { return text_.get(); }
    void reset() { text_.reset(); }
    std::optional<std::string> asOptional() const { return text_ ? std::optional<std::string>(*text_) : std::nullopt; }
    operator std::optional<std::string>() const { return asOptional(); }

    friend bool operator==(const OptionalText& a, const OptionalText& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }

private:
    std::unique_ptr<std::string> text_;
};

// One relative path of the two compared trees. Lives in memory only; a comparison holds one per item,
// so the rarely present texts stay out of line and the flags share a word.
struct SyncEntry {
    enum class State : std::uint8_t {
        equal,
        onlyLeft,
        onlyRight,
        leftNewer,
        rightNewer,
        leftChanged,
        rightChanged,
        conflict
    };
    enum class Action : std::uint8_t { none, copyToRight, copyToLeft, deleteRight, deleteLeft };

    std::string relativePath;              // names joined with "/", no leading "/"; bytes as on disk
    std::optional<std::int64_t> leftSize;  // present exactly when a left item exists
    std::optional<std::int64_t> rightSize;
    std::optional<Date> leftDate;
    std::optional<Date> rightDate;
    std::optional<SafeFileIdentity> leftIdentity;
    std::optional<SafeFileIdentity> rightIdentity;
    OptionalText leftDigest;
    OptionalText rightDigest;
    OptionalText blockReason;
    State state = State::equal;
    Action action = Action::none;
    bool isDirectory = false;
    bool blocked = false;
    bool isPackage = false;

    friend bool operator==(const SyncEntry&, const SyncEntry&) = default;
};

}  // namespace skerro
