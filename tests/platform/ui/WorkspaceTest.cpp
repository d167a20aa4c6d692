#include <gtest/gtest.h>

#include "platform/StandardPaths.h"
#include "platform/ui/Workspace.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using skerro::test::iconColor;
using skerro::test::sameColor;

namespace {

class WorkspaceTest : public ::testing::Test {
protected:
    void TearDown() override { test::removeIconTheme(); }
};

}  // namespace

TEST_F(WorkspaceTest, ContentTypesComeFromTheMimeDatabase) {
    auto text = Workspace::contentType("txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->name.toStdString(), "text/plain");
    EXPECT_FALSE(text->description.isEmpty());
    auto upper = Workspace::contentType("TXT");
    ASSERT_TRUE(upper) << "extensions are matched without regard to case";
    EXPECT_EQ(upper->name, text->name);
    auto archive = Workspace::contentType("tar.gz");
    ASSERT_TRUE(archive);
    EXPECT_NE(archive->name.toStdString(), "application/gzip") << "the longest extension decides";

    for (const char* unknown : {"zzq", "", "\xff\xfe"})
        EXPECT_FALSE(Workspace::contentType(unknown)) << "'" << unknown << "'";
}

TEST_F(WorkspaceTest, SpecialFoldersTakeTheirOwnThemeIcons) {
    test::installIconTheme({{"folder", Qt::blue},
                            {"folder-documents", Qt::red},
                            {"user-home", Qt::green},
                            {"text-x-generic", Qt::gray},
                            {"text-plain", Qt::yellow}});
    const std::filesystem::path home = StandardPaths::home();
    std::filesystem::create_directories(home / "Documents");
    std::filesystem::create_directories(home / "Projects");

    EXPECT_TRUE(sameColor(iconColor(Workspace::icon(home / "Documents")), Qt::red));
    EXPECT_TRUE(sameColor(iconColor(Workspace::icon(home / "Documents/")), Qt::red)) << "a trailing slash";
    EXPECT_TRUE(sameColor(iconColor(Workspace::icon(home)), Qt::green));
    EXPECT_TRUE(sameColor(iconColor(Workspace::icon(home / "Projects")), Qt::blue)) << "an ordinary folder";
    EXPECT_TRUE(sameColor(iconColor(Workspace::folderIcon()), Qt::blue));
    EXPECT_TRUE(sameColor(iconColor(Workspace::genericFileIcon()), Qt::gray));
    EXPECT_TRUE(sameColor(iconColor(Workspace::symbolicLinkIcon()), Qt::gray)) << "no link icon in this theme";
    auto text = Workspace::contentType("txt");
    ASSERT_TRUE(text);
    EXPECT_TRUE(sameColor(iconColor(text->icon), Qt::yellow));
}

TEST_F(WorkspaceTest, VolumesTakeTheIconOfTheirKind) {
    test::installIconTheme({{"folder", Qt::blue},
                            {"drive-harddisk", Qt::red},
                            {"media-removable", Qt::green},
                            {"network-server", Qt::yellow}});
    test::TempTree tree;
    const std::filesystem::path root = tree.folder("volume");
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, false, false)), Qt::red));
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, true, false)), Qt::green)) << "the older name";
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, false, true)), Qt::yellow));
    test::installIconTheme({{"folder", Qt::blue}, {"drive-removable-media", Qt::cyan}});
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, true, false)), Qt::cyan));
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, false, false)), Qt::blue))
        << "without a disk icon, the folder's own";
}
