/*
 * Checks the text form of shortcut lists: parsing what a user types, formatting stored shortcuts,
 * filtering commands by title and reporting shortcuts bound twice. Parsing and formatting must be
 * inverse for stored shortcuts, which is tested with chosen examples and with the default bindings
 * of all commands. Tests that need settings build them on a new defaults file, so they start from
 * the default bindings.
 */
#include <gtest/gtest.h>

#include "platform/TextHelpers.h"
#include "preferences/ShortcutListText.h"
#include "settings/AppSettings.h"
#include "support/TempTree.h"

using namespace skerro;

namespace {

using Mods = KeyShortcut::Modifiers;

KeyShortcut shortcut(const char* key, Mods modifiers = Mods::none()) { return KeyShortcut{key, modifiers}; }

// Turns a parse result into one text, so a failed check prints something readable. Order and
// repeats are kept, and "<invalid>" keeps a refused text apart from an empty list, which gives "".
std::string describe(const std::optional<std::vector<KeyShortcut>>& shortcuts) {
    if (!shortcuts) return "<invalid>";
    std::string text;
    for (const KeyShortcut& each : *shortcuts)
        text += "[" + each.key + " " + std::to_string(each.modifiers.rawValue) + "]";
    return text;
}

}  // namespace

// Text is split at commas, and one piece with modifiers but no key refuses the whole text: "F5,
// cmd+" gives no list at all, not just F5. Empty text is valid and gives an empty list.
TEST(ShortcutListTextTest, ParsesTypedTextsIntoStoredShortcuts) {
    const Mods ctrl = Mods::command();
    const Mods ctrlShift = Mods::command() | Mods::shift();
    struct Case {
        const char* typed;
        std::optional<std::vector<KeyShortcut>> stored;
    };
    // Letters are stored in lower case and known key names in their fixed spelling, so "f12"
    // becomes "F12" and "esc" becomes "Escape". Modifiers may be words or symbols in either order.
    // A plus sign doesn't always separate: "num+" is a key of its own. Spaces around the plus stop
    // the split, so "cmd + n" is kept whole as an unknown key name.
    for (const Case& c : std::initializer_list<Case>{
             {"ctrl+m, F5", {{shortcut("m", ctrl), shortcut("F5")}}},
             {"Cmd+Shift+N", {{shortcut("n", ctrlShift)}}},
             {"cmd+shift+n", {{shortcut("n", ctrlShift)}}},
             {"\u21E7\u2318n", {{shortcut("n", ctrlShift)}}},
             {"\u2318\u21E7N", {{shortcut("n", ctrlShift)}}},
             {"shift+cmd+N", {{shortcut("n", ctrlShift)}}},
             {"Ctrl+Shift+N", {{shortcut("n", ctrlShift)}}},
             {"f12", {{shortcut("F12")}}},
             {"f05", {{shortcut("F05")}}},
             {"ctrl+esc", {{shortcut("Escape", ctrl)}}},
             {"num+", {{shortcut("Num+")}}},
             {"\u21A9", {{shortcut("Return")}}},
             {"pagedown, Del, ins", {{shortcut("PageDown"), shortcut("Delete"), shortcut("Insert")}}},
             {"Ctrl+Comma", {{shortcut(",", ctrl)}}},
             {"alt+space", {{shortcut("Space", Mods::option())}}},
             {"F5, f5", {{shortcut("F5"), shortcut("F5")}}},  // repeats are kept
             {"help", {{shortcut("help")}}},                  // unknown names stay as written
             {"cmd + n", {{shortcut("cmd + n")}}},
             {",, F5 ,\t,", {{shortcut("F5")}}},  // empty pieces are left out
             {"", {std::vector<KeyShortcut>{}}},
             {"  \t ", {std::vector<KeyShortcut>{}}},
             {"F5, cmd+", std::nullopt},
             {"\u2318", std::nullopt},
             {"ctrl+shift+", std::nullopt},
         }) {
        EXPECT_EQ(describe(ShortcutListText::parse(c.typed)), describe(c.stored)) << "typed: " << c.typed;
    }
}

TEST(ShortcutListTextTest, FormatsInTheLinuxNotationAndReadsItsOwnTextBack) {
    const Mods ctrl = Mods::command();
    // Includes the comma key, which has to be written as "Comma" because a bare comma separates
    // shortcuts.
    const std::vector<KeyShortcut> shortcuts = {shortcut("m", ctrl), shortcut("F5"), shortcut(",", ctrl),
                                                shortcut("Return", Mods::shift()),
                                                shortcut("n", Mods::command() | Mods::shift() | Mods::control())};
    const std::string text = ShortcutListText::format(shortcuts);
    // The command modifier is written as Ctrl and the control modifier as Meta. Modifiers come out
    // in the order Ctrl, Shift, Meta, and letters in upper case although they are stored in lower
    // case.
    EXPECT_EQ(text, "Ctrl+M, F5, Ctrl+Comma, Shift+Return, Ctrl+Shift+Meta+N");
    EXPECT_EQ(describe(ShortcutListText::parse(text)), describe(shortcuts)) << text;
    EXPECT_EQ(ShortcutListText::format({}), "");

    // Every default binding survives the round trip, the Settings command's Ctrl+, included.
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    AppSettings settings(defaults);
    for (CommandID command : allCommands()) {
        const auto effective = settings.shortcuts(command);
        EXPECT_EQ(describe(ShortcutListText::parse(ShortcutListText::format(effective))), describe(effective))
            << rawValue(command);
    }
}

TEST(ShortcutListTextTest, FiltersTitlesCaseInsensitively) {
    EXPECT_EQ(ShortcutListText::filteredCommands("").size(), allCommands().size());
    const auto copies = ShortcutListText::filteredCommands("COPY");
    // Stops the test on an empty result, since the loop below would otherwise pass without
    // checking anything.
    ASSERT_FALSE(copies.empty());
    for (CommandID command : copies) EXPECT_NE(lowercased(title(command)).find("copy"), std::string::npos);
    EXPECT_TRUE(std::find(copies.begin(), copies.end(), CommandID::copy) != copies.end());
    EXPECT_TRUE(ShortcutListText::filteredCommands("no title has this").empty());
}

TEST(ShortcutListTextTest, ConflictLineListsDoubleBindingsSortedByCodePoint) {
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    AppSettings settings(defaults);
    EXPECT_FALSE(ShortcutListText::conflictLine(settings)) << "the defaults have no conflicts";

    KeyBindings bindings;
    bindings["view"] = {shortcut("F5")};  // copy has F5 by default
    settings.setKeyBindings(bindings);
    // Setting only "view" leaves the other commands on their defaults, so its F5 meets the one of
    // "copy".
    EXPECT_EQ(ShortcutListText::conflictLine(settings), "Conflicting shortcuts: F5");

    bindings.clear();
    bindings["copy"] = {shortcut("F5"), shortcut("F5")};  // one command listing a shortcut twice
    bindings["help"] = {shortcut("z", Mods::command()), shortcut("a")};
    bindings["edit"] = {shortcut("a"), shortcut("z", Mods::command())};
    settings.setKeyBindings(bindings);
    // "help" and "edit" share a and Ctrl+Z, and "copy" clashes with itself on F5. The formatted
    // texts are sorted, and their first letters A, C and F decide. The order in which "help" lists
    // its keys plays no part.
    EXPECT_EQ(ShortcutListText::conflictLine(settings), "Conflicting shortcuts: A, Ctrl+Z, F5");

    // Empty bindings bring the defaults back, and those have no conflicts.
    settings.setKeyBindings({});
    EXPECT_FALSE(ShortcutListText::conflictLine(settings));
}
