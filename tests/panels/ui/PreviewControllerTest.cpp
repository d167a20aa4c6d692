#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "core/FileItem.h"
#include "panels/ui/PreviewController.h"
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
        return QTest::qWaitFor([&] { return !pane.preview()->isLoading(); }, 10000);
    }
    TempTree tree;
};

TEST_F(PreviewControllerTest, ShowsTheCursorItemAndReadsAFileOnlyOnceInARow) {
    const FileItem a = *FileItem::fromLocalPath(tree.file("a.txt", "alpha"));
    const FileItem b = *FileItem::fromLocalPath(tree.file("b.txt", "beta"));
    PreviewController pane;
    pane.show(a, true);
    ASSERT_TRUE(settled(pane));
    EXPECT_EQ(pane.titleLabel()->text(), "a.txt");
    EXPECT_EQ(pane.preview()->content().text, "alpha");
    const std::uint64_t reads = pane.preview()->loadCount();
    pane.show(a, true);
    EXPECT_EQ(pane.preview()->loadCount(), reads) << "the same file is not read again";
    pane.show(b, true);
    pane.show(a, true);
    ASSERT_TRUE(settled(pane));
    EXPECT_EQ(pane.preview()->loadCount(), reads + 2);
    EXPECT_EQ(pane.preview()->content().text, "alpha");

    pane.show(a, false);
    EXPECT_EQ(pane.titleLabel()->text(), "a.txt") << "a remote item keeps its name and facts";
    EXPECT_EQ(pane.preview()->file(), std::nullopt);

    FileItem parent = *FileItem::fromLocalPath(tree.root());
    parent.isParentLink = true;
    pane.show(parent, true);
    EXPECT_TRUE(pane.titleLabel()->text().isEmpty());
    EXPECT_TRUE(pane.info()->text().isEmpty());
    EXPECT_EQ(pane.currentURL(), std::nullopt);
}

TEST_F(PreviewControllerTest, AnApplicationBundleShowsItsIconInsteadOfAPreview) {
    FileItem bundle = *FileItem::fromLocalPath(tree.folder("Tool.app"));
    PreviewController pane;
    pane.resize(300, 500);
    pane.QWidget::show();
    pane.show(bundle, true);
    EXPECT_TRUE(pane.applicationIcon()->isVisible());
    EXPECT_FALSE(pane.preview()->isVisible());
    EXPECT_EQ(pane.currentURL(), std::nullopt);
    pane.show(*FileItem::fromLocalPath(tree.folder("docs")), true);
    EXPECT_FALSE(pane.applicationIcon()->isVisible());
    EXPECT_TRUE(pane.preview()->isVisible());
    EXPECT_EQ(pane.info()->text().split('\n').first(), "Folder");
}

}  // namespace
}  // namespace skerro
