#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/CommandID.h"
#include "settings/KeyShortcut.h"

namespace skerro {

class AppSettings;

// What a key press in a file table means for its panel: the panel's own keys (cursor keys, Shift+F2,
// Escape and Backspace while a quick search or filter is on), then the shortcut table (a command),
// then typed text (the quick search or the command line). It decides from the key and the little the
// panel says about itself, and changes nothing; the panel then does what it says.
class PanelKeyMap {
public:
    // A key press in the file table in neutral form: the key and modifiers, the characters it types
    // (the toolkit's text of the event), and the table's visible height and row height.
    struct KeyPress {
        KeyShortcut::KeyEvent event;
        std::string characters;
        double visibleHeight = 0;
        double rowHeight = 1;
    };

    // What the panel shows when the key arrives.
    struct PanelState {
        int rowCount = 0;
        int cursorRow = -1;  // -1: none
        bool quickSearchTyped = false;
        bool filterSet = false;
    };

    enum class Action {
        none,              // not the panel's key: the table applies its own handling
        renameWholeName,   // Shift+F2: the in-place rename with the whole name selected
        moveCursor,        // to `row`; with Shift the marks of rows `markFirst` ... `markLast` flip
        endQuickSearch,    // Escape while a quick search is typed
        closeFilter,       // Escape while the quick filter is set
        eraseQuickSearch,  // Backspace while a quick search is typed: its last character goes
        command,           // `command` from the shortcut table
        quickSearch,       // `characters` extend the quick search
        commandLine,       // `characters` go to the command line
    };

    struct Decision {
        Action action = Action::none;
        int row = -1;
        std::optional<std::pair<int, int>> marking;  // first and last row whose marks flip
        CommandID command = CommandID::openItem;
        std::string characters;
    };

    // The shortcut table and the quick-search mode come from `settings`; none: no shortcut applies
    // and typed text is a quick search.
    static Decision decide(const KeyPress& press, const PanelState& state, const AppSettings* settings);

    // Rows a page key moves: the visible height over the row height (at least 1), less one, at least 1.
    static int pageStep(double visibleHeight, double rowHeight);
};

// Whether typed text holds a control or format character or a character of the range that key
// events use for arrow, function and other special keys (U+F700 and up): such a key press is never
// quick-search or command-line input.
bool containsControlOrFunctionKeyCharacters(std::string_view text);

}  // namespace skerro
