#include <gtest/gtest.h>

#include "commands/ui/QuickLookCoordinator.h"
#include "platform/Feedback.h"
#include "platform/ui/Preview.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

using test::TempTree;

class QuickLookCoordinatorTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (PreviewPanel::exists()) PreviewPanel::shared().closePanel();
        test::resetUi();
    }
    TempTree tree;
};

TEST_F(QuickLookCoordinatorTest, ShowsTheSelectionHidesOnTheNextUseAndBeepsForNothing) {
    QuickLookCoordinator& coordinator = QuickLookCoordinator::shared();
    const std::uint64_t beeps = Feedback::beepCount();
    coordinator.toggle({});
    EXPECT_EQ(Feedback::beepCount(), beeps + 1) << "an empty selection (or a remote panel) beeps";

    const auto a = tree.file("a.txt", "a");
    const auto b = tree.file("b.txt", "b");
    const auto c = tree.file("c.txt", "c");
    coordinator.toggle({a, b});
    PreviewPanel& panel = PreviewPanel::shared();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.controller(), &coordinator);
    EXPECT_EQ(panel.itemCount(), 2);
    EXPECT_EQ(panel.view()->file(), a);

    coordinator.toggle({});
    EXPECT_FALSE(panel.isVisible()) << "the next use hides a visible panel, even with nothing selected";
    EXPECT_EQ(Feedback::beepCount(), beeps + 1);
    EXPECT_EQ(coordinator.urls(), (std::vector<std::filesystem::path>{a, b})) << "hiding keeps the list";

    coordinator.toggle({c});
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(coordinator.urls(), (std::vector<std::filesystem::path>{c})) << "a new selection replaces the list";
    EXPECT_EQ(panel.itemCount(), 1);
    EXPECT_EQ(panel.view()->file(), c);
}

}  // namespace
}  // namespace skerro
