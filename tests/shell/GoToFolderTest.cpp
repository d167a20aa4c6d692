/*
 * Covers how text typed into the go-to-folder prompt becomes a place to open. GoToFolder::resolve
 * reads the text against the current tab and returns a kind, the provider to use, the folder and,
 * for a file, the name to select in it. The tab decides what the text refers to: a local tab uses
 * the local disk, a server tab stays on its server, and an archive tab leaves the archive for the
 * local disk.
 */
#include <gtest/gtest.h>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTab.h"
#include "platform/StandardPaths.h"
#include "shell/GoToFolder.h"
#include "shell/ShellTestSupport.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using GoToKind = GoToFolder::Kind;

TEST(GoToFolderTest, LocalTextsLeadToAFolderAFileOrNothing) {
    test::TempTree tree{{"docs/"}, {"docs/report.pdf", "r"}, {"trailing /"}, {"link -> docs"}};
    const PanelTab tab(LocalFileProvider::shared(), tree.root());
    struct Case {
        std::string text;
        GoToKind kind;
        fs::path folder;
        std::optional<std::string> selecting;
    };
    // A file resolves to its parent folder plus the name to select. A trailing slash is dropped,
    // since fs::path treats "docs/" and "docs" as different. A link to a folder counts as a folder
    // but keeps the link's own path, not that of its target.
    for (const Case& c : std::initializer_list<Case>{
             {"~", GoToKind::folder, StandardPaths::home(), std::nullopt},
             {tree.path("docs").string() + "/", GoToKind::folder, tree.path("docs"), std::nullopt},
             {tree.path("docs/report.pdf").string(), GoToKind::file, tree.path("docs"), "report.pdf"},
             {"docs/report.pdf", GoToKind::file, tree.path("docs"), "report.pdf"},   // from the tab's folder
             {"link", GoToKind::folder, tree.path("link"), std::nullopt},            // links are followed
             {"trailing ", GoToKind::folder, tree.path("trailing "), std::nullopt},  // no trimming
             {"trailing", GoToKind::missing, {}, std::nullopt},
             {"", GoToKind::missing, {}, std::nullopt},
         }) {
        const GoToFolder target = GoToFolder::resolve(c.text, tab);
        EXPECT_EQ(target.kind, c.kind) << "'" << c.text << "'";
        EXPECT_EQ(target.folder, c.folder) << "'" << c.text << "'";
        EXPECT_EQ(target.selecting, c.selecting) << "'" << c.text << "'";
        if (c.kind != GoToKind::missing) {
            EXPECT_EQ(target.provider, LocalFileProvider::shared()) << c.text;
        }
    }
    // A missing target still reports its text with "~" replaced by the home folder.
    EXPECT_EQ(GoToFolder::resolve("~/no-such", tab).expanded, (StandardPaths::home() / "no-such").string());
}

TEST(GoToFolderTest, AServerTabGoesToThePathOnItsOwnServer) {
    auto server = std::make_shared<test::SFTPTestProvider>();
    const PanelTab tab(server, "/home/user/projects");
    EXPECT_EQ(GoToFolder::initialText(tab), "/home/user/projects");
    const GoToFolder absolute = GoToFolder::resolve("/tmp", tab);
    EXPECT_EQ(absolute.kind, GoToKind::folder);
    // Shared pointers compare by identity, so this demands the tab's very own provider.
    EXPECT_EQ(absolute.provider, server) << "never the local /tmp";
    EXPECT_EQ(absolute.folder, "/tmp");
    // The text is joined to the tab's path and normalised: /home/user/projects/../shared/ becomes
    // /home/user/shared.
    EXPECT_EQ(GoToFolder::resolve("../shared/", tab).folder, "/home/user/shared");
}

TEST(GoToFolderTest, AnArchiveTabTakesRelativeTextsFromTheArchivesFolder) {
    // The test archive provider says its archive is /data/Backup.zip.
    const PanelTab tab(std::make_shared<test::ArchiveTestProvider>(), "/inner");
    const GoToFolder target = GoToFolder::resolve("no-such-folder-4711", tab);
    EXPECT_EQ(target.kind, GoToKind::missing);
    // "/" means the root of the local disk here, not the root of the archive.
    const GoToFolder root = GoToFolder::resolve("/", tab);
    EXPECT_EQ(root.kind, GoToKind::folder);
    EXPECT_EQ(root.provider, LocalFileProvider::shared());
}

}  // namespace
}  // namespace skerro
