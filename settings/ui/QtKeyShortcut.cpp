/*
 * Translates between Qt's keys and the neutral keys of KeyShortcut. keyEvent() tries the function
 * keys, then the table of named keys, and takes what is left as a character;
 * shortcutFromKeyEvent() passes its result on to KeyShortcut::fromEvent. keySequence() goes the
 * other way with the same table, and the menu texts are made from its sequences.
 */
#include "settings/ui/QtKeyShortcut.h"

#include <QKeyEvent>
#include <QString>

#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// A row of the table below. A search by code takes the first match, so Key_Tab has to stay above
// Key_Backtab for Tab to be written as Key_Tab.
struct QtNamedKey {
    Qt::Key qtKey;
    KeyCode code;
};

// Named keys both ways; Backtab (Shift+Tab as X11 reports it) is read as Tab but never written.
constexpr QtNamedKey qtNamedKeys[] = {
    {Qt::Key_Return, KeyCode::returnKey},
    {Qt::Key_Enter, KeyCode::enter},
    {Qt::Key_Tab, KeyCode::tab},
    {Qt::Key_Backtab, KeyCode::tab},
    {Qt::Key_Space, KeyCode::space},
    {Qt::Key_Backspace, KeyCode::backspace},
    {Qt::Key_Delete, KeyCode::forwardDelete},
    {Qt::Key_Escape, KeyCode::escape},
    {Qt::Key_Up, KeyCode::up},
    {Qt::Key_Down, KeyCode::down},
    {Qt::Key_Left, KeyCode::left},
    {Qt::Key_Right, KeyCode::right},
    {Qt::Key_Home, KeyCode::home},
    {Qt::Key_End, KeyCode::end},
    {Qt::Key_PageUp, KeyCode::pageUp},
    {Qt::Key_PageDown, KeyCode::pageDown},
    {Qt::Key_Insert, KeyCode::insert},
    {Qt::Key_Help, KeyCode::help},
};

constexpr int functionKeyCount = 35;  // Qt::Key_F1 to Qt::Key_F35 are consecutive

struct KeypadOperator {
    const char* name;
    Qt::Key qtKey;
};

// Matched by the shortcut's key text and not through the named keys: Qt gives these operators the
// same key codes as on the main keyboard and tells them apart by the keypad modifier.
constexpr KeypadOperator keypadOperators[] = {
    {"Num+", Qt::Key_Plus}, {"Num-", Qt::Key_Minus}, {"Num*", Qt::Key_Asterisk}, {"Num/", Qt::Key_Slash}};

// Qt key codes below this value are Unicode code points (upper case for letters).
constexpr int firstSpecialKey = 0x01000000;

bool isPrintable(const QString& text) {
    if (text.isEmpty()) return false;
    // One control character refuses the whole text, so the character U+0001 that Ctrl+A can carry
    // never counts as a key.
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

Qt::KeyboardModifiers qtModifiers(KeyShortcut::Modifiers modifiers) {
    ModifierKeys keys = modifiers.keys();
    Qt::KeyboardModifiers result;
    if (keys.ctrl) result |= Qt::ControlModifier;
    if (keys.alt) result |= Qt::AltModifier;
    if (keys.shift) result |= Qt::ShiftModifier;
    if (keys.meta) result |= Qt::MetaModifier;
    return result;
}

}  // namespace

KeyShortcut::KeyEvent keyEvent(const QKeyEvent& event) {
    KeyShortcut::KeyEvent result;
    Qt::KeyboardModifiers modifiers = event.modifiers();
    result.modifiers = {modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::AltModifier),
                        modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::MetaModifier)};
    result.keypad = modifiers.testFlag(Qt::KeypadModifier);

    const int key = event.key();
    if (key >= Qt::Key_F1 && key < Qt::Key_F1 + functionKeyCount) {
        // Function keys are numbered from 1: Key_F5 is Key_F1 + 4, which gives 5.
        result.key = KeyboardKey::functionKey(key - Qt::Key_F1 + 1);
        return result;
    }
    for (const QtNamedKey& named : qtNamedKeys) {
        if (named.qtKey == key) {
            result.key = KeyboardKey::named(named.code);
            return result;
        }
    }
    // The text stays empty for special keys missing from the table, such as Key_Shift: they fit
    // neither branch below.
    result.key = KeyboardKey::characterKey({});
    if (key > 0 && key < firstSpecialKey) {
        // The key cap's character; the event's text holds a control character under Ctrl.
        const char32_t codePoint = static_cast<char32_t>(key);
        result.text = QString::fromUcs4(&codePoint, 1).toStdString();
    } else if (key == Qt::Key_unknown || key == 0) {
        // Composed and dead-key input: only the text knows the character.
        if (isPrintable(event.text())) result.text = event.text().toStdString();
    }
    return result;
}

std::optional<KeyShortcut> shortcutFromKeyEvent(const QKeyEvent& event) {
    return KeyShortcut::fromEvent(keyEvent(event));
}

QKeySequence keySequence(const KeyShortcut& shortcut) {
    const Qt::KeyboardModifiers modifiers = qtModifiers(shortcut.modifiers);
    const std::string& key = shortcut.key;
    // Tried before the general path, because this is where the keypad modifier is added;
    // qtModifiers() does not supply it.
    for (const KeypadOperator& keypad : keypadOperators)
        if (key == keypad.name) return QKeySequence(QKeyCombination(modifiers | Qt::KeypadModifier, keypad.qtKey));

    if (auto equivalent = shortcut.keyEquivalent()) {
        const KeyboardKey& keyboardKey = equivalent->key;
        // The reverse of keyEvent(): function number 5 gives Key_F1 + 4, which is Key_F5.
        if (keyboardKey.code == KeyCode::function)
            return QKeySequence(QKeyCombination(modifiers, Qt::Key(Qt::Key_F1 + keyboardKey.functionNumber - 1)));
        if (keyboardKey.code != KeyCode::character) {
            for (const QtNamedKey& named : qtNamedKeys)
                if (named.code == keyboardKey.code) return QKeySequence(QKeyCombination(modifiers, named.qtKey));
            return {};
        }
        // Qt names a character key by the code point of its upper-case form.
        std::u32string scalars = decodeUTF8(uppercased(keyboardKey.character));
        // Exactly one code point below the special keys can be a character key: "a" becomes "A",
        // U+0041, the value of Qt::Key_A. An empty text or several code points give an empty
        // sequence.
        if (scalars.size() != 1 || scalars.front() >= static_cast<char32_t>(firstSpecialKey)) return {};
        return QKeySequence(QKeyCombination(modifiers, Qt::Key(scalars.front())));
    }
    return {};
}

void installMenuKeyText() {
    // The text is worked out at each call, and a shortcut that keySequence() cannot express gets
    // an empty one.
    KeyShortcut::setMenuTextFormatter([](const KeyShortcut& shortcut) {
        return keySequence(shortcut).toString(QKeySequence::NativeText).toStdString();
    });
}

}  // namespace skerro
