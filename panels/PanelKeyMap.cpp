/*
 * Turns one key press and a snapshot of the panel's state into a single decision, and changes
 * nothing itself. The tests run in a fixed order and the first that applies returns, so the rename
 * key, the cursor keys, Escape and an active quick search win over the shortcut table, and the
 * shortcut table wins over typed text. A press that no test claims comes back with the default
 * action, none.
 */
#include "panels/PanelKeyMap.h"

#include <algorithm>

#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

using Modifiers = KeyShortcut::Modifiers;

// How far a cursor key moves; none for other keys.
std::optional<int> cursorMovement(const std::string& key, int page, int rows) {
    if (key == "Up") return -1;
    if (key == "Down") return 1;
    if (key == "PageUp") return -page;
    if (key == "PageDown") return page;
    // Home and End ask for the whole list's length and rely on decide() to clamp: with 10 rows and
    // the cursor on row 4, End gives 14, which becomes row 9.
    if (key == "Home") return -rows;
    if (key == "End") return rows;
    return std::nullopt;
}

std::optional<CommandID> shortcutCommand(const KeyShortcut& shortcut, const AppSettings& settings) {
    // When two commands share a shortcut, the one that comes first in allCommands() wins.
    for (CommandID command : allCommands())
        for (const KeyShortcut& candidate : settings.shortcuts(command))
            if (candidate == shortcut) return command;
    return std::nullopt;
}

}  // namespace

int PanelKeyMap::pageStep(double visibleHeight, double rowHeight) {
    const double height = rowHeight < 1 ? 1 : rowHeight;
    const double rows = visibleHeight / height;
    // The cap comes before the cast, since converting a double too large for int is undefined. A
    // height of 400 with rows of 20 gives 20 whole rows and a step of 19.
    const int whole = rows > 1e6 ? 1000000 : static_cast<int>(rows);
    return std::max(1, whole - 1);
}

PanelKeyMap::Decision PanelKeyMap::decide(const KeyPress& press, const PanelState& state, const AppSettings* settings) {
    Decision decision;
    const std::optional<KeyShortcut> shortcut = KeyShortcut::fromEvent(press.event);
    if (!shortcut) return decision;
    const std::string& key = shortcut->key;
    const Modifiers modifiers = shortcut->modifiers;

    if (key == "F2" && modifiers == Modifiers::shift()) {
        decision.action = Action::renameWholeName;
        return decision;
    }

    const int rows = state.rowCount;
    if (auto movement = cursorMovement(key, pageStep(press.visibleHeight, press.rowHeight), rows);
        movement && (modifiers.isEmpty() || modifiers == Modifiers::shift())) {
        const int start = state.cursorRow < 0 ? 0 : state.cursorRow;
        // The min has to be applied before the max: in an empty list rows - 1 is -1, and the outer
        // max lifts that to 0.
        const int target = std::max(0, std::min(start + *movement, rows - 1));
        decision.action = Action::moveCursor;
        decision.row = target;
        if (modifiers == Modifiers::shift() && rows > 0) {
            // Up and Down flip the row left; the other keys every row from the start to the target.
            const bool single = key == "Up" || key == "Down";
            decision.marking =
                single ? std::pair{start, start} : std::pair{std::min(start, target), std::max(start, target)};
        }
        return decision;
    }

    // A plain Escape returns here even when there is nothing to close, so it never reaches the
    // shortcut table. With both a quick search and a filter on, the search ends first and the
    // filter needs another press.
    if (key == "Escape" && modifiers.isEmpty()) {
        if (state.quickSearchTyped) {
            decision.action = Action::endQuickSearch;
        } else if (state.filterSet) {
            decision.action = Action::closeFilter;
        }
        return decision;
    }

    if (key == "Backspace" && modifiers.isEmpty() && state.quickSearchTyped) {
        decision.action = Action::eraseQuickSearch;
        return decision;
    }

    if (settings) {
        if (auto command = shortcutCommand(*shortcut, *settings)) {
            decision.action = Action::command;
            decision.command = *command;
            return decision;
        }
    }

    // Linux keyboards type with AltGr, never with Alt: an Alt key press is a command, not text.
    if (modifiers.contains(Modifiers::command()) || modifiers.contains(Modifiers::control()) ||
        modifiers.contains(Modifiers::option()))
        return decision;
    const std::string& characters = press.characters;
    // Validity is tested before the check that decodes the text. Shift is not among the modifiers
    // turned away above, so capitals count as typed text.
    if (characters.empty() || !isValidUTF8(characters) || containsControlOrFunctionKeyCharacters(characters))
        return decision;
    const bool commandLine = settings && settings->quickSearchMode() == QuickSearchMode::commandLine;
    decision.action = commandLine ? Action::commandLine : Action::quickSearch;
    decision.characters = characters;
    return decision;
}

// The range U+F700 ... U+F8FF is where key events put arrow, function and other special keys;
// characters above it (emoji, rarer CJK ideographs) are ordinary typed text.
bool containsControlOrFunctionKeyCharacters(std::string_view text) {
    for (char32_t scalar : decodeUTF8(text))
        if (isControlOrFormatCharacter(scalar) || (scalar >= 0xF700 && scalar <= 0xF8FF)) return true;
    return false;
}

}  // namespace skerro
