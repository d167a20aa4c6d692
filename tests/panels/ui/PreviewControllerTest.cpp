/*
 * Drives a PreviewController through successive show() calls and checks which widgets are filled,
 * cleared or swapped for files, a parent link, an application bundle and a plain folder. Content
 * is loaded through the event loop, so the tests wait in settled() before they read the text. The
 * widgets themselves are reached through the test access struct.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "core/FileItem.h"
#include "panels/ui/PreviewController.h"
#include "panels/ui/PreviewControllerTestAccess.h"
#include "platform/ui/Preview.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

using test::TempTree;

class PreviewControllerTest : public ::testing::Test {
protected:
    void TearDown() override { test::resetUi(); }
    static bool settled(PreviewController& pane) {
        // Runs the event loop until loading ends; after 10000 ms it gives up and returns false, so
        // callers assert the result.
        return QTest::qWaitFor([&] { return !PreviewControllerTestAccess::preview(pane)->isLoading(); }, 10000);
    }
    TempTree tree;
};

TEST_F(PreviewControllerTest, ShowsTheCursorItemAndReadsAFileOnlyOnceInARow) {
    const FileItem a = *FileItem::fromLocalPath(tree.file("a.txt", "alpha"));
    const FileItem b = *FileItem::fromLocalPath(tree.file("b.txt", "beta"));
    PreviewController pane;
    pane.show(a, true);
    ASSERT_TRUE(settled(pane));
    EXPECT_EQ(PreviewControllerTestAccess::titleLabel(pane)->text(), "a.txt");
    EXPECT_EQ(PreviewControllerTestAccess::preview(pane)->content().text, "alpha");
    const std::uint64_t reads = PreviewControllerTestAccess::preview(pane)->loadCount();
    pane.show(a, true);
    EXPECT_EQ(PreviewControllerTestAccess::preview(pane)->loadCount(), reads) << "the same file is not read again";
    // No wait between these two calls: each counts as a read, hence reads + 2, and a late result
    // for b must not replace "alpha".
    pane.show(b, true);
    pane.show(a, true);
    ASSERT_TRUE(settled(pane));
    EXPECT_EQ(PreviewControllerTestAccess::preview(pane)->loadCount(), reads + 2);
    EXPECT_EQ(PreviewControllerTestAccess::preview(pane)->content().text, "alpha");

    // The same item with the flag off must not be skipped as a repeat, because the preview has to
    // let go of its file.
    pane.show(a, false);
    EXPECT_EQ(PreviewControllerTestAccess::titleLabel(pane)->text(), "a.txt")
        << "a remote item keeps its name and facts";
    EXPECT_EQ(PreviewControllerTestAccess::preview(pane)->file(), std::nullopt);

    FileItem parent = *FileItem::fromLocalPath(tree.root());
    parent.isParentLink = true;
    // Shown after a.txt, so the title holds old text that has to be cleared.
    pane.show(parent, true);
    EXPECT_TRUE(PreviewControllerTestAccess::titleLabel(pane)->text().isEmpty());
    EXPECT_TRUE(PreviewControllerTestAccess::info(pane)->text().isEmpty());
    EXPECT_EQ(pane.currentURL(), std::nullopt);
}

TEST_F(PreviewControllerTest, AnApplicationBundleShowsItsIconInsteadOfAPreview) {
    FileItem bundle = *FileItem::fromLocalPath(tree.folder("Tool.app"));
    PreviewController pane;
    pane.resize(300, 500);
    // The item overload of show() hides the one from QWidget, hence the qualified call. Without it
    // the pane stays hidden and isVisible() is false for its children.
    pane.QWidget::show();
    pane.show(bundle, true);
    EXPECT_TRUE(PreviewControllerTestAccess::applicationIcon(pane)->isVisible());
    EXPECT_FALSE(PreviewControllerTestAccess::preview(pane)->isVisible());
    EXPECT_EQ(pane.currentURL(), std::nullopt);
    pane.show(*FileItem::fromLocalPath(tree.folder("docs")), true);
    EXPECT_FALSE(PreviewControllerTestAccess::applicationIcon(pane)->isVisible());
    EXPECT_TRUE(PreviewControllerTestAccess::preview(pane)->isVisible());
    EXPECT_EQ(PreviewControllerTestAccess::info(pane)->text().split('\n').first(), "Folder");
}

}  // namespace
}  // namespace skerro
