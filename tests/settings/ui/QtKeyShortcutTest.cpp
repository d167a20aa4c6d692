/*
 * Tests the translation between Qt key events, KeyShortcut values and QKeySequence in both
 * directions. Events come partly from hand-made QKeyEvent objects and partly from QTest clicks on
 * a real widget. Results are compared as short strings of key and modifier bits, so a failed check
 * prints something readable.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "settings/KeyShortcut.h"
#include "settings/ui/QtKeyShortcut.h"

using namespace skerro;

namespace {

// Joins the key and the sum of its modifier bits: Ctrl+Shift+D gives "d/9", from 1 + 8. A missing
// shortcut becomes "none", which has no slash and so can't be mixed up with a real one.
std::string describe(const std::optional<KeyShortcut>& shortcut) {
    if (!shortcut) return "none";
    return shortcut->key + "/" + std::to_string(shortcut->modifiers.rawValue);
}

std::optional<KeyShortcut> fromKey(int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return shortcutFromKeyEvent(event);
}

// Records the shortcut of every key press it gets.
class KeyRecorder : public QWidget {
public:
    std::vector<std::string> seen;

protected:
    // Only presses are recorded, not releases, and the event is not handed to the base class.
    void keyPressEvent(QKeyEvent* event) override { seen.push_back(describe(shortcutFromKeyEvent(*event))); }
};

}  // namespace

TEST(QtKeyShortcutTest, KeyEventsBecomeShortcuts) {
    // Modifier bits: command 1 (Ctrl), control 2 (Meta), option 4 (Alt), shift 8.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        const char* expected;
    };
    // Some rules in the table: letters come out in lower case, with Shift kept as a bit. The
    // keypad flag adds no bit; it turns operators into "Num" keys but leaves digits as they are.
    // Backtab becomes Tab and keeps its Shift. A key that is only a modifier, or an unknown one
    // whose text is a control character, gives no shortcut.
    for (const Case& c : std::initializer_list<Case>{
             {Qt::Key_F5, Qt::NoModifier, "", "F5/0"},
             {Qt::Key_F35, Qt::NoModifier, "", "F35/0"},
             {Qt::Key_F4, Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier, "", "F4/11"},
             {Qt::Key_A, Qt::ControlModifier, "\x01", "a/1"},  // the event's text is a control character
             {Qt::Key_D, Qt::ShiftModifier | Qt::ControlModifier, "D", "d/9"},
             {Qt::Key_Comma, Qt::ControlModifier, ",", ",/1"},
             {Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier, "", "Backspace/5"},
             {Qt::Key_Delete, Qt::NoModifier, "", "Delete/0"},
             {Qt::Key_Return, Qt::NoModifier, "\r", "Return/0"},
             {Qt::Key_Enter, Qt::KeypadModifier, "\r", "Enter/0"},
             {Qt::Key_Backtab, Qt::ShiftModifier, "", "Tab/8"},
             {Qt::Key_Space, Qt::NoModifier, " ", "Space/0"},
             {Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape/0"},
             {Qt::Key_PageDown, Qt::NoModifier, "", "PageDown/0"},
             {Qt::Key_Insert, Qt::NoModifier, "", "Insert/0"},
             {Qt::Key_Help, Qt::NoModifier, "", "Help/0"},
             {Qt::Key_Plus, Qt::KeypadModifier, "+", "Num+/0"},
             {Qt::Key_Asterisk, Qt::KeypadModifier | Qt::ControlModifier, "*", "Num*/1"},
             {Qt::Key_Slash, Qt::KeypadModifier, "/", "Num//0"},
             {Qt::Key_Minus, Qt::NoModifier, "-", "-/0"},  // the main keyboard's minus
             {Qt::Key_7, Qt::KeypadModifier, "7", "7/0"},
             {Qt::Key_Eacute, Qt::NoModifier, "é", "é/0"},
             {Qt::Key_unknown, Qt::NoModifier, "ñ", "ñ/0"},  // composed input: only the text knows
             {Qt::Key_Shift, Qt::ShiftModifier, "", "none"},
             {Qt::Key_Control, Qt::ControlModifier, "", "none"},
             {Qt::Key_MediaPlay, Qt::NoModifier, "", "none"},
             {Qt::Key_unknown, Qt::NoModifier, "\x01", "none"},
         }) {
        EXPECT_EQ(describe(fromKey(c.key, c.modifiers, QString::fromUtf8(c.text))), c.expected)
            << "Qt key 0x" << std::hex << c.key << " modifiers 0x" << c.modifiers.toInt();
    }
}

TEST(QtKeyShortcutTest, EveryDefaultShortcutRoundTripsThroughAKeySequence) {
    for (const auto& [command, shortcuts] : defaultKeyBindings()) {
        for (const KeyShortcut& shortcut : shortcuts) {
            // The way back passes no text to the event, so each default shortcut must be
            // recognisable from its key code and modifiers alone.
            QKeySequence sequence = keySequence(shortcut);
            // Exactly one key combination is needed, since the next line reads only the first.
            ASSERT_EQ(sequence.count(), 1) << shortcut.displayText();
            QKeyCombination combination = sequence[0];
            EXPECT_EQ(describe(fromKey(combination.key(), combination.keyboardModifiers())), describe(shortcut))
                << shortcut.displayText() << " as " << sequence.toString().toStdString();
        }
    }
}

TEST(QtKeyShortcutTest, KeySequencesOfSpecialKeys) {
    const auto modifiersOf = [](const QKeySequence& sequence) { return sequence[0].keyboardModifiers(); };
    QKeySequence plus = keySequence({"Num+", KeyShortcut::Modifiers::command()});
    EXPECT_EQ(plus[0].key(), Qt::Key_Plus);
    EXPECT_EQ(modifiersOf(plus), Qt::KeypadModifier | Qt::ControlModifier) << "only the keypad's plus triggers it";
    QKeySequence option = keySequence({"F2", KeyShortcut::Modifiers::option() | KeyShortcut::Modifiers::control()});
    EXPECT_EQ(option[0].key(), Qt::Key_F2);
    // Option stands for Alt and control for Meta; Qt's ControlModifier belongs to command, as in
    // the keypad case above.
    EXPECT_EQ(modifiersOf(option), Qt::AltModifier | Qt::MetaModifier);
    EXPECT_EQ(keySequence({"F35", {}})[0].key(), Qt::Key_F35);
    EXPECT_EQ(keySequence({"ü", {}})[0].key(), Qt::Key_Udiaeresis);
    // F35 is the last function key Qt knows. Names without a Qt key give an empty sequence instead
    // of a wrong key.
    EXPECT_TRUE(keySequence({"F36", {}}).isEmpty());
    EXPECT_TRUE(keySequence({"Whatever", {}}).isEmpty());
    EXPECT_TRUE(keySequence({"", {}}).isEmpty());
}

TEST(QtKeyShortcutTest, KeysTypedIntoAWidgetAreRecognised) {
    KeyRecorder recorder;
    recorder.show();
    QTest::keyClick(&recorder, Qt::Key_F5);
    // Adds three entries: "none" for Shift, "none" for Control, then "n/9".
    QTest::keyClick(&recorder, Qt::Key_N, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(&recorder, Qt::Key_Plus, Qt::KeypadModifier);
    // Adds two entries, as Shift is pressed once as the modifier and once as the key itself. With
    // one for F5, three for N and one for the keypad plus, that makes seven.
    QTest::keyClick(&recorder, Qt::Key_Shift, Qt::ShiftModifier);
    // QTest presses the modifier keys first; alone they are no shortcut.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"F5/0", "none", "none", "n/9", "Num+/0", "none", "none"}));
}
