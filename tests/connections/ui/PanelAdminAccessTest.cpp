/*
 * Tests how a panel shows and switches administrative access over SFTP, first on the badge alone
 * and then through a real panel and its button. Time comes from a hook shared by SFTP providers,
 * so a session expires when a test raises a number instead of waiting. In the second part a fake
 * command runner answers the listings, dialogs are answered by callbacks registered before the
 * click, and the tests then read the mode, folder, history and button text. The hook refers to
 * variables of the running test, so it is cleared before they go away.
 */
#include <gtest/gtest.h>

#include "connections/SFTPFileProvider.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelAdminBadge.h"

namespace skerro {
namespace {

// The table covers a local provider, the access modes, a listing in progress and a closed session.
// Checks use EXPECT rather than ASSERT, so a failed one still reaches the line that clears the
// time hook, which holds a reference to a local variable.
TEST(PanelAdminAccessTest, BadgeFollowsTheAccessState) {
    double uptime = 50;
    SFTPFileProvider::testSeams().uptime = [&] { return uptime; };
    ConnectionProfile profile;
    profile.host = "h";
    using Mode = SFTPFileProvider::AccessMode;
    auto standard = SFTPFileProvider::make(profile, std::nullopt);
    auto readOnly = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadOnly);
    auto readWrite = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadWrite);
    auto closed = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadWrite);
    closed->close();
    struct Case {
        const char* name;
        const FileProvider& provider;
        bool loading;
        PanelAdminBadge badge;
    };
    // The same read-write provider appears twice: only the loading flag differs, and it replaces
    // the title while the tooltip stays. The closed one reads as expired although the clock has
    // not moved.
    for (const Case& c : std::vector<Case>{
             {"local", *LocalFileProvider::shared(), false, {}},
             {"standard", *standard, false, {true, "Admin", false, "Administrative access"}},
             {"read-only", *readOnly, false, {true, "Admin R/O", true, "End administrative access"}},
             {"read-write", *readWrite, false, {true, "Admin R/W", true, "End administrative access"}},
             {"loading", *readWrite, true, {true, "Admin connecting", true, "End administrative access"}},
             {"ended", *closed, false, {true, "Admin expired", true, "End administrative access"}},
         })
        EXPECT_EQ(PanelAdminBadge::of(c.provider, c.loading), c.badge) << c.name;
    // The session was made at 50, so its age is now exactly the limit. That already counts as
    // expired; no further second is needed.
    uptime += SFTPFileProvider::administratorSessionSeconds;
    EXPECT_EQ(PanelAdminBadge::of(*readOnly, false).title, "Admin expired");
    readOnly->close();
    readWrite->close();
    SFTPFileProvider::testSeams().uptime = nullptr;
}

}  // namespace
}  // namespace skerro

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "panels/PanelController.h"
#include "panels/PanelTestSupport.h"
#include "panels/ui/PanelView.h"
#include "shell/ui/DialogTesting.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

// A server of two folders played by the command runner, in the form sftp prints.
std::string fakeServer(const std::vector<std::string>& commands, OperationControl*) {
    // The first command decides the kind of batch, so the list must not be empty. A batch that
    // starts with "cd " gets listing output, another gets only its echoed commands. For example
    // "cd /srv", "ls -la" gives both echoes, then the four rows, then the closing bye line.
    std::string out;
    const bool listing = commands.front().rfind("cd ", 0) == 0;
    for (const std::string& command : commands) {
        out += "sftp> " + command + "\n";
        if (!listing) continue;
        // Each folder lists the same rows, so tests tell folders apart by the tab's directory, not
        // by contents. "site" is a folder and "notes" a plain file, a difference the tests below
        // depend on.
        if (command == "ls -la" || command == "ls -lan")
            out +=
                "drwxr-xr-x 2 u g 1 Jan 1 2020 .\ndrwxr-xr-x 2 u g 1 Jan 1 2020 ..\n"
                "drwxr-xr-x 2 u g 1 Jan 1 2020 site\n-rw-r--r-- 1 u g 1 Jan 1 2020 notes\n";
        // The bare names come in the same order as the long rows above, so the two outputs
        // describe the same entries.
        if (command == "ls -1a") out += ".\n..\nsite\nnotes\n";
    }
    return out + "sftp> bye\n";
}

void clickButton(QMessageBox& box, const QString& title) {
    // The title must match the button text exactly. The function returns right after the click,
    // since the click may close the box whose buttons the loop is walking.
    for (QAbstractButton* button : box.buttons())
        if (button->text() == title) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << title.toStdString();
}

class PanelAdminSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook captures the fixture, so moving the clock in a test is just a change to the
        // member. It is set before the provider is made.
        SFTPFileProvider::testSeams().uptime = [this] { return uptime; };
        ConnectionProfile profile;
        profile.host = "h";
        // Differs from the tab's folder "/srv", so a test can tell a return to the profile's start
        // folder from staying in place.
        profile.remotePath = "/start";
        auto provider =
            SFTPFileProvider::make(profile, std::nullopt, SFTPFileProvider::AccessMode::standard, fakeServer);
        panel = std::make_unique<PanelController>(
            0, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(provider, "/srv")});
        panel->reloadListing();
        test::waitForListing(*panel);
        // One invented history entry lets the tests see whether a switch clears the history or
        // leaves it alone.
        panel->tabs().current().back.push_back({provider, "/old"});
        view = std::make_unique<PanelView>(*panel);
    }
    void TearDown() override {
        // The view was built on a reference to the panel, so it goes first. The hook is cleared
        // while the fixture it captured still exists.
        view.reset();
        panel.reset();
        SFTPFileProvider::testSeams().uptime = nullptr;
        test::resetUi();
    }
    SFTPFileProvider::AccessMode mode() const {
        // The cast is unchecked and holds only while the current tab has an SFTP provider, as it
        // does throughout these tests.
        return static_cast<SFTPFileProvider&>(*panel->tabs().current().provider).accessMode();
    }
    void moveCursorTo(const std::string& name) {
        // A name that is not listed leaves the cursor where it was, so a wrong name shows up only
        // in the later folder checks.
        if (const std::optional<std::size_t> row = panel->listing().rowNamed(name))
            panel->moveCursor(static_cast<int>(*row));
    }
    double uptime = 100;
    std::unique_ptr<PanelController> panel;
    std::unique_ptr<PanelView> view;
};

TEST_F(PanelAdminSwitchTest, ReadOnlyOpensTheCursorFolderAndEndingReturnsToTheStartFolder) {
    EXPECT_EQ(view->adminButton().text(), "Admin");
    moveCursorTo("site");
    std::string informative;
    // Registered before the click because the click brings up the dialog. The text is copied out
    // here, as the box may be gone when it is checked.
    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        informative = box.informativeText().toStdString();
        clickButton(box, "Read only");
    });
    view->adminButton().click();
    test::waitForListing(*panel);
    EXPECT_NE(informative.find("sftp://h/srv/site"), std::string::npos) << informative;
    EXPECT_EQ(mode(), SFTPFileProvider::AccessMode::administratorReadOnly);
    EXPECT_EQ(panel->tabs().current().directory, "/srv/site");
    EXPECT_TRUE(panel->tabs().current().back.empty()) << "no history to step back into";
    view->updateAdminBadge();
    EXPECT_EQ(view->adminButton().text(), "Admin R/O");

    // No dialog callback this time: with a session open the same button ends it. The tab goes to
    // "/start" from the profile, not back to "/srv" where the session began.
    view->adminButton().click();
    test::waitForListing(*panel);
    EXPECT_EQ(mode(), SFTPFileProvider::AccessMode::standard);
    EXPECT_EQ(panel->tabs().current().directory, "/start");
    EXPECT_EQ(view->adminButton().text(), "Admin");
}

TEST_F(PanelAdminSwitchTest, DecliningWriteAccessChangesNothingAndExpiredListsAreEmptied) {
    moveCursorTo("notes");
    // Both dialogs are message boxes, so the wait for the second starts only after the first has
    // been answered; otherwise it could catch the first box again.
    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        clickButton(box, "Read and write");
        test::whenShown<QMessageBox>([&](QMessageBox& confirm) { clickButton(confirm, "Cancel"); });
    });
    view->adminButton().click();
    EXPECT_EQ(mode(), SFTPFileProvider::AccessMode::standard);
    // The "/old" entry from the setup is still there, which shows that declining did not even
    // touch the history.
    EXPECT_EQ(panel->tabs().current().back.size(), 1u);

    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        clickButton(box, "Read and write");
        test::whenShown<QMessageBox>([&](QMessageBox& confirm) { clickButton(confirm, "Enable"); });
    });
    view->adminButton().click();
    test::waitForListing(*panel);
    EXPECT_EQ(mode(), SFTPFileProvider::AccessMode::administratorReadWrite);
    EXPECT_EQ(panel->tabs().current().directory, "/srv") << "a file under the cursor opens the current folder";
    view->updateAdminBadge();
    EXPECT_EQ(view->adminButton().text(), "Admin R/W");
    // Proves there are rows to lose, so the empty list after the expiry means something.
    EXPECT_FALSE(panel->listing().allItems().empty());
    // Moves the clock from 100 by exactly the session limit. The rows go away when the panel is
    // asked to drop them, and the button follows after its badge is updated.
    uptime += SFTPFileProvider::administratorSessionSeconds;
    EXPECT_TRUE(panel->dropExpiredAdministrativeListing());
    EXPECT_TRUE(panel->listing().allItems().empty());
    view->updateAdminBadge();
    EXPECT_EQ(view->adminButton().text(), "Admin expired");
}

}  // namespace
}  // namespace skerro
