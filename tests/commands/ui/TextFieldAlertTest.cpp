/*
 * Drives the modal text-field dialogs and the several-button question with simulated key presses
 * and clicks. The ask calls of FileCommandDialogs block until the dialog ends, so each answer is
 * queued first: a 30 ms timer fires inside the dialog's own event loop, finds the active modal
 * widget, reads it and then presses something that closes it. What was read goes into locals of
 * the test and is checked after the call has returned. The other tests construct a TextFieldAlert
 * directly, without running it modally, to look at its button order, its text formats and the
 * bytes of its answer.
 */
#include "commands/ui/TextFieldAlert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "commands/ui/FileCommandDialogs.h"
#include "commands/ui/TextFieldAlertTestAccess.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

// Resets the UI on both sides of a test, because the answers look up the application-wide active
// modal widget and a window left over from another test would be found instead.
class TextFieldAlertTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
};

// Runs `answer` on the modal dialog once it is up and has made its selection.
void whenShown(std::function<void(TextFieldAlert&)> answer) {
    // The answer is moved into the timer's closure since this function returns before the dialog
    // even opens. The locals an answer captures by reference stay alive because the test is still
    // blocked in its ask call when the timer fires.
    QTimer::singleShot(30, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<TextFieldAlert*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no text-field alert is open";
            // Closing whatever is modal lets the blocked ask call return, so a wrong dialog ends
            // as a failure and not as a hanging test.
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        answer(*dialog);
    });
}

TEST_F(TextFieldAlertTest, TheDestinationDialogSelectsTheWholePathAndReturnConfirms) {
    FileCommandDialogs dialogs;
    TransferDestinationQuestion question{"Copy \u201Ea.txt\u201C to:", "", "Copy", "/data/target/"};
    QString selected;
    int width = 0;
    // Starts as the opposite of the expected value, so the check after the call also fails when
    // the answer never ran.
    bool informativeShown = true;
    whenShown([&](TextFieldAlert& dialog) {
        EXPECT_EQ(dialog.objectName(), "TransferDestinationDialog");
        EXPECT_EQ(TextFieldAlertTestAccess::messageLabel(dialog)->text(),
                  QString::fromUtf8("Copy \u201Ea.txt\u201C to:"));
        EXPECT_EQ(TextFieldAlertTestAccess::confirmButton(dialog)->text(), "Copy");
        // Has to be read while the dialog is up: once it is closed isVisible() is false for every
        // child, whatever the informative text was.
        informativeShown = TextFieldAlertTestAccess::informativeLabel(dialog)->isVisible();
        selected = TextFieldAlertTestAccess::field(dialog)->selectedText();
        width = TextFieldAlertTestAccess::field(dialog)->width();
        // The whole path is selected, so typing at once would replace it. End drops the selection
        // and puts the cursor behind the last slash, which turns "/data/target/" into
        // "/data/target/sub".
        QTest::keyClick(TextFieldAlertTestAccess::field(dialog), Qt::Key_End);
        QTest::keyClicks(TextFieldAlertTestAccess::field(dialog), "sub");
        QTest::keyClick(TextFieldAlertTestAccess::field(dialog), Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.askTransferDestination(question), std::optional<std::string>("/data/target/sub"));
    EXPECT_EQ(selected, "/data/target/");
    EXPECT_EQ(width, 520);
    EXPECT_FALSE(informativeShown);

    // Escape answers nullopt and not the untouched starting text, so a caller can tell a cancelled
    // question from a confirmed default.
    whenShown([](TextFieldAlert& dialog) { QTest::keyClick(TextFieldAlertTestAccess::field(dialog), Qt::Key_Escape); });
    EXPECT_EQ(dialogs.askTransferDestination(question), std::nullopt);
}

TEST_F(TextFieldAlertTest, TheNameDialogsSelectAsAskedAndAnswerCreateOrCancel) {
    FileCommandDialogs dialogs;
    // Both cases start from "New File.txt" and type "Notes" over the selection. With stemOnly just
    // "New File" is selected and the extension survives, giving "Notes.txt"; without it the whole
    // name goes and "Notes" is left.
    struct Case {
        NameQuestion::Kind kind;
        const char* objectName;
        bool stemOnly;
        const char* selected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {NameQuestion::Kind::file, "NewFileDialog", true, "New File"},
             {NameQuestion::Kind::folder, "NewFolderDialog", false, "New File.txt"},
         }) {
        SCOPED_TRACE(c.objectName);
        NameQuestion question{c.kind, "New file:", "Use / to create nested folders.", "New File.txt", c.stemOnly};
        QString selected;
        QString informative;
        int width = 0;
        whenShown([&](TextFieldAlert& dialog) {
            EXPECT_EQ(dialog.objectName(), c.objectName);
            EXPECT_EQ(TextFieldAlertTestAccess::confirmButton(dialog)->text(), "Create");
            selected = TextFieldAlertTestAccess::field(dialog)->selectedText();
            informative = TextFieldAlertTestAccess::informativeLabel(dialog)->text();
            width = TextFieldAlertTestAccess::field(dialog)->width();
            QTest::keyClicks(TextFieldAlertTestAccess::field(dialog), "Notes");  // replaces the selection
            TextFieldAlertTestAccess::confirmButton(dialog)->click();
        });
        EXPECT_EQ(dialogs.askName(question), std::optional<std::string>(c.stemOnly ? "Notes.txt" : "Notes"));
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(informative, "Use / to create nested folders.");
        EXPECT_EQ(width, 420);

        whenShown([](TextFieldAlert& dialog) { TextFieldAlertTestAccess::cancelButton(dialog)->click(); });
        EXPECT_EQ(dialogs.askName(question), std::nullopt);
    }
}

// Cancel and the confirming button stand in the desktop's order, the one every button box of the
// program follows (Unpack, the basket, the connection dialogs), and the confirming button is the default.
TEST_F(TextFieldAlertTest, ButtonsStandInTheDesktopsOrderWithTheConfirmingOneAsDefault) {
    // The expected order is measured on a plain QDialogButtonBox and not written down, because Qt
    // arranges the roles by the platform's button layout.
    QDialog reference;
    auto* layout = new QVBoxLayout(&reference);
    auto* box = new QDialogButtonBox(&reference);
    QPushButton* accept = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* reject = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(box);
    // The positions are assigned by the layout when the dialog is shown; read earlier, both x
    // values would be the same and say nothing about the order.
    reference.show();
    test::pumpEvents();
    const bool confirmingFirst = accept->x() < reject->x();

    TextFieldAlert dialog(TextFieldAlert::Content{"Create Symbolic Link…", "", "Create", "link", false, 420}, nullptr);
    dialog.show();
    test::pumpEvents();
    // Mapped into the dialog's coordinates, so the comparison holds even if the two buttons have
    // different parent widgets.
    const int confirm = TextFieldAlertTestAccess::confirmButton(dialog)->mapTo(&dialog, QPoint()).x();
    const int cancel = TextFieldAlertTestAccess::cancelButton(dialog)->mapTo(&dialog, QPoint()).x();
    EXPECT_EQ(confirm < cancel, confirmingFirst) << "Create at " << confirm << ", Cancel at " << cancel;
    EXPECT_TRUE(TextFieldAlertTestAccess::confirmButton(dialog)->isDefault());
    EXPECT_FALSE(TextFieldAlertTestAccess::cancelButton(dialog)->isDefault());
}

TEST_F(TextFieldAlertTest, AStartingTextThatIsNotUtf8KeepsItsBytesWhileOnlyAddedTo) {
    // In UTF-8 the byte E9 opens a three-byte sequence, which the slash right after it breaks off,
    // so decoding yields U+FFFD in its place.
    const std::string folder = "/data/caf\xE9/";  // Latin-1, not UTF-8
    struct Case {
        const char* name;
        std::function<void(QLineEdit&)> edit;
        std::string answer;
    };
    // The field can only show U+FFFD for the bad byte, and encoding that text again would lose E9.
    // An answer that still begins with the starting text must therefore carry the original bytes:
    // adding "sub" gives the folder's bytes plus "sub". Once the text is replaced, the answer is
    // just the new text.
    for (const Case& c : std::initializer_list<Case>{
             {"kept", [](QLineEdit&) {}, folder},
             {"added to", [](QLineEdit& field) { field.end(false), field.insert("sub"); }, folder + "sub"},
             {"replaced", [](QLineEdit& field) { field.setText("/tmp/x"); }, "/tmp/x"},
         }) {
        SCOPED_TRACE(c.name);
        TextFieldAlert dialog(TextFieldAlert::Content{"Move 2 items to:", "", "Move", folder, false, 520});
        EXPECT_TRUE(TextFieldAlertTestAccess::field(dialog)->text().contains(QChar(0xFFFD)))
            << "shown with a replacement character";
        c.edit(*TextFieldAlertTestAccess::field(dialog));
        EXPECT_EQ(dialog.text(), c.answer);
    }
}

TEST_F(TextFieldAlertTest, NamesAreShownAsTextNeverAsMarkup) {
    TextFieldAlert dialog(
        TextFieldAlert::Content{"Copy \u201E<b>x</b>\u201C to:", "<i>info</i>", "Copy", "", false, 520});
    EXPECT_EQ(TextFieldAlertTestAccess::messageLabel(dialog)->textFormat(), Qt::PlainText);
    EXPECT_EQ(TextFieldAlertTestAccess::informativeLabel(dialog)->textFormat(), Qt::PlainText);
    // This dialog is never shown, so isVisible() would be false here. isVisibleTo() tells whether
    // the label would appear along with the dialog, which a non-empty informative text requires.
    EXPECT_TRUE(TextFieldAlertTestAccess::informativeLabel(dialog)->isVisibleTo(&dialog));
}

// The several-button question of the file commands: plain text, the first button the default, the
// last one Escape, and the index of the one pressed.
TEST_F(TextFieldAlertTest, TheChoiceQuestionAnswersWithTheIndexOfItsButton) {
    FileCommandDialogs dialogs;
    const std::vector<std::string> buttons{"Skip Existing", "Overwrite", "Cancel"};
    struct Case {
        int press;  // -1: Escape
        std::optional<std::size_t> expected;
    };
    // The Cancel button and Escape both answer 2, the index of the last button, so a caller has
    // one value to treat as a refusal.
    for (const Case& c : {Case{0, 0u}, Case{1, 1u}, Case{2, 2u}, Case{-1, 2u}}) {
        QString informative;
        bool defaultIsFirst = false;
        QTimer::singleShot(30, [&, c] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Everything is read before the press, which ends the box and lets choose() return.
            informative = box->informativeText();
            defaultIsFirst = box->defaultButton() != nullptr && box->defaultButton()->text() == "Skip Existing";
            if (c.press < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->buttons()[c.press]->click();
        });
        EXPECT_EQ(dialogs.choose("2 items already exist on the server.", "<b>a</b>\nb", buttons), c.expected)
            << c.press;
        EXPECT_EQ(informative, QStringLiteral("<b>a</b>\nb"));
        EXPECT_TRUE(defaultIsFirst);
    }
}

}  // namespace
}  // namespace skerro
