/*
 * Drives modal alerts and the folder chooser from inside their own event loops. Such a call does
 * not return until its dialog is answered, so a test first queues the answer with whenShown() and
 * then makes the call. The queued lambda runs while the dialog is up, presses keys or reads texts,
 * and leaves what it saw in local variables captured by reference, which the expectations after
 * the call compare. The order matters: an answer queued after the call would come too late, as the
 * call would still be waiting.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "settings/ui/Alerts.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

class AlertsTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
};

// Runs `answer` on the modal dialog as soon as it shows; the dialog must be answered by it.
template <typename Dialog>
void whenShown(std::function<void(Dialog&)> answer) {
    // A zero timer fires on the next turn of an event loop, which is the loop of the dialog opened
    // after this call. The lambda owns `answer`, because whenShown() has returned by then.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // Without a match, whatever else is modal is closed, so the blocked call returns and the
        // test fails instead of hanging.
        if (dialog == nullptr) {
            ADD_FAILURE() << "no modal dialog of the expected kind";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        answer(*dialog);
    });
}

// A real key press where the keyboard focus of the dialog is.
void press(QWidget& dialog, Qt::Key key) {
    // focusWidget() can be null when no child has taken the focus; the key then goes to the dialog
    // itself.
    QWidget* target = dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, key);
}

struct Failure {  // the shape of the engine's failure records
    std::string path;
    std::string message;
};

// Numbers start at 1, so the last item of a list carries its count: failures(20) ends with
// file20.txt.
std::vector<FailedItem> failures(int count) {
    std::vector<FailedItem> items;
    for (int index = 1; index <= count; ++index)
        items.push_back({"/data/folder/file" + std::to_string(index) + ".txt", "Permission denied"});
    return items;
}

}  // namespace

TEST_F(AlertsTest, ReturnNeverConfirmsADestructiveAction) {
    struct Case {
        const char* name;
        bool destructive;
        std::vector<Qt::Key> keys;
        bool confirmed;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"destructive, Return", true, {Qt::Key_Return}, false},
             {"destructive, keypad Enter", true, {Qt::Key_Enter}, false},
             {"destructive, Return with the focus on the confirming button",
              true,
              {Qt::Key_Backtab, Qt::Key_Return},
              false},
             {"destructive, Escape", true, {Qt::Key_Escape}, false},
             {"plain, Return", false, {Qt::Key_Return}, true},
             {"plain, Escape", false, {Qt::Key_Escape}, false},
         }) {
        bool critical = false;
        whenShown<QMessageBox>([&](QMessageBox& box) {
            critical = box.icon() == QMessageBox::Critical;
            for (Qt::Key key : c.keys) {
                // Key_Backtab is a marker here and is not sent: the focus is set directly,
                // whatever the tab order of the buttons.
                if (key == Qt::Key_Backtab) {
                    // Put the focus on the confirming button, as Tab would.
                    for (QAbstractButton* button : box.buttons())
                        if (button->text() == QStringLiteral("Delete")) button->setFocus();
                    continue;
                }
                press(box, key);
            }
            // An alert still open here would keep confirmAlert() from returning, so it is rejected
            // and the row marked as failed.
            if (box.isVisible()) {
                ADD_FAILURE() << c.name << ": the keys did not answer the alert";
                box.reject();
            }
        });
        const bool answer =
            confirmAlert("Delete 3 items permanently?", "This cannot be undone.", "Delete", c.destructive);
        EXPECT_EQ(answer, c.confirmed) << c.name;
        EXPECT_EQ(critical, c.destructive) << c.name;
    }
}

TEST_F(AlertsTest, ConfirmingButtonAnswersTrue) {
    whenShown<QMessageBox>([](QMessageBox& box) {
        // Qt takes a single & in a button text as a mnemonic mark and shows && as one &, so the
        // title "Move & Delete" must arrive here doubled.
        for (QAbstractButton* button : box.buttons())
            if (button->text() == QStringLiteral("Move && Delete")) QTest::mouseClick(button, Qt::LeftButton);
    });
    EXPECT_TRUE(confirmAlert("Move?", "", "Move & Delete", true)) << "an & in a title is no accelerator";
}

TEST_F(AlertsTest, FailureSummaryShowsTwentyItemsThenTheRest) {
    struct Case {
        int count;
        int lines;
        const char* lastLine;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1, 1, "• file1.txt: Permission denied"},
             {20, 20, "• file20.txt: Permission denied"},
             {21, 21, "… and 1 more"},
             {57, 21, "… and 37 more"},
         }) {
        // At most 20 items are listed, and one closing line counts the rest: 57 failures give 20 +
        // 1 = 21 lines and 57 - 20 = 37 more.
        const std::string text = failureSummaryText(failures(c.count));
        const QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), c.lines) << c.count << " failures";
        EXPECT_EQ(lines.last().toStdString(), c.lastLine) << c.count << " failures";
        EXPECT_EQ(lines.first().toStdString(), "• file1.txt: Permission denied") << c.count << " failures";
    }
    // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose own bytes are EF BF
    // BD.
    EXPECT_EQ(failureSummaryText({{"/data/folder/", "Busy"}, {"/", "Read-only"}, {"name\xff", "Bad"}}),
              "• folder: Busy\n• /: Read-only\n• name\xEF\xBF\xBD: Bad")
        << "trailing slashes, the root, and a name that is not UTF-8";

    // Shown: a warning titled with the message, the items as its informative text.
    QString title, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenShown<QMessageBox>([&](QMessageBox& box) {
        title = box.text();
        informative = box.informativeText();
        icon = box.icon();
        press(box, Qt::Key_Return);
    });
    std::vector<Failure> engineFailures;
    for (int index = 1; index <= 21; ++index)
        engineFailures.push_back({"/tmp/x/item" + std::to_string(index), "Disk full"});
    showFailureSummary(engineFailures, "Some items could not be copied.");
    EXPECT_EQ(title.toStdString(), "Some items could not be copied.");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(informative.startsWith(QStringLiteral("• item1: Disk full\n• item2: Disk full\n")));
    EXPECT_TRUE(informative.endsWith(QStringLiteral("• item20: Disk full\n… and 1 more")));

    // Nothing is shown for an empty list.
    bool shown = false;
    // If a dialog did open, this would note it and close it. If not, the timer waits for the
    // qWait() below, which must run it while `shown` still exists.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    showFailureSummary(std::vector<FailedItem>{}, "Nothing failed.");
    QTest::qWait(10);
    EXPECT_FALSE(shown);
}

TEST_F(AlertsTest, AlertsShowTextsAsTypedAndAnswerEscape) {
    QString informative;
    Qt::TextFormat format = Qt::AutoText;
    QString buttonText;
    whenShown<QMessageBox>([&](QMessageBox& box) {
        // Both the title and the informative text hold "<b>", so more than one label can match;
        // the last match is kept, and the checks below need that to be the informative one.
        const auto labels = box.findChildren<QLabel*>();
        for (QLabel* label : labels)
            if (label->text().contains(QStringLiteral("<b>"))) {
                informative = label->text();
                format = label->textFormat();
            }
        buttonText = box.buttons().value(0) != nullptr ? box.buttons().value(0)->text() : QString();
        press(box, Qt::Key_Escape);
    });
    showAlert("Cannot open <b>x</b>", "The file <b>report</b>.txt is gone.", AlertStyle::informational);
    EXPECT_EQ(informative.toStdString(), "The file <b>report</b>.txt is gone.");
    EXPECT_EQ(format, Qt::PlainText) << "a file name is never taken for markup";
    EXPECT_EQ(buttonText.toStdString(), "OK");
}

TEST_F(AlertsTest, ChooseFolderReturnsTheChosenFoldersBytesOrNothing) {
    test::TempTree tree;
    // The non-ASCII name shows that the path keeps its bytes on the way into a QString and back.
    const std::filesystem::path chosen = tree.folder("Größe Ünïcødé");
    tree.folder("other");

    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        mode = dialog.fileMode();
        // fileNameEdit is the name field of Qt's own file dialog. The text put there is only the
        // last path component, so it is resolved against the folder the dialog was opened in.
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromUtf8(chosen.filename().native().c_str()));
        QTest::keyClick(name, Qt::Key_Return);
        if (dialog.isVisible()) {
            ADD_FAILURE() << "Return did not choose the folder";
            dialog.reject();
        }
    });
    auto result = chooseFolder("Choose the target folder", tree.root());
    EXPECT_EQ(title.toStdString(), "Choose the target folder");
    EXPECT_EQ(mode, QFileDialog::Directory);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->native(), chosen.native());

    // Cancelling gives an empty result, not an empty path.
    whenShown<QFileDialog>([](QFileDialog& dialog) { press(dialog, Qt::Key_Escape); });
    EXPECT_FALSE(chooseFolder("Choose", tree.root()));
}
