#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/FileItem.h"
#include "platform/Clock.h"

namespace skerro {

// One search as the find-files form describes it.
struct SearchCriteria {
    enum class NameMode { wildcard, regex };

    std::vector<std::filesystem::path> roots;  // searched in this order
    std::string namePattern = "*";             // a wildcard mask or a regular expression, as nameMode says
    NameMode nameMode = NameMode::wildcard;
    bool recursive = true;
    std::optional<int> maxDepth;  // folder levels below a root that may be entered
    bool includeHidden = false;
    bool includeFolders = true;  // plain folders may be hits
    bool includeFiles = true;    // files and packages may be hits
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
    std::optional<Date> modifiedAfter;
    std::optional<Date> modifiedBefore;
    std::string contentText;            // text, or a regular expression with contentRegex, that the content must hold
    std::vector<std::string> keywords;  // at least one must occur in the name
    bool searchInsidePackages = false;
    bool contentCaseSensitive = false;
    bool contentRegex = false;
    std::int64_t contentSizeLimit = 536'870'912;  // larger files are not searched for content
    int maxResults = 100'000;

    friend bool operator==(const SearchCriteria&, const SearchCriteria&) = default;
};

std::string rawValue(SearchCriteria::NameMode mode);

// JSON keys are the field names; the optional fields are left out when absent. Dates are seconds since
// 1970, roots are path texts. Decoding throws nlohmann::json::exception when a required key is missing.
void to_json(nlohmann::json& json, const SearchCriteria& criteria);
void from_json(const nlohmann::json& json, SearchCriteria& criteria);

// One hit: the entry found and, for a content search, the trimmed line holding the match.
struct SearchHit {
    FileItem item;
    std::optional<std::string> excerpt;

    friend bool operator==(const SearchHit& a, const SearchHit& b) {
        return a.item == b.item && a.excerpt == b.excerpt;
    }
};

}  // namespace skerro
