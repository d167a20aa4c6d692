/*
 * Converts rename rules to and from JSON, and case modes to and from the texts used there. Writing
 * copies the members out as they stand. Reading passes each value through a helper that checks its
 * presence and type before converting it, and failures leave as nlohmann::json exceptions.
 */
#include "engine/RenameRule.h"

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"

namespace skerro {

using json = nlohmann::json;

std::string_view RenameRule::rawValue(CaseMode mode) {
    switch (mode) {
        case CaseMode::unchanged: return "unchanged";
        case CaseMode::upper: return "upper";
        case CaseMode::lower: return "lower";
        case CaseMode::firstUpper: return "firstUpper";
        case CaseMode::words: return "words";
    }
    return "unchanged";
}

std::optional<RenameRule::CaseMode> RenameRule::caseModeFromRawValue(std::string_view text) {
    // Searches through rawValue's own output, so both directions share one set of texts. A new
    // mode must also be added to allCaseModes, or its text could be written but not read back.
    for (CaseMode mode : allCaseModes())
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

const std::vector<RenameRule::CaseMode>& RenameRule::allCaseModes() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for callers.
    static const std::vector<CaseMode> modes = {CaseMode::unchanged, CaseMode::upper, CaseMode::lower,
                                                CaseMode::firstUpper, CaseMode::words};
    return modes;
}

std::string RenameRule::label(CaseMode mode) {
    switch (mode) {
        case CaseMode::unchanged: return localized("Unchanged");
        case CaseMode::upper: return localized("UPPERCASE");
        case CaseMode::lower: return localized("lowercase");
        case CaseMode::firstUpper: return localized("First letter uppercase");
        case CaseMode::words: return localized("Every Word Capitalized");
    }
    return {};
}

void to_json(json& out, const RenameRule& rule) {
    out = json{
        {"nameMask", rule.nameMask},
        {"extensionMask", rule.extensionMask},
        {"search", rule.search},
        {"replace", rule.replace},
        {"useRegex", rule.useRegex},
        {"caseSensitive", rule.caseSensitive},
        {"searchInExtension", rule.searchInExtension},
        {"caseMode", std::string(RenameRule::rawValue(rule.caseMode))},
        {"counterStart", rule.counterStart},
        {"counterStep", rule.counterStep},
        {"counterDigits", rule.counterDigits},
    };
}

namespace {

const json& requiredValue(const json& in, const char* key, bool (json::*isType)() const noexcept) {
    const json& value = in.at(key);
    // The explicit check is needed because get alone converts between number types: a counterStart
    // of 2.7 would quietly become 2.
    if (!(value.*isType)())
        throw json::type_error::create(302, std::string("rename rule field has the wrong type: ") + key, &value);
    return value;
}

std::string requiredText(const json& in, const char* key) {
    return requiredValue(in, key, &json::is_string).get<std::string>();
}

bool requiredBool(const json& in, const char* key) { return requiredValue(in, key, &json::is_boolean).get<bool>(); }

std::int64_t requiredInteger(const json& in, const char* key) {
    const json& value = requiredValue(in, key, &json::is_number_integer);
    // The library stores large positive integers as unsigned. Without this test
    // 9223372036854775808, one above INT64_MAX, would wrap to a negative counter.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw json::out_of_range::create(406, std::string("rename rule field out of range: ") + key, &value);
    return value.get<std::int64_t>();
}

}  // namespace

void from_json(const json& in, RenameRule& rule) {
    if (!in.is_object()) throw json::type_error::create(302, "a rename rule must be an object", &in);
    // Fields are collected in a local rule and moved out at the end, so an exception halfway
    // leaves the caller's rule as it was.
    RenameRule decoded;
    decoded.nameMask = requiredText(in, "nameMask");
    decoded.extensionMask = requiredText(in, "extensionMask");
    decoded.search = requiredText(in, "search");
    decoded.replace = requiredText(in, "replace");
    decoded.useRegex = requiredBool(in, "useRegex");
    decoded.caseSensitive = requiredBool(in, "caseSensitive");
    decoded.searchInExtension = requiredBool(in, "searchInExtension");
    const std::string modeText = requiredText(in, "caseMode");
    std::optional<RenameRule::CaseMode> mode = RenameRule::caseModeFromRawValue(modeText);
    if (!mode) throw json::other_error::create(501, "unknown case mode: " + modeText, &in);
    decoded.caseMode = *mode;
    decoded.counterStart = requiredInteger(in, "counterStart");
    decoded.counterStep = requiredInteger(in, "counterStep");
    decoded.counterDigits = requiredInteger(in, "counterDigits");
    rule = std::move(decoded);
}

}  // namespace skerro
