/*
 * Drives real hex editor windows with keys, clicks, message boxes and accessibility queries, then
 * checks the model, the file on disk and the list of open windows. The fixture opens files through
 * openHexEditor and picks the controller from that shared list. The list outlives a single test,
 * so TearDown reverts and closes whatever is left. A message box holds up the call that shows it,
 * so a test hands its answers to AlertAnswers before the action that raises the box.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <map>
#include <optional>
#include <string>

#include "hexeditor/HexEditorModel.h"
#include "hexeditor/ui/HexEditorView.h"
#include "hexeditor/ui/HexEditorViewTestAccess.h"
#include "hexeditor/ui/HexEditorWindowController.h"
#include "hexeditor/ui/HexGridView.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/ui/ApplicationResources.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

// Answers the next message boxes, in order, by pressing the button with each title, and records
// what each asked.
struct AlertAnswers {
    std::vector<QString> asked;
    // Looks for an active message box every 10 ms and gives up with a failure after 500 retries,
    // about five seconds. Each title answers one box, and the count of retries starts afresh for
    // the next. The list must not be empty, and this object must outlive the pending timer, which
    // holds a pointer to it.
    void answer(std::vector<QString> buttons, int attempts = 500) {
        QTimer::singleShot(10, [this, buttons = std::move(buttons), attempts]() mutable {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                if (attempts > 0) return answer(std::move(buttons), attempts - 1);
                ADD_FAILURE() << "no alert";
                return;
            }
            asked.push_back(box->text() + "|" + box->informativeText());
            const QString title = buttons.front();
            buttons.erase(buttons.begin());
            // The next answer is set up before the click, because this function returns with the
            // click and the next box may follow from it.
            if (!buttons.empty()) answer(std::move(buttons));
            for (QAbstractButton* button : box->buttons())
                if (button->text() == title) return button->click();
            ADD_FAILURE() << "no button " << title.toStdString();
            // Without a matching button the box is still dismissed, so that the call waiting on it
            // returns and the test ends with a failure instead of hanging.
            box->reject();
        });
    }
};

class HexEditorWindowControllerTest : public ::testing::Test {
protected:
    TempTree tree;
    int saves = 0;

    void SetUp() override { resetUi(); }
    // Walks a copy of the list, because closing a window takes its entry out of the original. The
    // copy also keeps each controller alive until the loop is done with it.
    void TearDown() override {
        // Nothing is asked when the test's windows go.
        for (auto& controller : std::vector(HexEditorWindowController::openHexEditorWindows())) {
            // A changed window would ask on closing and nobody would answer, so its edits are
            // undone until the model is clean again.
            controller->model()->setLocked(false);
            while (controller->model()->isDirty()) controller->model()->undoOrRedo(false);
            controller->window()->close();
        }
        resetUi();
    }

    // Returns the last window of the list, or null when none is open. If the call adds no window
    // while others are open, the result is an older one, so tests that expect no new window call
    // openHexEditor directly and count the list.
    std::shared_ptr<HexEditorWindowController> open(const fs::path& file) {
        openHexEditor(file, [this] { ++saves; });
        pumpEvents();
        auto& windows = HexEditorWindowController::openHexEditorWindows();
        return windows.empty() ? nullptr : windows.back();
    }
    static QWidget* grid(const HexEditorWindowController& controller) {
        return HexEditorViewTestAccess::grid(*controller.view());
    }
};

}  // namespace

// Plays one long key sequence in which each step starts from the selection and the bytes the step
// before it left behind. The file has 19 bytes, a full row of 16 and three more.
TEST_F(HexEditorWindowControllerTest, KeysOfTheGridEditMoveAndSelect) {
    auto controller = open(tree.file("data.bin", "0123456789abcdefXYZ"));
    ASSERT_TRUE(controller);
    HexEditorModel& model = *controller->model();
    QWidget* target = grid(*controller);
    target->setFocus();

    QTest::keyClick(target, Qt::Key_Delete);
    EXPECT_EQ(model.buffer()->data, "0123456789abcdefXYZ") << "Delete is swallowed while locked";
    model.setLocked(false);
    // Ranges exclude their upper end, so {0, 2} is the first byte plus the one Shift+Right added.
    QTest::keyClick(target, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(model.selection(), (HexRange{0, 2})) << "Shift+Right extends";
    // A plain arrow drops the extended selection: one row down from its start, 0 + 16, gives the
    // single byte {16, 17}.
    QTest::keyClick(target, Qt::Key_Down);
    EXPECT_EQ(model.selection(), (HexRange{16, 17}));
    QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(model.selection(), (HexRange{16, 17})) << "Alt+Left is passed on";
    QTest::keyClick(target, Qt::Key_G);
    EXPECT_EQ(model.buffer()->data, "0123456789abcdefXYZ") << "g is no hex digit";
    // The first digit only waits as a pending nibble. The second completes A1, which replaces the
    // X at offset 16, so the length stays 19.
    QTest::keyClick(target, Qt::Key_A);
    EXPECT_EQ(model.pendingNibble(), "A");
    QTest::keyClick(target, Qt::Key_1);
    EXPECT_EQ(model.buffer()->data, "0123456789abcdef\xA1YZ");
    EXPECT_TRUE(controller->window()->isWindowModified());
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model.buffer()->data, "0123456789abcdefXYZ");
    EXPECT_FALSE(controller->window()->isWindowModified());
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.buffer()->data, "0123456789abcdef\xA1YZ") << "Shift+Ctrl+Z redoes";
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(model.selection(), (HexRange{0, 19}));
    QTest::keyClick(target, Qt::Key_Backspace);
    EXPECT_EQ(model.byteCount(), 0);
    // Takes back only the deletion, the latest step; the A1 that was redone before it stays in the
    // data.
    controller->view()->button("Undo")->click();
    EXPECT_EQ(model.byteCount(), 19);

    // Ctrl+Z in the search field is the field's own.
    QLineEdit* field = HexEditorViewTestAccess::searchField(*controller->view());
    field->setFocus();
    QTest::keyClicks(field, "ab");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(field->text().isEmpty()) << "the field undid its typing";
    EXPECT_EQ(model.byteCount(), 19) << "no byte change was undone";
}

TEST_F(HexEditorWindowControllerTest, ClicksOnTheGridSelectBytes) {
    auto controller = open(tree.file("data.bin", std::string(40, 'q')));
    HexGridView* view = HexEditorViewTestAccess::grid(*controller->view());
    // Gives the grid its full size, so that the cells clicked below lie inside the widget.
    view->resize(view->sizeHint());
    QTest::mouseClick(view, Qt::LeftButton, {}, view->cellRect(17, false).center());
    EXPECT_EQ(controller->model()->selection(), (HexRange{17, 18}));
    EXPECT_FALSE(controller->model()->gridHex()) << "a click in the text column types characters";
    // The byte clicked before, 17, stays the fixed end, so extending back to 3 selects 3 through
    // 17, written {3, 18}.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, view->cellRect(3, true).center());
    EXPECT_EQ(controller->model()->selection(), (HexRange{3, 18}));
    EXPECT_TRUE(controller->model()->gridHex());
    // 45 is column 13 of the third row, but the 40 bytes end at offset 39, so the click meets no
    // byte.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->cellRect(45, true).center());
    EXPECT_EQ(controller->model()->selection(), (HexRange{3, 18})) << "no cell past the end of the page";
    // Offsets are shown as twelve hexadecimal digits: 17 is 11, and the letter q is the byte 71.
    EXPECT_EQ(view->accessibleName(17, true), "000000000011: 71");
    EXPECT_EQ(view->accessibleName(17, false), "000000000011: q");
    EXPECT_GT(view->cellRect(8, true).left() - view->cellRect(7, true).right(), 10) << "the gap after column 7";
}

// A screen reader walking the window finds the grid's byte cells, each with its offset and value. With
// one running, Qt asks for a widget's interface already while the widget is being built; the grid's
// own must still be the one the reader gets.
TEST_F(HexEditorWindowControllerTest, TheGridsCellsAreInTheAccessibilityTree) {
    // Must stand before the window is opened, so that accessibility is on while the widgets are
    // built. The member initializer saves the earlier state before the constructor body changes
    // it, and the destructor restores it even when an ASSERT leaves the test early.
    struct ActiveAccessibility {
        bool was = QAccessible::isActive();
        ActiveAccessibility() { QAccessible::setActive(true); }
        ~ActiveAccessibility() { QAccessible::setActive(was); }
    } active;
    auto controller = open(tree.file("cells.bin", std::string(40, 'q')));
    ASSERT_NE(controller, nullptr);
    const std::vector<std::string> texts = test::accessibleTexts(controller->window());
    for (const char* cell : {"000000000011: 71", "000000000011: q", "000000000027: 71"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), cell), texts.end()) << cell;
    QAccessibleInterface* grid =
        QAccessible::queryAccessibleInterface(HexEditorViewTestAccess::grid(*controller->view()));
    ASSERT_NE(grid, nullptr);
    // Each of the 40 bytes has two cells, one hexadecimal and one for its character.
    EXPECT_EQ(grid->childCount(), 80);

    // A table: a row per 16 bytes, their hexadecimal cells and then their characters as columns.
    ASSERT_EQ(grid->role(), QAccessible::Table);
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    // 40 bytes fill two rows of 16 and half of a third. The 32 columns are 16 hexadecimal ones
    // followed by 16 for characters.
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->columnCount(), 32);
    EXPECT_EQ(table->rowDescription(2).toStdString(), "000000000020");
    struct Cell {
        int row, column;
        const char* name;  // nullptr: no cell there
    };
    // A column from 16 on shows the character of the byte 16 columns to its left: {1, 17} is byte
    // 1 * 16 + 1 = 17. {2, 7} is byte 39, the last one, so {2, 8} and its character cell {2, 24}
    // would be byte 40 and do not exist, nor does row 3.
    for (const Cell& c : std::initializer_list<Cell>{{1, 1, "000000000011: 71"},
                                                     {1, 17, "000000000011: q"},
                                                     {2, 7, "000000000027: 71"},
                                                     {2, 23, "000000000027: q"},
                                                     {2, 8, nullptr},
                                                     {2, 24, nullptr},
                                                     {3, 0, nullptr}}) {
        QAccessibleInterface* cell = table->cellAt(c.row, c.column);
        if (c.name == nullptr) {
            EXPECT_EQ(cell, nullptr) << c.row << "/" << c.column;
            continue;
        }
        ASSERT_NE(cell, nullptr) << c.row << "/" << c.column;
        EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), c.name);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        ASSERT_NE(cell->tableCellInterface(), nullptr);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), c.row);
        EXPECT_EQ(cell->tableCellInterface()->columnIndex(), c.column);
        EXPECT_EQ(cell->parent(), grid);
        // The index of a cell and the child at that index must agree, or a reader could not find
        // its way back to the cell.
        EXPECT_EQ(grid->child(grid->indexOfChild(cell)), cell) << c.name;
    }
    for (int index = 0; index < grid->childCount(); ++index)
        EXPECT_EQ(grid->child(index)->role(), QAccessible::Cell) << index;

    // The caret's cell has the focus, in the column the keys type into, and follows the caret.
    auto focusedName = [&] {
        QAccessibleInterface* focused = grid->focusChild();
        if (focused == nullptr || !focused->state().focused) return std::string("(none)");
        return focused->text(QAccessible::Name).toStdString();
    };
    EXPECT_EQ(focusedName(), "000000000000: 71") << "the window opens with the keys on the grid";
    controller->model()->select({17, 18});
    EXPECT_EQ(focusedName(), "000000000011: 71");
    controller->model()->setGridHex(false);
    EXPECT_EQ(focusedName(), "000000000011: q");
    // The selection is still {17, 18}. In row 1, character column 17 is byte 17 and column 18 is
    // byte 18, which the range excludes.
    EXPECT_TRUE(table->cellAt(1, 17)->state().selected);
    EXPECT_FALSE(table->cellAt(1, 18)->state().selected);
}

// The window opens with the keys on the byte grid: arrows move and Ctrl+A selects at once, not a
// button of the toolbar.
TEST_F(HexEditorWindowControllerTest, TheWindowOpensWithTheKeysOnTheGrid) {
    auto controller = open(tree.file("keys.bin", std::string(40, 'k')));
    ASSERT_NE(controller, nullptr);
    // Asks the window for its own focus widget, which does not depend on the window being the
    // active one on the desktop.
    QWidget* focused = controller->window()->focusWidget();
    ASSERT_EQ(focused, grid(*controller)) << (focused ? focused->metaObject()->className() : "nothing");
    QTest::keyClick(focused, Qt::Key_Down);
    EXPECT_EQ(controller->model()->selection(), (HexRange{16, 17}));
    EXPECT_EQ(grid(*controller)->focusPolicy(), Qt::StrongFocus) << "Tab comes back to the grid";
}

TEST_F(HexEditorWindowControllerTest, OneWindowPerFileAndNoneForAFileThatCannotOpen) {
    tree.file("d/f.bin", "x");
    auto first = open(tree.path("d/f.bin"));
    ASSERT_TRUE(first);
    openHexEditor(tree.root() / "d/../d/./f.bin", [] {});
    EXPECT_EQ(HexEditorWindowController::openHexEditorWindows().size(), 1u) << "the same file through d/..";

    AlertAnswers alerts;
    alerts.answer({"OK"});
    // asked is read straight after this call, with no events pumped in between, so the test relies
    // on the box being answered before the call returns.
    openHexEditor(tree.path("d"), [] {});
    EXPECT_EQ(HexEditorWindowController::openHexEditorWindows().size(), 1u);
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0],
              "The operation could not be completed.|Only regular local files can be opened in the hex editor.");
}

TEST_F(HexEditorWindowControllerTest, ClosingAChangedWindowAsksFirst) {
    auto controller = open(tree.file("data.bin", "abc"));
    HexEditorModel& model = *controller->model();
    model.setLocked(false);
    // Overwrites the selected first byte, turning abc into a zero byte followed by bc.
    model.editText = "00";
    model.editBytes(HexEditOperation::overwrite);

    AlertAnswers alerts;
    alerts.answer({"Cancel"});
    controller->window()->close();
    EXPECT_TRUE(controller->window()->isVisible()) << "Cancel keeps it open";
    EXPECT_TRUE(model.isDirty());

    alerts.answer({"Save"});
    controller->window()->close();
    // The length is given because the literal starts with a zero byte and would otherwise count as
    // empty.
    EXPECT_EQ(readFile(tree.path("data.bin")), std::string("\0bc", 3));
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(HexEditorWindowController::openHexEditorWindows().empty());
    ASSERT_EQ(alerts.asked.size(), 2u);
    EXPECT_EQ(alerts.asked[0], "Unsaved hex changes|data.bin");
}

TEST_F(HexEditorWindowControllerTest, ASaveThatFailsKeepsTheWindowAndSaysWhy) {
    const fs::path file = tree.file("data.bin", "abc");
    // The second hard link is what makes saving in place fail.
    ASSERT_EQ(::link(file.c_str(), tree.path("other.bin").c_str()), 0);
    auto controller = open(file);
    controller->model()->setLocked(false);
    controller->model()->editText = "00";
    controller->model()->editBytes(HexEditOperation::overwrite);
    AlertAnswers alerts;
    // Two boxes come in turn: the question on closing, answered with Save, and then the report
    // that the save failed.
    alerts.answer({"Save", "OK"});
    controller->window()->close();
    EXPECT_TRUE(controller->window()->isVisible());
    ASSERT_EQ(alerts.asked.size(), 2u);
    // Nothing follows the bar because this box has no informative text.
    EXPECT_EQ(alerts.asked[1], "Original is protected or linked. Use Save a Copy.|");
    EXPECT_EQ(readFile(file), "abc");
}

TEST_F(HexEditorWindowControllerTest, QuittingAsksTheChangedWindowsInOrderUntilOneRefuses) {
    auto first = open(tree.file("one.bin", "abc"));
    auto second = open(tree.file("two.bin", "def"));
    auto unchanged = open(tree.file("three.bin", "ghi"));
    for (const auto& controller : {first, second}) {
        controller->model()->setLocked(false);
        controller->model()->editText = "00";
        controller->model()->editBytes(HexEditOperation::overwrite);
    }
    AlertAnswers alerts;
    alerts.answer({"Cancel"});
    EXPECT_FALSE(confirmHexEditorWindowsBeforeQuit());
    Dispatch::main().runFor(0.1);
    ASSERT_EQ(alerts.asked.size(), 1u) << "the second window is never asked";
    EXPECT_EQ(alerts.asked[0], "Unsaved hex changes|one.bin");

    alerts.asked.clear();
    // The changed windows are asked in the order they were opened; three.bin has no edits and is
    // passed over.
    alerts.answer({"Discard Changes", "Discard Changes"});
    EXPECT_TRUE(confirmHexEditorWindowsBeforeQuit());
    EXPECT_EQ(alerts.asked, (std::vector<QString>{"Unsaved hex changes|one.bin", "Unsaved hex changes|two.bin"}));
    EXPECT_TRUE(first->model()->isDirty()) << "discarding at quit changes nothing until the program ends";
    EXPECT_EQ(HexEditorWindowController::openHexEditorWindows().size(), 3u);
}

TEST_F(HexEditorWindowControllerTest, APagedFileShowsItsNoticeAndClosesWithoutAsking) {
    const fs::path file = tree.path("big.bin");
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(out);
        // Sets the length without writing data, one byte more than a buffer may hold, so the model
        // opens the file without one.
        ASSERT_EQ(::ftruncate(fileno(out), HexBuffer::sizeLimit + 1), 0);
        std::fclose(out);
    }
    auto controller = open(file);
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->model()->buffer());
    QTest::keyClick(grid(*controller), Qt::Key_End);
    controller->window()->close();
    EXPECT_TRUE(HexEditorWindowController::openHexEditorWindows().empty());
}

// No two action buttons of the window read the same, in English or in German: "Paste" puts the clipboard
// into the field, "Insert" puts the field's bytes into the file. (The HEX / UTF-8 segments of each picker
// are told apart by their picker.)
TEST_F(HexEditorWindowControllerTest, EveryButtonReadsDifferentlyInEveryLanguage) {
    const std::optional<std::map<std::string, std::string>> german = builtInTranslationTable("de");
    ASSERT_TRUE(german);
    // The localizer is shared by the whole program, so the destructor puts English back even when
    // an ASSERT ends the test early.
    struct EnglishAfterwards {
        ~EnglishAfterwards() { Localizer::shared().setTable("en", {}); }
    } englishAfterwards;
    for (const std::string language : {"en", "de"}) {
        SCOPED_TRACE(language);
        // The language is set before the window is built, so that its buttons take their texts
        // from this table.
        Localizer::shared().setTable(language, language == "de" ? *german : std::map<std::string, std::string>{});
        auto controller = open(tree.file("data-" + language + ".bin", "0123456789"));
        ASSERT_NE(controller, nullptr);
        // Counts how often each text occurs. Buttons without text and checkable ones, the picker
        // segments, are left out.
        std::map<std::string, int> readings;
        for (const QPushButton* button : controller->window()->findChildren<QPushButton*>())
            if (!button->text().isEmpty() && !button->isCheckable()) ++readings[button->text().toStdString()];
        // Makes sure the known buttons were counted at all, since the check for duplicates would
        // also pass on an empty map.
        for (const char* english : {"Paste", "Insert", "Overwrite"})
            EXPECT_TRUE(readings.contains(localized(english))) << english;
        for (const auto& [text, count] : readings) EXPECT_EQ(count, 1) << text;
        controller->window()->close();
        pumpEvents();
    }
}
