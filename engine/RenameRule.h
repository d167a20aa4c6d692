#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace skerro {

// What the user typed into the multi-rename window: masks for the new base name and extension,
// an optional search and replace, a case change and the counter. Turned into one RenamePreview per
// file by makeRenamePreview (RenameMask.h). A plain value; nothing stores it.
struct RenameRule {
    enum class CaseMode { unchanged, upper, lower, firstUpper, words };

    std::string nameMask = "[N]";
    std::string extensionMask = "[E]";  // written without its dot
    std::string search;                 // empty: no search and replace
    std::string replace;                // a replacement template when useRegex
    bool useRegex = false;
    bool caseSensitive = false;
    bool searchInExtension = false;  // search, replace and case act on the whole new name
    CaseMode caseMode = CaseMode::unchanged;
    std::int64_t counterStart = 1;
    std::int64_t counterStep = 1;
    std::int64_t counterDigits = 1;  // used clamped to 1...64

    // Raw values are the case names ("firstUpper"); other texts, in any letter case, give none.
    static std::string_view rawValue(CaseMode mode);
    static std::optional<CaseMode> caseModeFromRawValue(std::string_view text);
    // The five modes in the order the window lists them.
    static const std::vector<CaseMode>& allCaseModes();
    // The window's label of a mode ("UPPERCASE"), localized.
    static std::string label(CaseMode mode);

    friend bool operator==(const RenameRule&, const RenameRule&) = default;
};

// JSON: an object with the eleven field names as keys, `caseMode` as its raw value. Reading requires
// every key with a value of the right type and a known case mode, and ignores other keys;
// from_json throws nlohmann::json::exception otherwise.
void to_json(nlohmann::json& json, const RenameRule& rule);
void from_json(const nlohmann::json& json, RenameRule& rule);

}  // namespace skerro

template <>
struct std::hash<skerro::RenameRule::CaseMode> {
    std::size_t operator()(skerro::RenameRule::CaseMode mode) const noexcept {
        return std::hash<std::string_view>()(skerro::RenameRule::rawValue(mode));
    }
};
