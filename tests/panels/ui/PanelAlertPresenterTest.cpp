// The panels' alerts as message boxes a user (or a test) answers: which button Return and Escape
// press, what closing answers, texts shown as written; and the panels' menus.
#include "panels/ui/PanelAlertPresenter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "support/UiTesting.h"

namespace skerro {
namespace {

// Drives the alert presenter through real, visible message boxes. A test shows an alert, finds its
// box among the application's top-level widgets, answers it by key, click or close, and waits for
// the callback to deliver an int. That int is the pressed button's position in the alert's list,
// or -1 for a box closed unanswered. The lookup returns the first visible box it meets, so an
// alert has to be gone before the next one is shown. The menu test needs no box: it builds a menu
// and triggers its action directly.
QMessageBox* openAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

PanelAlert question(std::vector<PanelAlert::Button> buttons) {
    PanelAlert alert;
    alert.message = "Change file extension?";
    alert.informativeText = "You are changing '<b>a</b>.txt'";
    alert.buttons = std::move(buttons);
    return alert;
}

class PanelAlertPresenterTest : public ::testing::Test {
protected:
    void TearDown() override { test::resetUi(); }

    // Shows the alert, lets `act` answer the box, and returns the answer.
    int answerOf(const PanelAlert& alert, const std::function<void(QMessageBox&)>& act) {
        // Stays empty until the callback runs, which keeps "no answer yet" apart from -1, itself a
        // real answer.
        std::optional<int> answer;
        presenter.showAlert(alert, [&](int button) { answer = button; });
        QMessageBox* box = openAlert();
        EXPECT_NE(box, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so the helper leaves by
        // hand. -99 matches neither a button's position nor -1, so the caller's comparison fails
        // as well.
        if (box == nullptr) return -99;
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        act(*box);
        // The answer may arrive after `act` has returned, so the event loop runs until it does,
        // for 5 seconds at most.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
        test::pumpEvents();
        EXPECT_EQ(openAlert(), nullptr) << "the box is gone after the answer";
        return answer.value_or(-99);
    }

    PanelAlertPresenter presenter;
};

TEST_F(PanelAlertPresenterTest, ReturnAndEscapePressTheButtonsTheAlertNames) {
    // The first flag gives the button Return and the second gives it Escape: Return answers 0
    // (Keep .txt) and Escape 2 (Cancel). "Use .md" has neither, so only a click reaches it.
    const PanelAlert extension =
        question({{"Keep .txt", true, false}, {"Use .md", false, false}, {"Cancel", false, true}});
    EXPECT_EQ(answerOf(extension, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }), 0);
    EXPECT_EQ(answerOf(extension, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }), 2);
    EXPECT_EQ(answerOf(extension,
                       [](QMessageBox& box) {
                           for (QAbstractButton* button : box.buttons())
                               if (button->text() == "Use .md") button->click();
                       }),
              1);
    EXPECT_EQ(answerOf(extension, [](QMessageBox& box) { box.close(); }), -1) << "closed without an answer";

    // Return never moves: with Move offered alone, Cancel answers Return too.
    const PanelAlert drop = question({{"Move", false, false}, {"Cancel", true, true}});
    EXPECT_EQ(answerOf(drop, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }), 1);
}

TEST_F(PanelAlertPresenterTest, TextsAreShownAsWritten) {
    std::optional<int> answer;
    presenter.showAlert(PanelAlert::warning("Rename failed", "Invalid file name: <i>a/b</i>"),
                        [&](int button) { answer = button; });
    QMessageBox* box = openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Rename failed");
    // Stays false when no label carries the text at all, so the one check below covers both the
    // wording and the format.
    bool plain = false;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == "Invalid file name: <i>a/b</i>") plain = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(plain);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "OK");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(answer, 0);
}

TEST_F(PanelAlertPresenterTest, MenusRunTheirItemsAndShowDisabledOnesDisabled) {
    int chosen = 0;
    PanelMenu items;
    items.push_back({"/tmp/R&D", [&] { ++chosen; }, "the path", "star.fill", false});
    items.push_back(ClosureMenuItem::separator());
    // Given no action, this item comes out disabled, although its last field is false just as in
    // the first item.
    items.push_back({"No history yet", {}, {}, {}, false});
    QWidget parent;
    QMenu* menu = makePanelMenu(items, &parent);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "/tmp/R&&D") << "an & is shown, not taken for an accelerator";
    EXPECT_EQ(actions[0]->toolTip(), "the path");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    actions[0]->trigger();
    EXPECT_EQ(chosen, 1);
}

}  // namespace
}  // namespace skerro
