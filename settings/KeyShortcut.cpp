/*
 * Converts shortcuts between typed text, key events, display text, menu key equivalents and JSON.
 * fromText and fromEvent both end in a key name plus modifier bits, with a single character
 * lower-cased, so a typed shortcut can equal a pressed one. keyName and keyEquivalent read the
 * namedKeys table in opposite directions. The menu text formatter is the one piece of replaceable
 * shared state: menuText asks it first and falls back to displayText.
 */
#include "settings/KeyShortcut.h"

#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/JsonFields.h"

namespace skerro {

namespace {

// The name is what a shortcut stores as its key and what keyEquivalent looks up, so renaming one
// would leave shortcuts already stored under the old name without a key equivalent.
struct NamedKey {
    KeyCode code;
    std::string_view name;
};

// Every named key except the function keys, which are "F" and their number.
constexpr NamedKey namedKeys[] = {
    {KeyCode::returnKey, "Return"},
    {KeyCode::enter, "Enter"},
    {KeyCode::tab, "Tab"},
    {KeyCode::space, "Space"},
    {KeyCode::backspace, "Backspace"},
    {KeyCode::forwardDelete, "Delete"},
    {KeyCode::escape, "Escape"},
    {KeyCode::up, "Up"},
    {KeyCode::down, "Down"},
    {KeyCode::left, "Left"},
    {KeyCode::right, "Right"},
    {KeyCode::home, "Home"},
    {KeyCode::end, "End"},
    {KeyCode::pageUp, "PageUp"},
    {KeyCode::pageDown, "PageDown"},
    {KeyCode::insert, "Insert"},
    {KeyCode::help, "Help"},
};

// Bounds both keyName and functionKeyNumber, so every function-key name the first one makes can be
// read back by the second.
constexpr int maximumFunctionKey = 35;

// The number of a function-key name ("F1" to "F35"), or 0.
int functionKeyNumber(std::string_view key) {
    // The size limit leaves at most 11 digits after the "F", which a long long holds without
    // overflow. "F" alone is too short and so remains an ordinary character.
    if (key.size() < 2 || key.size() > 12 || key[0] != 'F') return 0;
    long long number = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= maximumFunctionKey ? static_cast<int>(number) : 0;
}

// Counts user-perceived characters, not bytes or scalars, so an "e" followed by a combining accent
// is still a single character.
bool isSingleCharacter(std::string_view text) { return !text.empty() && graphemeCount(text) == 1; }

// The first user-perceived character of a text (all its scalars), or "" for an empty text.
std::string firstCharacter(std::string_view text) {
    // Adds one scalar at a time until the text counts as two characters, then takes the last
    // scalar back. For "e", a combining accent and "x", the "x" raises the count to 2 and is
    // removed, leaving the accented letter whole.
    std::u32string character;
    for (char32_t scalar : decodeUTF8(text)) {
        character.push_back(scalar);
        if (graphemeCount(encodeUTF8(character)) > 1) {
            character.pop_back();
            break;
        }
    }
    return encodeUTF8(character);
}

// Only the text is lowered, so the prefix must be passed in lower case. The cast to unsigned char
// is needed because std::tolower is undefined for negative values, which bytes of non-ASCII
// characters can be.
bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string_view trimmedHorizontally(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The key of a character typed by a key, following the control characters a toolkit may report
// instead of a key code.
std::optional<std::string> keyForControlCharacter(char32_t scalar) {
    switch (scalar) {
        case 0x03: return "Enter";
        case 0x08:
        case 0x7F: return "Backspace";
        case 0x09:
        case 0x19: return "Tab";  // 0x19 is Shift+Tab
        case 0x0D: return "Return";
        case 0x1B: return "Escape";
        // A typed blank gets the same name that keyName gives KeyCode::space, so both ways of
        // reporting the key lead to one shortcut.
        case 0x20: return "Space";
        default: return std::nullopt;
    }
}

}  // namespace

// The inverse of keys(). Ctrl and Shift together give 1 | 8 = 9.
KeyShortcut::Modifiers KeyShortcut::Modifiers::fromKeys(const ModifierKeys& keys) {
    Modifiers modifiers;
    if (keys.ctrl) modifiers |= command();
    if (keys.alt) modifiers |= option();
    if (keys.shift) modifiers |= shift();
    if (keys.meta) modifiers |= control();
    return modifiers;
}

// The values follow the field order of ModifierKeys: ctrl, alt, shift, meta. Bits outside these
// four have no field and are dropped.
ModifierKeys KeyShortcut::Modifiers::keys() const {
    return {contains(command()), contains(option()), contains(shift()), contains(control())};
}

std::optional<std::string> keyName(const KeyboardKey& key) {
    if (key.code == KeyCode::character) return std::nullopt;
    if (key.code == KeyCode::function) {
        // A function key whose number was left at its default of 0 has no name either.
        if (key.functionNumber < 1 || key.functionNumber > maximumFunctionKey) return std::nullopt;
        return "F" + std::to_string(key.functionNumber);
    }
    for (const NamedKey& named : namedKeys)
        if (named.code == key.code) return std::string(named.name);
    return std::nullopt;
}

std::string KeyShortcut::displayText() const {
    std::string text;
    if (modifiers.contains(Modifiers::command())) text += "Ctrl+";
    if (modifiers.contains(Modifiers::option())) text += "Alt+";
    if (modifiers.contains(Modifiers::shift())) text += "Shift+";
    if (modifiers.contains(Modifiers::control())) text += "Meta+";
    // Only the shown text is translated. The key itself stays "Space", which keeps stored bindings
    // independent of the language, and fromText maps the translated word back.
    if (key == "Space")
        text += localized("Space");
    else if (isSingleCharacter(key))
        text += uppercased(key);
    else
        text += key;
    return text;
}

namespace {

// The static is created on the first call, so it exists whenever it is used. It is returned by
// reference because setMenuTextFormatter assigns through it.
std::function<std::string(const KeyShortcut&)>& menuTextFormatter() {
    static std::function<std::string(const KeyShortcut&)> formatter;
    return formatter;
}

}  // namespace

std::string KeyShortcut::menuText() const {
    // An empty std::function tests false, so with no formatter installed control goes straight to
    // displayText().
    if (const auto& formatter = menuTextFormatter()) {
        std::string text = formatter(*this);
        if (!text.empty()) return text;
    }
    return displayText();
}

void KeyShortcut::setMenuTextFormatter(std::function<std::string(const KeyShortcut&)> formatter) {
    menuTextFormatter() = std::move(formatter);
}

std::optional<KeyShortcut> KeyShortcut::fromText(std::string_view typed) {
    struct Prefix {
        std::string_view text;
        Modifiers modifier;
    };
    // Glyphs carry no "+" of their own, so ⌘D is read as the command bit and "d".
    static constexpr Prefix glyphs[] = {
        {"\u2303", Modifiers::control()},  // ⌃
        {"\u2325", Modifiers::option()},   // ⌥
        {"\u21E7", Modifiers::shift()},    // ⇧
        {"\u2318", Modifiers::command()},  // ⌘
    };
    // On Linux "Ctrl" names the Ctrl key, which is the command bit; Meta and Super name the control bit.
    static constexpr Prefix words[] = {
        {"ctrl+", Modifiers::command()},  {"control+", Modifiers::command()}, {"alt+", Modifiers::option()},
        {"opt+", Modifiers::option()},    {"option+", Modifiers::option()},   {"shift+", Modifiers::shift()},
        {"cmd+", Modifiers::command()},   {"command+", Modifiers::command()}, {"meta+", Modifiers::control()},
        {"super+", Modifiers::control()},
    };

    std::string_view text = trimmedHorizontally(typed);
    Modifiers modifiers;
    bool removed = true;
    // Goes on until a whole pass removes nothing, since glyphs and words may come mixed and in any
    // order. For "Shift+Ctrl+d" the first pass is already beyond "ctrl+" when it removes "Shift+";
    // the second removes "Ctrl+", leaving "d" with the bits 8 | 1 = 9. Naming a modifier twice
    // sets its bit just once.
    while (removed) {
        removed = false;
        for (const Prefix& glyph : glyphs) {
            if (text.starts_with(glyph.text)) {
                modifiers |= glyph.modifier;
                text.remove_prefix(glyph.text.size());
                removed = true;
            }
        }
        for (const Prefix& word : words) {
            if (startsWithIgnoringASCIICase(text, word.text)) {
                modifiers |= word.modifier;
                text.remove_prefix(word.text.size());
                removed = true;
            }
        }
    }
    // Modifiers alone, as in "Ctrl+", make no shortcut. "Ctrl++" does: the first "+" belongs to
    // the prefix and the second remains as the key.
    if (text.empty()) return std::nullopt;
    std::string key(text);
    if (isSingleCharacter(key))
        key = lowercased(key);
    else if (key != "Space" && key == localized("Space"))
        key = "Space";  // the display text of a translated program reads back
    // A longer remainder is not checked against the known names, so a shortcut returned here may
    // still have no key equivalent.
    return KeyShortcut{std::move(key), modifiers};
}

std::optional<KeyShortcut> KeyShortcut::fromEvent(const KeyEvent& event) {
    Modifiers modifiers = Modifiers::fromKeys(event.modifiers);
    // A key with a code of its own is named from that code; whatever text the event carries is
    // ignored.
    if (event.key.code != KeyCode::character) {
        auto name = keyName(event.key);
        if (!name) return std::nullopt;
        return KeyShortcut{*name, modifiers};
    }
    // Taking the unmodified text first leaves Shift to the modifier bits: Shift+1 becomes "1" with
    // the shift bit, not "!" with it.
    const std::string& typed = event.unmodifiedText.empty() ? event.text : event.unmodifiedText;
    std::string character = firstCharacter(typed);
    if (character.empty()) return std::nullopt;
    std::u32string scalars = decodeUTF8(character);
    // Comes before the character is used as a key, so a Return that arrives as 0x0D is stored as
    // "Return" and equals one reported by its key code.
    if (auto name = keyForControlCharacter(scalars.front())) return KeyShortcut{*name, modifiers};
    character = lowercased(character);
    // Only the four operators are told apart from the main keyboard. A keypad digit gives the same
    // key as the digit row.
    if (event.keypad && (character == "+" || character == "-" || character == "*" || character == "/"))
        return KeyShortcut{"Num" + character, modifiers};
    return KeyShortcut{character, modifiers};
}

// Function keys are tried first: "F5" becomes function key 5, while "F" alone gives 0 there and
// ends as the character key "f". Lower-casing is repeated here because a key decoded from JSON is
// taken as written. "Num+" matches none of the three forms and gives nothing.
std::optional<KeyShortcut::KeyEquivalent> KeyShortcut::keyEquivalent() const {
    if (int number = functionKeyNumber(key)) return KeyEquivalent{KeyboardKey::functionKey(number), modifiers};
    for (const NamedKey& named : namedKeys)
        if (named.name == key) return KeyEquivalent{KeyboardKey::named(named.code), modifiers};
    if (isSingleCharacter(key)) return KeyEquivalent{KeyboardKey::characterKey(lowercased(key)), modifiers};
    return std::nullopt;
}

// The map is built on the first call and lives until the program exits, so callers may keep the
// reference. A command without default keys has no entry at all, so a lookup must allow for a
// missing one.
const std::map<CommandID, std::vector<KeyShortcut>>& defaultKeyBindings() {
    static const std::map<CommandID, std::vector<KeyShortcut>> bindings = [] {
        std::map<CommandID, std::vector<KeyShortcut>> result;
        for (const CommandDescriptor& row : commandDescriptors()) {
            // The dereference relies on every non-empty default text having a key after its
            // modifiers. Appending keeps the order of the row, which decides the shortcut that
            // menus show.
            for (std::string_view text : row.defaultKeys)
                if (!text.empty()) result[row.command].push_back(*KeyShortcut::fromText(text));
        }
        return result;
    }();
    return bindings;
}

namespace {

// One body serves both JSON types. Assigning a new object discards what the value held before, and
// in ordered_json the members keep the order written here.
template <typename Json>
void encodeShortcut(Json& json, const KeyShortcut& shortcut) {
    json = Json::object();
    json["key"] = shortcut.key;
    json["modifiers"] = shortcut.modifiers.rawValue;
}

}  // namespace

void to_json(nlohmann::json& json, const KeyShortcut& shortcut) { encodeShortcut(json, shortcut); }
void to_json(nlohmann::ordered_json& json, const KeyShortcut& shortcut) { encodeShortcut(json, shortcut); }

// The key is assigned before the modifiers are read, so if the second read throws, the shortcut is
// left half changed and should be discarded.
void from_json(const nlohmann::json& json, KeyShortcut& shortcut) {
    shortcut.key = jsonfields::requireString(json, "key");
    shortcut.modifiers = KeyShortcut::Modifiers{jsonfields::requireInteger(json, "modifiers")};
}

}  // namespace skerro
