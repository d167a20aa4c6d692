#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include "platform/ui/UpdateWindow.h"

namespace skerro {
namespace {

using Choice = UpdateUserDriver::Choice;

TEST(UpdateWindowTest, OffersTheUpdateWithItsNotesAndAnswersOnce) {
    struct Case {
        const char* button;
        std::optional<Choice> expected;
    };
    for (const auto& [button, expected] :
         std::vector<Case>{{"install", Choice::install}, {"later", Choice::later}, {"escape", Choice::later}}) {
        SCOPED_TRACE(button);
        UpdateWindowDriver driver;
        std::vector<Choice> answers;
        driver.showUpdateFound({"2.5.0", "131", std::nullopt}, "<b>Fixes</b> the copy.",
                               [&](Choice choice) { answers.push_back(choice); });
        UpdateWindow* window = driver.window();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->title()->text().toStdString(), "Skerro Duvane 2.5.0 (Build 131) is available.");
        EXPECT_EQ(window->notes()->toPlainText().toStdString(), "<b>Fixes</b> the copy.") << "shown as plain text";
        EXPECT_FALSE(window->installButton()->isHidden());
        if (std::string(button) == "install")
            window->installButton()->click();
        else if (std::string(button) == "later")
            window->laterButton()->click();
        else
            QTest::keyClick(window, Qt::Key_Escape);
        window->installButton()->click();  // a second press after the answer changes nothing
        EXPECT_EQ(answers, std::vector<Choice>{*expected});
    }
}

TEST(UpdateWindowTest, ShowsProgressWhoseCancelRunsOnce) {
    UpdateWindowDriver driver;
    int cancels = 0;
    driver.showProgress(0.25, [&] { ++cancels; });
    UpdateWindow* window = driver.window();
    EXPECT_EQ(window->progress()->value(), 250);
    EXPECT_FALSE(window->cancelButton()->isHidden());
    EXPECT_TRUE(window->installButton()->isHidden());
    window->cancelButton()->click();
    driver.showProgress(0.5, [&] { ++cancels; });
    window->cancelButton()->click();
    EXPECT_EQ(cancels, 1);

    driver.showError(
        {updateErrorDomain, updateErrorSignature, "The downloaded update is not signed by Skerro Duvane."});
    EXPECT_FALSE(window->okButton()->isHidden());
    EXPECT_TRUE(window->cancelButton()->isHidden());
    driver.dismiss();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace skerro
