/*
 * Drives the update window through its driver, as an updater would, and presses its real buttons.
 * The driver is given a callback together with each offer or progress report, and the tests count
 * how often it runs, since one answer or one cancel must be passed on once at most.
 * UpdateWindowTestAccess supplies the widgets.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include "platform/ui/UpdateWindow.h"
#include "platform/ui/UpdateWindowTestAccess.h"

namespace skerro {
namespace {

using Choice = UpdateUserDriver::Choice;

TEST(UpdateWindowTest, OffersTheUpdateWithItsNotesAndAnswersOnce) {
    struct Case {
        const char* button;
        std::optional<Choice> expected;
    };
    // A fresh driver for each way of answering. Closing with Escape must count as "later", so that
    // nobody gets an update by dismissing the window.
    for (const auto& [button, expected] :
         std::vector<Case>{{"install", Choice::install}, {"later", Choice::later}, {"escape", Choice::later}}) {
        SCOPED_TRACE(button);
        UpdateWindowDriver driver;
        std::vector<Choice> answers;
        driver.showUpdateFound({"2.5.0", "131", std::nullopt}, "<b>Fixes</b> the copy.",
                               [&](Choice choice) { answers.push_back(choice); });
        UpdateWindow* window = driver.window();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(UpdateWindowTestAccess::title(*window)->text().toStdString(),
                  "Skerro Duvane 2.5.0 (Build 131) is available.");
        EXPECT_EQ(UpdateWindowTestAccess::notes(*window)->toPlainText().toStdString(), "<b>Fixes</b> the copy.")
            << "shown as plain text";
        EXPECT_FALSE(UpdateWindowTestAccess::installButton(*window)->isHidden());
        if (std::string(button) == "install")
            UpdateWindowTestAccess::installButton(*window)->click();
        else if (std::string(button) == "later")
            UpdateWindowTestAccess::laterButton(*window)->click();
        else
            QTest::keyClick(window, Qt::Key_Escape);
        UpdateWindowTestAccess::installButton(*window)->click();  // a second press after the answer changes nothing
        // Comparing the whole list checks both the choice and that the press after it added no
        // second answer.
        EXPECT_EQ(answers, std::vector<Choice>{*expected});
    }
}

TEST(UpdateWindowTest, ShowsProgressWhoseCancelRunsOnce) {
    UpdateWindowDriver driver;
    int cancels = 0;
    driver.showProgress(0.25, [&] { ++cancels; });
    UpdateWindow* window = driver.window();
    // The bar counts in thousandths, so a fraction of 0.25 shows as 250.
    EXPECT_EQ(UpdateWindowTestAccess::progress(*window)->value(), 250);
    EXPECT_FALSE(UpdateWindowTestAccess::cancelButton(*window)->isHidden());
    EXPECT_TRUE(UpdateWindowTestAccess::installButton(*window)->isHidden());
    UpdateWindowTestAccess::cancelButton(*window)->click();
    // Progress may still arrive after the cancel. It brings a new callback, and pressing the
    // button again must not run that one either.
    driver.showProgress(0.5, [&] { ++cancels; });
    UpdateWindowTestAccess::cancelButton(*window)->click();
    EXPECT_EQ(cancels, 1);

    driver.showError(
        {updateErrorDomain, updateErrorSignature, "The downloaded update is not signed by Skerro Duvane."});
    EXPECT_FALSE(UpdateWindowTestAccess::okButton(*window)->isHidden());
    EXPECT_TRUE(UpdateWindowTestAccess::cancelButton(*window)->isHidden());
    // The window is read once more after this, so dismissing has to hide it and not delete it.
    driver.dismiss();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace skerro
