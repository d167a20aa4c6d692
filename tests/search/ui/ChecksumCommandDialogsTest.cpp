/*
 * Checks that reloadPanels calls the callback given at construction, and that a report opens as a
 * tool window with its title, heading and body each in the right place. The report is found
 * through the program-wide list of open tool windows, so the UI is reset before and after the test
 * to keep windows of other tests out of that list.
 */
#include "search/ui/ChecksumCommandDialogs.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "support/UiTesting.h"
#include "viewers/ui/TextReportWindow.h"
#include "viewers/ui/TextReportWindowTestAccess.h"

namespace skerro {
namespace {

class ChecksumCommandDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
};

TEST_F(ChecksumCommandDialogsTest, ShowsTheReportInAWindowOfItsOwnAndReloadsThroughTheMainWindow) {
    int reloads = 0;
    ChecksumCommandDialogs dialogs([&] { ++reloads; });
    dialogs.reloadPanels();
    EXPECT_EQ(reloads, 1);

    dialogs.showReport("Verify Checksums", "1 of 2 files failed.", "✓ a\n? b – missing");
    ASSERT_EQ(ToolWindowController::openWindows().size(), 1u);
    auto* report = dynamic_cast<TextReportWindow*>(ToolWindowController::openWindows().front().get());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->window()->windowTitle(), "Verify Checksums");
    EXPECT_EQ(TextReportWindowTestAccess::headingLabel(*report)->text(), "1 of 2 files failed.");
    EXPECT_EQ(TextReportWindowTestAccess::textView(*report)->toPlainText(), "✓ a\n? b – missing");
}

}  // namespace
}  // namespace skerro
