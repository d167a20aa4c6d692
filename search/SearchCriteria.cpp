/*
 * Converts search criteria to and from JSON through the to_json and from_json functions that
 * nlohmann::json finds by argument-dependent lookup. The two must stay in step: each key and value
 * type written by one is read by the other. Optional fields are left out when unset and read back
 * as unset, while the rest are required, so JSON without one of them is refused with an exception.
 */
#include "search/SearchCriteria.h"

#include <nlohmann/json.hpp>

namespace skerro {

// These strings are the stored form of the mode, and from_json compares against the same two
// exactly, letter case included. A new mode needs a change in both places.
std::string rawValue(SearchCriteria::NameMode mode) {
    return mode == SearchCriteria::NameMode::regex ? "regex" : "wildcard";
}

namespace {

template <typename T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

// Dates are stored as a number of seconds since 1970, the form optionalDateAt() turns back into a
// Date.
void putOptionalDate(nlohmann::json& json, const char* key, const std::optional<Date>& value) {
    if (value) json[key] = secondsSince1970(*value);
}

template <typename T>
std::optional<T> optionalAt(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    // A missing key and an explicit null both mean unset. A value of an unsuitable type is not
    // treated as unset: get() throws.
    if (found == json.end() || found->is_null()) return std::nullopt;
    return found->get<T>();
}

std::optional<Date> optionalDateAt(const nlohmann::json& json, const char* key) {
    std::optional<double> seconds = optionalAt<double>(json, key);
    if (!seconds) return std::nullopt;
    return dateFromSecondsSince1970(*seconds);
}

}  // namespace

void to_json(nlohmann::json& json, const SearchCriteria& criteria) {
    // Starting from an empty object drops whatever the target held, so a key for an optional that
    // is now unset cannot linger from earlier content.
    json = nlohmann::json::object();
    // Made an array up front so that criteria without roots store [] rather than null.
    nlohmann::json roots = nlohmann::json::array();
    for (const auto& root : criteria.roots) roots.push_back(root.string());
    json["roots"] = roots;
    json["namePattern"] = criteria.namePattern;
    json["nameMode"] = rawValue(criteria.nameMode);
    json["recursive"] = criteria.recursive;
    putOptional(json, "maxDepth", criteria.maxDepth);
    json["includeHidden"] = criteria.includeHidden;
    json["includeFolders"] = criteria.includeFolders;
    json["includeFiles"] = criteria.includeFiles;
    putOptional(json, "minSize", criteria.minSize);
    putOptional(json, "maxSize", criteria.maxSize);
    putOptionalDate(json, "modifiedAfter", criteria.modifiedAfter);
    putOptionalDate(json, "modifiedBefore", criteria.modifiedBefore);
    json["contentText"] = criteria.contentText;
    json["keywords"] = criteria.keywords;
    json["searchInsidePackages"] = criteria.searchInsidePackages;
    json["contentCaseSensitive"] = criteria.contentCaseSensitive;
    json["contentRegex"] = criteria.contentRegex;
    json["contentSizeLimit"] = criteria.contentSizeLimit;
    json["maxResults"] = criteria.maxResults;
}

void from_json(const nlohmann::json& json, SearchCriteria& criteria) {
    // Everything is read into a local object and moved to `criteria` at the very end, so an
    // exception on the way leaves the caller's object as it was.
    SearchCriteria read;
    // The loop below appends, so any roots a default-constructed SearchCriteria holds must go
    // first.
    read.roots.clear();
    // at() throws when the key is missing, which is what makes this and the other fields read
    // through it mandatory.
    for (const auto& root : json.at("roots")) read.roots.emplace_back(root.get<std::string>());
    read.namePattern = json.at("namePattern").get<std::string>();
    std::string mode = json.at("nameMode").get<std::string>();
    if (mode == "regex") {
        read.nameMode = SearchCriteria::NameMode::regex;
    } else if (mode == "wildcard") {
        read.nameMode = SearchCriteria::NameMode::wildcard;
    } else {
        // An unknown mode is reported as the library's own type error, so a caller that catches
        // nlohmann::json::exception handles it along with missing keys and wrong types.
        throw nlohmann::json::type_error::create(302, "unknown name mode " + mode, &json);
    }
    read.recursive = json.at("recursive").get<bool>();
    read.maxDepth = optionalAt<int>(json, "maxDepth");
    read.includeHidden = json.at("includeHidden").get<bool>();
    read.includeFolders = json.at("includeFolders").get<bool>();
    read.includeFiles = json.at("includeFiles").get<bool>();
    read.minSize = optionalAt<std::int64_t>(json, "minSize");
    read.maxSize = optionalAt<std::int64_t>(json, "maxSize");
    read.modifiedAfter = optionalDateAt(json, "modifiedAfter");
    read.modifiedBefore = optionalDateAt(json, "modifiedBefore");
    read.contentText = json.at("contentText").get<std::string>();
    read.keywords = json.at("keywords").get<std::vector<std::string>>();
    read.searchInsidePackages = json.at("searchInsidePackages").get<bool>();
    read.contentCaseSensitive = json.at("contentCaseSensitive").get<bool>();
    read.contentRegex = json.at("contentRegex").get<bool>();
    read.contentSizeLimit = json.at("contentSizeLimit").get<std::int64_t>();
    read.maxResults = json.at("maxResults").get<int>();
    // Reached only when every field has been read.
    criteria = std::move(read);
}

}  // namespace skerro
