/*
 * Checks KeyShortcut, a key text plus modifier bits, in each form it takes: typed text, display
 * text, key events, menu equivalents and JSON. Much of it is table driven, each row pairing an
 * input with the shortcut or text expected. The modifier names are a trap that runs through all of
 * it: the command bit stands for the Ctrl key and the control bit for Meta. The default bindings
 * are checked for conflicts and sent through display text and back, which ties the writing and
 * parsing sides together.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "platform/Localizer.h"
#include "settings/KeyShortcut.h"

using namespace skerro;

namespace {

using Modifiers = KeyShortcut::Modifiers;
constexpr Modifiers none = Modifiers::none();
constexpr Modifiers command = Modifiers::command();
constexpr Modifiers control = Modifiers::control();
constexpr Modifiers option = Modifiers::option();
constexpr Modifiers shift = Modifiers::shift();

// Turns a shortcut into comparable text, such as 'd'/9 for Ctrl+Shift+D (1 + 8), so that a failed
// check shows key and bits. A missing shortcut gives none without quotes, which no real shortcut
// can produce.
std::string describe(const std::optional<KeyShortcut>& shortcut) {
    if (!shortcut) return "none";
    return "'" + shortcut->key + "'/" + std::to_string(shortcut->modifiers.rawValue);
}

}  // namespace

TEST(KeyShortcutTest, ModifierBitsAreTheStoredOnesAndFollowTheLinuxKeys) {
    // These numbers are what the JSON form holds under "modifiers", so renumbering them would
    // change the meaning of shortcuts already saved.
    EXPECT_EQ(command.rawValue, 1);
    EXPECT_EQ(control.rawValue, 2);
    EXPECT_EQ(option.rawValue, 4);
    EXPECT_EQ(shift.rawValue, 8);
    EXPECT_EQ(Modifiers::fromKeys({.ctrl = true}), command);
    EXPECT_EQ(Modifiers::fromKeys({.alt = true}), option);
    EXPECT_EQ(Modifiers::fromKeys({.meta = true}), control);
    // All four bits together: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(Modifiers::fromKeys({.ctrl = true, .alt = true, .shift = true, .meta = true}).rawValue, 15);
    EXPECT_EQ((command | shift).keys(), (ModifierKeys{.ctrl = true, .shift = true}));
    EXPECT_EQ(control.keys(), ModifierKeys{.meta = true});
}

TEST(KeyShortcutTest, TypedTextIsParsedFromGlyphsWordsAndLinuxNotation) {
    struct Case {
        const char* text;
        std::optional<KeyShortcut> expected;
    };
    // Modifiers are taken off the front and whatever remains is the key; if nothing remains there
    // is no shortcut. That is why Ctrl++ gives the key + and Ctrl+Num+ gives Num+, while ctrl+
    // gives nothing. The word control sets the command bit, as Ctrl does, whereas the glyph U+2303
    // sets the control bit. A key of one character is lower-cased; longer ones keep their case, so
    // f5 and F5 stay different keys. In "ctrl +x" the blank keeps the word from being recognised.
    for (const Case& c : std::initializer_list<Case>{
             // glyphs
             {" \u2318\u21E7x ", KeyShortcut{"x", command | shift}},
             {"\u2318\u2303x", KeyShortcut{"x", command | control}},  // control found in the second pass
             {"\u2303\u2325\u21E7\u2318F4", KeyShortcut{"F4", command | control | option | shift}},
             {"\u2318", std::nullopt},
             {"\t\u2318\t", std::nullopt},
             // the words of the glyph notation
             {"cmd+Shift+F5", KeyShortcut{"F5", command | shift}},
             {"command+option+Left", KeyShortcut{"Left", command | option}},
             {"opt+x", KeyShortcut{"x", option}},
             {"shift+shift+Tab", KeyShortcut{"Tab", shift}},  // repetitions are removed whole
             {"cmd+f5", KeyShortcut{"f5", command}},          // long keys keep their case
             // Linux notation: Ctrl is the Ctrl key (the command bit), Meta and Super the control bit
             {"CTRL+a", KeyShortcut{"a", command}},
             {"Ctrl+Shift+D", KeyShortcut{"d", command | shift}},
             {"control+Alt+Delete", KeyShortcut{"Delete", command | option}},
             {"Meta+q", KeyShortcut{"q", control}},
             {"super+Alt+Up", KeyShortcut{"Up", control | option}},
             {"Ctrl++", KeyShortcut{"+", command}},
             {"Ctrl+Num+", KeyShortcut{"Num+", command}},
             {"\u2318ctrl+x", KeyShortcut{"x", command}},  // glyphs and words mixed
             // plain keys
             {"F5", KeyShortcut{"F5", none}},
             {"Q", KeyShortcut{"q", none}},
             {"\u00C4", KeyShortcut{"\u00E4", none}},  // one character, lower-cased beyond ASCII
             {",", KeyShortcut{",", none}},
             // junk
             {"", std::nullopt},
             {"   ", std::nullopt},
             {"ctrl+", std::nullopt},
             {"Ctrl+Shift+", std::nullopt},
             {"Hyper+x", KeyShortcut{"Hyper+x", none}},  // unknown words stay part of the key
             {"ctrl +x", KeyShortcut{"ctrl +x", none}},
             {"x\n", KeyShortcut{"x\n", none}},  // line breaks are not trimmed
         }) {
        EXPECT_EQ(describe(KeyShortcut::fromText(c.text)), describe(c.expected)) << "typed '" << c.text << "'";
    }
}

TEST(KeyShortcutTest, DisplayTextUsesTheLinuxNotationInAFixedModifierOrder) {
    struct Case {
        KeyShortcut shortcut;
        const char* text;
    };
    // The order is Ctrl, Alt, Shift, Meta, however the bits were combined and whatever their
    // values. One-character keys are shown in upper case, beyond ASCII too, although they are
    // stored in lower case; longer names appear unchanged.
    for (const Case& c : std::initializer_list<Case>{
             {{"d", command | shift}, "Ctrl+Shift+D"},
             {{"PageUp", option}, "Alt+PageUp"},
             {{"Space", none}, "Space"},
             {{"Num+", control}, "Meta+Num+"},
             {{"x", control | option | shift | command}, "Ctrl+Alt+Shift+Meta+X"},
             {{",", command}, "Ctrl+,"},
             {{"\\", control}, "Meta+\\"},
             {{"F12", none}, "F12"},
             {{"\u00E4", option}, "Alt+\u00C4"},
         }) {
        EXPECT_EQ(c.shortcut.displayText(), c.text) << describe(c.shortcut);
    }
}

TEST(KeyShortcutTest, EveryDefaultShortcutReadsBackFromItsDisplayText) {
    // With a German table the space key is displayed as Leertaste, so the round trip below also
    // proves that fromText understands translated key names.
    Localizer::shared().setTable("de", {{"Space", "Leertaste"}});
    for (const auto& [commandID, shortcuts] : defaultKeyBindings()) {
        for (const KeyShortcut& shortcut : shortcuts) {
            // For example, Backspace with option and command is shown as Ctrl+Alt+Backspace and
            // must parse back to the same key and bits (1 + 4 = 5).
            std::string text = shortcut.displayText();
            EXPECT_EQ(describe(KeyShortcut::fromText(text)), describe(shortcut))
                << rawValue(commandID) << " shown as '" << text << "'";
        }
    }
    EXPECT_EQ(KeyShortcut({"Space", shift}).displayText(), "Shift+Leertaste");
    // The Localizer is shared, so the German table must not stay for later tests. A failed EXPECT
    // does not leave the test, so this reset still runs after one.
    Localizer::shared().setTable("en", {});
}

TEST(KeyShortcutTest, DefaultBindingsCoverEightyFourCommandsWithoutSharingAShortcut) {
    const auto& bindings = defaultKeyBindings();
    EXPECT_EQ(bindings.size(), 84u);
    // Commands without a default shortcut are absent from the map instead of having an empty list;
    // the loop below insists that each entry holds at least one shortcut.
    for (CommandID without : {CommandID::toggleCommandLine, CommandID::createChecksums, CommandID::verifyChecksums,
                              CommandID::customizeToolbar})
        EXPECT_FALSE(bindings.contains(without)) << rawValue(without);
    // Key text and modifier bits together identify a shortcut: F8 alone and F8 with shift may
    // belong to different commands, but the same pair may not occur twice, not even within one
    // command.
    std::set<std::pair<std::string, std::int64_t>> seen;
    std::size_t total = 0;
    for (const auto& [commandID, shortcuts] : bindings) {
        EXPECT_FALSE(shortcuts.empty()) << rawValue(commandID);
        for (const KeyShortcut& shortcut : shortcuts) {
            ++total;
            EXPECT_TRUE(seen.insert({shortcut.key, shortcut.modifiers.rawValue}).second)
                << describe(shortcut) << " of " << rawValue(commandID) << " is used twice";
        }
    }
    // Counts shortcuts, not commands: 84 commands share 117, so 33 are additional alternatives.
    // Adding or removing a default means updating this number, and the map size above if a command
    // gains its first shortcut or loses its last.
    EXPECT_EQ(total, 117u);

    using List = std::vector<KeyShortcut>;
    EXPECT_EQ(bindings.at(CommandID::copy), (List{{"F5", none}}));
    EXPECT_EQ(bindings.at(CommandID::delete_), (List{{"F8", none}, {"Delete", none}, {"Backspace", command}}));
    EXPECT_EQ(bindings.at(CommandID::deletePermanently),
              (List{{"F8", shift}, {"Delete", shift}, {"Backspace", option | command}}));
    EXPECT_EQ(bindings.at(CommandID::rootDirectory), (List{{"\\", control}}));
    EXPECT_EQ(bindings.at(CommandID::settings), (List{{",", command}}));
    EXPECT_EQ(bindings.at(CommandID::hexEditor), (List{{"F4", control | shift}}));
    // The two entries for a are different keystrokes, Ctrl+A and Meta+A, because control is the
    // Meta bit.
    EXPECT_EQ(bindings.at(CommandID::markAll), (List{{"a", command}, {"a", control}, {"Num+", control}}));
    EXPECT_EQ(bindings.at(CommandID::renameInPlace), (List{{"F2", none}, {"F6", shift}}));
    EXPECT_EQ(bindings.at(CommandID::driveListLeft), (List{{"F1", option}}));
}

TEST(KeyShortcutTest, KeyEventsGiveKeyNamesCharactersAndKeypadOperators) {
    using Event = KeyShortcut::KeyEvent;
    // Builds an event for a character key. The KeyboardKey itself carries no text, so the
    // shortcut's key can come only from the unmodified text or the typed text.
    auto character = [](std::string unmodified, std::string text, ModifierKeys keys = {}, bool keypad = false) {
        return Event{KeyboardKey::characterKey({}), std::move(unmodified), std::move(text), keys, keypad};
    };
    // Builds an event for a named or function key, with no text and the keypad flag off, so only
    // the key itself can supply the name.
    auto named = [](KeyboardKey key, ModifierKeys keys = {}) { return Event{std::move(key), {}, {}, keys, false}; };
    struct Case {
        const char* what;
        Event event;
        std::optional<KeyShortcut> expected;
    };
    // The unmodified text comes first, so Shift+1 gives 1 and not the exclamation mark; the typed
    // text is used when it is empty. The keypad flag turns operators into names such as Num+ but
    // leaves digits alone. Function keys end at F35. Only the first character as a reader sees it
    // is kept: e followed by U+0301 stays together and the x after it is dropped.
    for (const Case& c : std::initializer_list<Case>{
             {"Shift+1", character("1", "!", {.shift = true}), KeyShortcut{"1", shift}},
             {"no unmodified text", character("", "A", {.ctrl = true}), KeyShortcut{"a", command}},
             {"keypad plus", character("+", "+", {}, true), KeyShortcut{"Num+", none}},
             {"keypad slash with Meta", character("/", "/", {.meta = true}, true), KeyShortcut{"Num/", control}},
             {"keypad digit", character("7", "7", {}, true), KeyShortcut{"7", none}},
             {"plus on the main keys", character("+", "+"), KeyShortcut{"+", none}},
             {"forward delete", named(KeyboardKey::named(KeyCode::forwardDelete)), KeyShortcut{"Delete", none}},
             {"backspace", named(KeyboardKey::named(KeyCode::backspace)), KeyShortcut{"Backspace", none}},
             {"Shift+Tab", named(KeyboardKey::named(KeyCode::tab), {.shift = true}), KeyShortcut{"Tab", shift}},
             {"F35", named(KeyboardKey::functionKey(35)), KeyShortcut{"F35", none}},
             {"F36", named(KeyboardKey::functionKey(36)), std::nullopt},
             {"Alt+PageDown", named(KeyboardKey::named(KeyCode::pageDown), {.alt = true}),
              KeyShortcut{"PageDown", option}},
             {"keypad Enter", named(KeyboardKey::named(KeyCode::enter)), KeyShortcut{"Enter", none}},
             {"Help", named(KeyboardKey::named(KeyCode::help)), KeyShortcut{"Help", none}},
             // Control characters a toolkit may report as text.
             {"back-tab character", character("\x19", "\x19", {.shift = true}), KeyShortcut{"Tab", shift}},
             {"DEL character", character("\x7F", "\x7F"), KeyShortcut{"Backspace", none}},
             {"carriage return", character("\r", "\r"), KeyShortcut{"Return", none}},
             {"escape character", character("\x1B", ""), KeyShortcut{"Escape", none}},
             {"blank", character(" ", " "), KeyShortcut{"Space", none}},
             {"combined accent stays one key", character("e\u0301x", ""), KeyShortcut{"e\u0301", none}},
             {"no text", character("", ""), std::nullopt},
         }) {
        EXPECT_EQ(describe(KeyShortcut::fromEvent(c.event)), describe(c.expected)) << c.what;
    }
}

TEST(KeyShortcutTest, MenuKeyEquivalentsExistOnlyForKeysAMenuCanShow) {
    using Equivalent = KeyShortcut::KeyEquivalent;
    struct Case {
        KeyShortcut shortcut;
        std::optional<Equivalent> expected;
    };
    // A function key needs a valid number, so F0, F36 and Fx give nothing. A single character is
    // lower-cased, which makes D and d the same equivalent. Longer texts must match a key name
    // exactly: f5 fails because of its case. Num+ has no equivalent, since a menu item cannot tell
    // the keypad key apart.
    for (const Case& c : std::initializer_list<Case>{
             {{"F12", none}, Equivalent{KeyboardKey::functionKey(12), none}},
             {{"F1", shift}, Equivalent{KeyboardKey::functionKey(1), shift}},
             {{"F36", none}, std::nullopt},
             {{"F0", none}, std::nullopt},
             {{"Fx", none}, std::nullopt},
             {{"Num+", control}, std::nullopt},
             {{"d", command}, Equivalent{KeyboardKey::characterKey("d"), command}},
             {{"D", command}, Equivalent{KeyboardKey::characterKey("d"), command}},
             {{"Return", option}, Equivalent{KeyboardKey::named(KeyCode::returnKey), option}},
             {{"Space", none}, Equivalent{KeyboardKey::named(KeyCode::space), none}},
             {{"Delete", shift}, Equivalent{KeyboardKey::named(KeyCode::forwardDelete), shift}},
             {{"PageDown", none}, Equivalent{KeyboardKey::named(KeyCode::pageDown), none}},
             {{"f5", command}, std::nullopt},
             {{"Hyper+x", none}, std::nullopt},
         }) {
        auto equivalent = c.shortcut.keyEquivalent();
        // Stops the test if only one side has a value; otherwise the comparison below could
        // dereference an empty expected value.
        ASSERT_EQ(equivalent.has_value(), c.expected.has_value()) << describe(c.shortcut);
        if (equivalent) {
            EXPECT_EQ(*equivalent, *c.expected) << describe(c.shortcut);
        }
    }
    // Named keys and their codes map both ways.
    for (KeyCode code :
         {KeyCode::returnKey, KeyCode::enter, KeyCode::tab, KeyCode::space, KeyCode::backspace, KeyCode::forwardDelete,
          KeyCode::escape, KeyCode::up, KeyCode::down, KeyCode::left, KeyCode::right, KeyCode::home, KeyCode::end,
          KeyCode::pageUp, KeyCode::pageDown, KeyCode::insert, KeyCode::help}) {
        // Each code must have a name of its own. If Return and Enter shared one, for instance, the
        // way back could yield only one of the two codes.
        auto name = keyName(KeyboardKey::named(code));
        // ASSERT rather than EXPECT, because the next line dereferences name.
        ASSERT_TRUE(name) << static_cast<int>(code);
        EXPECT_EQ(KeyShortcut({*name, none}).keyEquivalent()->key, KeyboardKey::named(code)) << *name;
    }
    // Only keys that are not characters have a name here; a character key yields an empty
    // optional.
    EXPECT_FALSE(keyName(KeyboardKey::characterKey("a")));
}

TEST(KeyShortcutTest, JsonFormHasKeyAndModifierBitsAndBothAreRequired) {
    // ordered_json keeps members in the order to_json writes them, so the exact text can be
    // compared.
    nlohmann::ordered_json encoded;
    to_json(encoded, KeyShortcut{"d", command});
    EXPECT_EQ(encoded.dump(), R"({"key":"d","modifiers":1})");
    // 10 is 2 + 8, control and shift. Member order does not matter when reading, and unknown
    // members are ignored.
    EXPECT_EQ(nlohmann::json::parse(R"({"modifiers":10,"key":"F5","extra":true})").get<KeyShortcut>(),
              (KeyShortcut{"F5", control | shift}));
    // A missing member, a wrong type, a fractional number or an array in place of the object must
    // throw; no value is converted or filled in by default.
    for (const char* bad : {R"({"key":"d"})", R"({"modifiers":1})", R"({"key":"d","modifiers":"1"})",
                            R"({"key":5,"modifiers":1})", R"({"key":"d","modifiers":1.5})", R"(["d",1])"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<KeyShortcut>(), nlohmann::json::exception) << bad;
    }
}

TEST(KeyShortcutTest, EqualityAndHashingUseTheExactKeyText) {
    std::hash<KeyShortcut> hash;
    EXPECT_EQ(KeyShortcut({"F5", none}), KeyShortcut({"F5", none}));
    // Equal shortcuts must have equal hashes. Hashes of different shortcuts are not compared,
    // since collisions are allowed.
    EXPECT_EQ(hash({"F5", none}), hash({"F5", none}));
    // Comparison does not fold case, so f5 and F5 are two shortcuts; any lower-casing has to
    // happen before, as fromText does for single characters.
    EXPECT_NE(KeyShortcut({"f5", none}), KeyShortcut({"F5", none}));
    EXPECT_NE(KeyShortcut({"F5", none}), KeyShortcut({"F5", shift}));
}
