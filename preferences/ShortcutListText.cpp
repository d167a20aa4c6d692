/*
 * Converts between lists of keyboard shortcuts and the line of text a user edits. Typed text is
 * cut at commas, each piece goes through KeyShortcut::fromText and then normalized, and format
 * joins a list back with commas. The comma key would clash with that separator, so displayed
 * writes its name and the alias table turns the name back into the key. The conflict line uses the
 * same display form.
 */
#include "preferences/ShortcutListText.h"

#include <algorithm>
#include <utility>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro::ShortcutListText {

namespace {

constexpr std::string_view commaKey = ",";
constexpr std::string_view commaName = "Comma";

struct Alias {
    std::string_view alias;
    std::string_view canonical;
};

// The glyphs of the macOS notation read back as well as the words, so texts copied from older notes
// still parse.
constexpr Alias aliases[] = {
    {"\u21E5", "Tab"},      {"tab", "Tab"},           {"\u21A9", "Return"},    {"return", "Return"},
    {"\u2324", "Enter"},    {"enter", "Enter"},       {"\u232B", "Backspace"}, {"backspace", "Backspace"},
    {"\u2326", "Delete"},   {"delete", "Delete"},     {"del", "Delete"},       {"\u238B", "Escape"},
    {"escape", "Escape"},   {"esc", "Escape"},        {"\u2191", "Up"},        {"up", "Up"},
    {"\u2193", "Down"},     {"down", "Down"},         {"\u2190", "Left"},      {"left", "Left"},
    {"\u2192", "Right"},    {"right", "Right"},       {"\u2196", "Home"},      {"home", "Home"},
    {"\u2198", "End"},      {"end", "End"},           {"\u21DE", "PageUp"},    {"pageup", "PageUp"},
    {"\u21DF", "PageDown"}, {"pagedown", "PageDown"}, {"space", "Space"},      {"insert", "Insert"},
    {"ins", "Insert"},      {"comma", commaKey},
};

// Tries the key as typed, which catches the glyphs, then in lower case: "ESC" misses the first
// pass and gives "Escape" in the second. An empty result means the key is no alias, and normalized
// goes on with it as typed.
std::optional<std::string> canonicalName(const std::string& key) {
    for (const Alias& entry : aliases)
        if (entry.alias == key) return std::string(entry.canonical);
    const std::string lower = lowercased(key);
    for (const Alias& entry : aliases)
        if (entry.alias == lower) return std::string(entry.canonical);
    // A space key typed by its name in the interface language also maps to the stored English
    // name.
    if (lower == lowercased(localized("Space"))) return "Space";
    return std::nullopt;
}

// An optional sign and at least one digit, nothing else.
bool isWholeDecimal(std::string_view text) {
    // A lone sign leaves an empty view, which must fail here because all_of is true for an empty
    // range.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Puts the name into a temporary copy; the shortcut itself keeps "," as its key.
std::string displayed(const KeyShortcut& shortcut) {
    if (shortcut.key != commaKey) return shortcut.displayText();
    return KeyShortcut{std::string(commaName), shortcut.modifiers}.displayText();
}

}  // namespace

std::string format(const std::vector<KeyShortcut>& shortcuts) {
    std::string text;
    for (const KeyShortcut& shortcut : shortcuts) {
        if (!text.empty()) text += ", ";
        text += displayed(shortcut);
    }
    return text;
}

KeyShortcut normalized(KeyShortcut shortcut) {
    if (auto canonical = canonicalName(shortcut.key)) shortcut.key = std::move(*canonical);
    const std::string lower = lowercased(shortcut.key);
    // "f12" becomes "F12", while a bare "f" is too short and "find" has no number after its first
    // letter, so both stay.
    if (shortcut.key.size() >= 2 && lower.front() == 'f' && isWholeDecimal(std::string_view(shortcut.key).substr(1)))
        shortcut.key = "F" + shortcut.key.substr(1);
    // Counted in code points, not bytes, so the one character after "num" may take several bytes.
    const std::u32string scalars = decodeUTF8(shortcut.key);
    if (scalars.size() == 4 && lower.starts_with("num")) shortcut.key = "Num" + encodeUTF8(scalars.substr(3));
    return shortcut;
}

std::optional<std::vector<KeyShortcut>> parse(std::string_view text) {
    std::vector<KeyShortcut> shortcuts;
    std::size_t start = 0;
    // After a trailing comma start equals the size; substr accepts that and gives an empty piece,
    // which is skipped. "F5," therefore gives one shortcut and "F5,,F6" two.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        const std::string_view piece = trimmed(text.substr(start, end - start));
        if (!piece.empty()) {
            auto shortcut = KeyShortcut::fromText(piece);
            if (!shortcut) return std::nullopt;
            shortcuts.push_back(normalized(std::move(*shortcut)));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return shortcuts;
}

std::vector<CommandID> filteredCommands(std::string_view filter) {
    std::vector<CommandID> commands;
    for (CommandID command : allCommands())
        if (filter.empty() || localizedCaseInsensitiveContains(title(command), filter)) commands.push_back(command);
    return commands;
}

std::optional<std::string> conflictLine(const AppSettings& settings) {
    // Sorted as display texts, so the line doesn't depend on the order the conflicts arrive in;
    // "F10" comes before "F2".
    std::vector<std::string> texts;
    for (const auto& [shortcut, commands] : settings.shortcutConflicts()) texts.push_back(displayed(shortcut));
    if (texts.empty()) return std::nullopt;
    // UTF-8 bytes sort as their code points do.
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += ", ";
        joined += text;
    }
    return localizedFormat("Conflicting shortcuts: %@", {joined});
}

}  // namespace skerro::ShortcutListText
