// The panel's key map on its own, without a panel or a listing: which action each key press means
// in each state the panel can be in, and what page keys move.
#include "panels/PanelKeyMap.h"

#include <gtest/gtest.h>

#include "settings/AppSettings.h"

namespace skerro {
namespace {

using KeyPress = PanelKeyMap::KeyPress;
using Action = PanelKeyMap::Action;
using State = PanelKeyMap::PanelState;
using Marking = std::optional<std::pair<int, int>>;

// The flags are positional: control, alt, shift, meta.
constexpr ModifierKeys none{};
constexpr ModifierKeys shift{false, false, true, false};
constexpr ModifierKeys ctrl{true, false, false, false};
constexpr ModifierKeys alt{false, true, false, false};
constexpr ModifierKeys meta{false, false, false, true};

// Rows are 20 high in a table 220 high: a page is 10 rows.
KeyPress named(KeyCode code, ModifierKeys modifiers = none) {
    KeyPress press;
    press.event.key = KeyboardKey::named(code);
    press.event.modifiers = modifiers;
    press.visibleHeight = 220;
    press.rowHeight = 20;
    return press;
}

// Starts from named() to take over the heights and modifiers, then replaces the key, because a
// function key also needs its number.
KeyPress functionKey(int number, ModifierKeys modifiers = none) {
    KeyPress press = named(KeyCode::function, modifiers);
    press.event.key = KeyboardKey::functionKey(number);
    return press;
}

// The key itself carries no character here; the text goes into the event and into the characters
// of the press alike, so the two never disagree in these tests.
KeyPress typed(const std::string& text, ModifierKeys modifiers = none) {
    KeyPress press = named(KeyCode::character, modifiers);
    press.event.key = KeyboardKey::characterKey({});
    press.event.text = text;
    press.characters = text;
    return press;
}

// The settings are one object shared by all tests, so each test starts from empty user bindings,
// which leave the default shortcuts in force, and from letter search. A mode left over from the
// command line test would change what a typed letter means in the others.
class PanelKeyMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSettings::shared().setKeyBindings({});
        AppSettings::shared().setQuickSearchMode(QuickSearchMode::letters);
    }
    void TearDown() override { AppSettings::shared().setQuickSearchMode(QuickSearchMode::letters); }
};

// Action::none means that the panel does not claim the key and the table gets it. Movement keys
// are claimed plain or with Shift; with Ctrl the same key is looked up as a shortcut instead.
TEST_F(PanelKeyMapTest, EachKeyMeansOneActionInTheStateThePanelIsIn) {
    // A state is the number of rows, the cursor row, whether a quick search runs and whether a
    // filter is open. With 23 rows the last row is 22, and a cursor of -1 means there is none.
    const State rows23{23, 3, false, false};
    const State searching{23, 3, true, false};
    const State filtered{23, 3, false, true};
    const State searchingAndFiltered{23, 3, true, true};
    const State empty{0, -1, false, false};
    const State noCursor{23, -1, false, false};
    // The row and the marking are compared for cursor movements only; for other actions their
    // defaults here are not looked at.
    struct Case {
        const char* what;
        KeyPress press;
        State state;
        Action action;
        int row = -1;
        Marking marking = std::nullopt;
    };
    // A page is 10 rows, so PageDown goes from 3 to 13, from 20 it would reach 30 and stops at 22,
    // and PageUp from 5 stops at 0. The marking is an inclusive range with the lower row first. A
    // single step flips just the row it leaves, {3, 3} on the way from 3 to 4, while page and Home
    // jumps flip the target as well, {3, 13} or {0, 2}. Without a cursor Down counts from row 0
    // and lands on 1.
    const std::vector<Case> cases = {
        {"Down", named(KeyCode::down), rows23, Action::moveCursor, 4},
        {"Up at the top stays", named(KeyCode::up), {23, 0, false, false}, Action::moveCursor, 0},
        {"PageDown moves a page", named(KeyCode::pageDown), rows23, Action::moveCursor, 13},
        {"PageDown near the end stops at the last row", named(KeyCode::pageDown), {23, 20}, Action::moveCursor, 22},
        {"PageUp stops at the first row", named(KeyCode::pageUp), {23, 5}, Action::moveCursor, 0},
        {"Home", named(KeyCode::home), {23, 10}, Action::moveCursor, 0},
        {"End", named(KeyCode::end), {23, 2}, Action::moveCursor, 22},
        {"Down without a cursor starts at the top", named(KeyCode::down), noCursor, Action::moveCursor, 1},
        {"Shift+Down flips the row left", named(KeyCode::down, shift), rows23, Action::moveCursor, 4, {{3, 3}}},
        {"Shift+Up flips the row left", named(KeyCode::up, shift), {23, 6}, Action::moveCursor, 5, {{6, 6}}},
        {"Shift+PageDown flips start to target",
         named(KeyCode::pageDown, shift),
         rows23,
         Action::moveCursor,
         13,
         {{3, 13}}},
        {"Shift+Home flips target to start", named(KeyCode::home, shift), {23, 2}, Action::moveCursor, 0, {{0, 2}}},
        {"cursor keys in an empty list move nowhere and flip nothing", named(KeyCode::end, shift), empty,
         Action::moveCursor, 0},
        {"Shift+F2 renames the whole name", functionKey(2, shift), rows23, Action::renameWholeName},
        {"Escape ends a quick search first", named(KeyCode::escape), searchingAndFiltered, Action::endQuickSearch},
        {"Escape then closes the filter", named(KeyCode::escape), filtered, Action::closeFilter},
        {"Escape with neither goes to the table", named(KeyCode::escape), rows23, Action::none},
        {"Backspace while searching erases", named(KeyCode::backspace), searching, Action::eraseQuickSearch},
        {"Backspace otherwise is its shortcut", named(KeyCode::backspace), rows23, Action::command},
        {"Ctrl+Down is a shortcut, not a movement", named(KeyCode::down, ctrl), rows23, Action::command},
        {"Return is a shortcut", named(KeyCode::returnKey), rows23, Action::command},
        {"a letter searches", typed("r"), rows23, Action::quickSearch},
        {"Shift+letter searches", typed("R", shift), rows23, Action::quickSearch},
        {"Left goes to the table", named(KeyCode::left), rows23, Action::none},
        {"Ctrl+letter without a shortcut goes to the table", typed("j", ctrl), rows23, Action::none},
        {"Alt+letter is never typed text", typed("j", alt), rows23, Action::none},
        {"a control character is never typed text", typed("\x07"), rows23, Action::none},
        {"a special-key character is never typed text", typed("\xEF\x9C\x80"), rows23, Action::none},
        {"invalid UTF-8 is never typed text", typed("\xFF"), rows23, Action::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // decide() gets all it needs as arguments and returns its answer, so the cases are
        // independent and could run in any order.
        const PanelKeyMap::Decision decision = PanelKeyMap::decide(c.press, c.state, &AppSettings::shared());
        EXPECT_EQ(decision.action, c.action);
        if (c.action == Action::moveCursor) {
            EXPECT_EQ(decision.row, c.row);
            EXPECT_EQ(decision.marking, c.marking);
        }
    }
}

// The first part looks up the defaults, which apply because SetUp left the user's bindings empty.
// The second binds one shortcut to two commands, and the last calls decide() without settings.
TEST_F(PanelKeyMapTest, ShortcutsNameTheirCommandAndTheUsersBindingsReplaceTheDefaults) {
    const State state{5, 1, false, false};
    struct Case {
        KeyPress press;
        CommandID command;
    };
    for (const Case& c : std::initializer_list<Case>{
             {named(KeyCode::returnKey), CommandID::openItem},
             {named(KeyCode::backspace), CommandID::parentDirectory},
             {named(KeyCode::tab), CommandID::switchPanel},
             {named(KeyCode::forwardDelete), CommandID::delete_},
             {named(KeyCode::space), CommandID::toggleMark},
             {typed("s", meta), CommandID::quickFilter},
             {typed("t", ctrl), CommandID::newTab},
             {named(KeyCode::left, alt), CommandID::back},
             {functionKey(1), CommandID::help},
         }) {
        const PanelKeyMap::Decision decision = PanelKeyMap::decide(c.press, state, &AppSettings::shared());
        EXPECT_EQ(decision.action, Action::command) << rawValue(c.command);
        EXPECT_EQ(decision.command, c.command) << rawValue(c.command);
    }

    // The first command in declaration order wins a shortcut bound twice.
    AppSettings::shared().setKeyBindings({{"openItem", {KeyShortcut{"o", KeyShortcut::Modifiers::command()}}},
                                          {"help", {KeyShortcut{"o", KeyShortcut::Modifiers::command()}}}});
    // The new binding of openItem takes the place of its default instead of adding to it.
    EXPECT_EQ(PanelKeyMap::decide(named(KeyCode::returnKey), state, &AppSettings::shared()).action, Action::none)
        << "Return is no longer bound";
    // A shortcut stored with the command modifier is matched by a press with Ctrl. The answer is
    // help although openItem stands first in the bindings set above, so the order in which they
    // are given does not decide.
    const PanelKeyMap::Decision bound = PanelKeyMap::decide(typed("o", ctrl), state, &AppSettings::shared());
    EXPECT_EQ(bound.action, Action::command);
    EXPECT_EQ(bound.command, CommandID::help);

    // Without settings no shortcut applies: Return goes to the table, a letter still searches.
    EXPECT_EQ(PanelKeyMap::decide(named(KeyCode::returnKey), state, nullptr).action, Action::none);
    EXPECT_EQ(PanelKeyMap::decide(typed("x"), state, nullptr).action, Action::quickSearch);
}

// The same kind of press that starts a quick search in the letters mode is sent to the command
// line here. The decision carries the text along, and a letter of more than one byte has to arrive
// whole.
TEST_F(PanelKeyMapTest, TypedTextGoesToTheCommandLineInThatMode) {
    AppSettings::shared().setQuickSearchMode(QuickSearchMode::commandLine);
    const PanelKeyMap::Decision decision =
        PanelKeyMap::decide(typed("é"), State{5, 1, false, false}, &AppSettings::shared());
    EXPECT_EQ(decision.action, Action::commandLine);
    EXPECT_EQ(decision.characters, "é");
}

// 220 / 20 gives 11 rows and a step of 10; 219 / 20 holds only 10 whole rows and gives 9. One row
// or none would give 0 or less and is raised to 1, or the page keys would not move. Row heights
// below 1 count as 1, which avoids dividing by zero: 100 / 0.5 gives 99, not 199. The huge height
// shows the upper limit, 999,999.
TEST_F(PanelKeyMapTest, APageIsTheVisibleRowsLessOneAndAtLeastOne) {
    struct Case {
        double visible;
        double row;
        int step;
    };
    for (const Case& c : std::initializer_list<Case>{
             {220, 20, 10}, {219, 20, 9}, {20, 20, 1}, {0, 20, 1}, {100, 0, 99}, {100, 0.5, 99}, {1e12, 1, 999999}}) {
        EXPECT_EQ(PanelKeyMap::pageStep(c.visible, c.row), c.step) << c.visible << " / " << c.row;
    }
}

}  // namespace
}  // namespace skerro
