#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "settings/CommandID.h"

namespace skerro {

// The keys a toolkit reports, in neutral form; the UI maps its own key codes to these and back.
enum class KeyCode {
    character,  // a key that types a character
    function,   // F1 to F35
    returnKey,
    enter,  // the keypad's Enter
    tab,
    space,
    backspace,      // deletes backwards
    forwardDelete,  // the key named "Delete"
    escape,
    up,
    down,
    left,
    right,
    home,
    end,
    pageUp,
    pageDown,
    insert,
    help,
};

// One key without modifiers.
struct KeyboardKey {
    KeyCode code = KeyCode::character;
    int functionNumber = 0;  // 1 to 35 when code is function
    std::string character;   // when code is character: the character as UTF-8

    static KeyboardKey named(KeyCode code) { return {code, 0, {}}; }
    static KeyboardKey functionKey(int number) { return {KeyCode::function, number, {}}; }
    static KeyboardKey characterKey(std::string character) { return {KeyCode::character, 0, std::move(character)}; }
    friend bool operator==(const KeyboardKey&, const KeyboardKey&) = default;
};

// The physical modifier keys of a Linux keyboard. They map to the stored modifier bits as Qt maps
// them for programs that come from macOS: Ctrl is command, Alt is option, Meta (Super) is control.
struct ModifierKeys {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    friend bool operator==(const ModifierKeys&, const ModifierKeys&) = default;
};

// A key name plus a set of modifiers, as stored in the key bindings and shown in menus.
struct KeyShortcut {
    // A bit set; the bit values are stored on disk.
    struct Modifiers {
        std::int64_t rawValue = 0;

        static constexpr Modifiers none() { return {0}; }
        static constexpr Modifiers command() { return {1}; }
        static constexpr Modifiers control() { return {2}; }
        static constexpr Modifiers option() { return {4}; }
        static constexpr Modifiers shift() { return {8}; }

        constexpr bool contains(Modifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr Modifiers operator|(Modifiers other) const { return {rawValue | other.rawValue}; }
        constexpr Modifiers& operator|=(Modifiers other) {
            rawValue |= other.rawValue;
            return *this;
        }
        friend constexpr bool operator==(Modifiers, Modifiers) = default;

        static Modifiers fromKeys(const ModifierKeys& keys);
        ModifierKeys keys() const;
    };

    // A key event in neutral form, built by the UI from its toolkit's event.
    struct KeyEvent {
        KeyboardKey key;  // a named key, or KeyCode::character with `text` below
        // For character keys: what the key types with no modifier applied at all ("1" for Shift+1),
        // and, as a fallback when that is empty, what it types ignoring the modifiers but Shift.
        std::string unmodifiedText;
        std::string text;
        ModifierKeys modifiers;
        bool keypad = false;  // the key is on the numeric keypad
    };

    // What a menu item needs to show a shortcut as its key equivalent.
    struct KeyEquivalent {
        KeyboardKey key;
        Modifiers modifiers;
        friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
    };

    // A single lower-case character, or a key name: "F1" to "F35", "Return", "Enter", "Tab", "Space",
    // "Backspace", "Delete", "Escape", "Up", "Down", "Left", "Right", "Home", "End", "PageUp",
    // "PageDown", "Insert", "Help", "Num+", "Num-", "Num*", "Num/".
    std::string key;
    Modifiers modifiers;

    // The text shown in menus and the settings window, in the Linux notation: "Ctrl+Shift+D" (modifiers
    // in the order Ctrl, Alt, Shift, Meta; a one-character key upper-cased; "Space" localized).
    std::string displayText() const;

    // The text tool tips show for the shortcut: the menus' own key text in the user's language
    // ("Strg+Umschalt+." in German), which the window layer installs with setMenuTextFormatter;
    // displayText() until it does or where it gives nothing.
    std::string menuText() const;
    // Main thread, at start; an empty function removes the formatter.
    static void setMenuTextFormatter(std::function<std::string(const KeyShortcut&)> formatter);

    // A shortcut from text typed by the user, or nothing. Leading modifiers may be glyphs (⌃ ⌥ ⇧ ⌘) or
    // words followed by "+" in any letter case: "ctrl", "control" (the Ctrl key), "alt", "opt", "option",
    // "shift", "cmd", "command", "meta", "super". A remaining single character is lower-cased; a longer
    // remainder is kept as written.
    static std::optional<KeyShortcut> fromText(std::string_view text);

    // A shortcut from a key press, or nothing when the key types nothing.
    static std::optional<KeyShortcut> fromEvent(const KeyEvent& event);

    // The menu key equivalent, or nothing for keys a menu cannot show (keypad keys, F36, long names).
    std::optional<KeyEquivalent> keyEquivalent() const;

    friend bool operator==(const KeyShortcut&, const KeyShortcut&) = default;
};

// The key name of a named key ("PageUp", "F12"), or nothing for a character key or a function
// number outside 1 to 35.
std::optional<std::string> keyName(const KeyboardKey& key);

// The built-in shortcuts of the commands; the first of a list is the one menus show.
const std::map<CommandID, std::vector<KeyShortcut>>& defaultKeyBindings();

void to_json(nlohmann::json& json, const KeyShortcut& shortcut);
void to_json(nlohmann::ordered_json& json, const KeyShortcut& shortcut);
// Requires "key" (a string) and "modifiers" (an integer); throws nlohmann::json::exception otherwise.
void from_json(const nlohmann::json& json, KeyShortcut& shortcut);

}  // namespace skerro

template <>
struct std::hash<skerro::KeyShortcut> {
    std::size_t operator()(const skerro::KeyShortcut& shortcut) const noexcept {
        return std::hash<std::string>()(shortcut.key) * 31 + std::hash<std::int64_t>()(shortcut.modifiers.rawValue);
    }
};
