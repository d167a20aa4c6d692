/*
 * Converts the sync options and their two enums to and from the text that is stored. Each enum has
 * its spellings in rawValue alone; fromRawValue finds a value by walking the matching list and
 * comparing against rawValue. to_json and from_json use these functions for the direction and the
 * mode, and the reader fills a separate object before it hands anything to the caller.
 */
#include "sync/SyncModel.h"

#include <nlohmann/json.hpp>

namespace skerro {

using json = nlohmann::json;

// These words are part of the stored format: from_json throws on a direction it does not know, so
// renaming one makes existing data unreadable.
std::string rawValue(SyncOptions::Direction direction) {
    switch (direction) {
        case SyncOptions::Direction::leftToRight: return "leftToRight";
        case SyncOptions::Direction::rightToLeft: return "rightToLeft";
        case SyncOptions::Direction::both: return "both";
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return "both";
}

template <>
std::optional<SyncOptions::Direction> fromRawValue<SyncOptions::Direction>(std::string_view text) {
    // A new direction must also join the list in allSyncDirections; otherwise it could be written
    // but not read back. The match is exact, so "Both" yields nothing.
    for (const SyncOptions::Direction direction : allSyncDirections()) {
        if (rawValue(direction) == text) return direction;
    }
    return std::nullopt;
}

const std::vector<SyncOptions::Direction>& allSyncDirections() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<SyncOptions::Direction> all = {
        SyncOptions::Direction::leftToRight, SyncOptions::Direction::rightToLeft, SyncOptions::Direction::both};
    return all;
}

// Besides the options' JSON, SyncJob writes these words into the mode of its run records.
std::string rawValue(SyncMode mode) {
    switch (mode) {
        case SyncMode::compare: return "compare";
        case SyncMode::oneway: return "oneway";
        case SyncMode::both: return "both";
        case SyncMode::mirror: return "mirror";
        case SyncMode::custom: return "custom";
    }
    // A value outside the enum falls back to the mode for which makeExecutionPlan plans neither
    // copies nor deletions.
    return "compare";
}

// An unknown word yields nothing here, which leaves the fallback to the caller; from_json picks
// compare.
template <>
std::optional<SyncMode> fromRawValue<SyncMode>(std::string_view text) {
    for (const SyncMode mode : allSyncModes()) {
        if (rawValue(mode) == text) return mode;
    }
    return std::nullopt;
}

const std::vector<SyncMode>& allSyncModes() {
    static const std::vector<SyncMode> all = {SyncMode::compare, SyncMode::oneway, SyncMode::both, SyncMode::mirror,
                                              SyncMode::custom};
    return all;
}

void to_json(json& out, const SyncOptions& options) {
    // Replaces whatever the target held, so no old key survives for an option that is now absent.
    out = json::object();
    out["direction"] = rawValue(options.direction);
    out["recursive"] = options.recursive;
    out["compareContent"] = options.compareContent;
    out["ignoreDate"] = options.ignoreDate;
    out["dateTolerance"] = options.dateTolerance;
    out["includeHidden"] = options.includeHidden;
    out["mask"] = options.mask;
    out["deleteOrphans"] = options.deleteOrphans;
    // Absent and false must stay distinct: SyncJob treats a missing keepHistory as true, so
    // writing false for it would switch the history off.
    if (options.studioMode) out["studioMode"] = rawValue(*options.studioMode);
    if (options.exclusions) out["exclusions"] = *options.exclusions;
    if (options.verifyCopies) out["verifyCopies"] = *options.verifyCopies;
    if (options.backupCopies) out["backupCopies"] = *options.backupCopies;
    if (options.keepHistory) out["keepHistory"] = *options.keepHistory;
    if (options.baseline) out["baseline"] = *options.baseline;
}

namespace {

// Throws when the key is missing or its type differs. The result refers into the given object and
// must not outlive it.
const json& required(const json& in, const char* key, json::value_t type) {
    const json& value = in.at(key);
    // The parser stores 2 as an integer and 2.0 as a float, so number_float is taken to mean any
    // number and both are accepted for dateTolerance.
    const bool numberWanted = type == json::value_t::number_float;
    if (numberWanted ? !value.is_number() : value.type() != type) {
        throw json::type_error::create(302, std::string("wrong type for key '") + key + "'", &value);
    }
    return value;
}

template <typename T>
std::optional<T> optionalValue(const json& in, const char* key) {
    const auto found = in.find(key);
    if (found == in.end() || found->is_null()) return std::nullopt;
    return found->get<T>();
}

}  // namespace

void from_json(const json& in, SyncOptions& options) {
    if (!in.is_object()) throw json::type_error::create(302, "sync options must be an object", &in);
    // Filled separately, so an exception halfway leaves the caller's options as they were.
    SyncOptions read;
    const std::string direction = required(in, "direction", json::value_t::string).get<std::string>();
    const auto parsed = fromRawValue<SyncOptions::Direction>(direction);
    if (!parsed) throw json::other_error::create(501, "unknown sync direction '" + direction + "'", &in);
    read.direction = *parsed;
    read.recursive = required(in, "recursive", json::value_t::boolean).get<bool>();
    read.compareContent = required(in, "compareContent", json::value_t::boolean).get<bool>();
    read.ignoreDate = required(in, "ignoreDate", json::value_t::boolean).get<bool>();
    read.dateTolerance = required(in, "dateTolerance", json::value_t::number_float).get<double>();
    read.includeHidden = required(in, "includeHidden", json::value_t::boolean).get<bool>();
    read.mask = required(in, "mask", json::value_t::string).get<std::string>();
    read.deleteOrphans = required(in, "deleteOrphans", json::value_t::boolean).get<bool>();
    // An unknown word must not leave the mode empty, because makeExecutionPlan stops early for
    // compare but goes on to plan copies when there is no mode.
    if (const auto mode = optionalValue<std::string>(in, "studioMode"))
        read.studioMode = fromRawValue<SyncMode>(*mode).value_or(SyncMode::compare);
    read.exclusions = optionalValue<std::string>(in, "exclusions");
    read.verifyCopies = optionalValue<bool>(in, "verifyCopies");
    read.backupCopies = optionalValue<bool>(in, "backupCopies");
    read.keepHistory = optionalValue<bool>(in, "keepHistory");
    read.baseline = optionalValue<std::map<std::string, std::string>>(in, "baseline");
    options = std::move(read);
}

}  // namespace skerro
