/*
 * Checks how an item, its locality and the URL already shown are turned into the preview column's
 * state, and how an item's details become lines of text. Both are static calls on made-up items,
 * so no panel or window is needed. The first two tests cover what is shown and when it must be
 * read again; the last covers the information text.
 */
#include <gtest/gtest.h>

#include "panels/PreviewPaneState.h"
#include "settings/Formatters.h"

namespace skerro {
namespace {

// Folders get size -1 whatever is passed, so the size argument counts only for files.
FileItem item(const char* name, bool folder, std::int64_t size) {
    FileItem result;
    result.url = std::filesystem::path("/data") / name;
    result.name = name;
    result.isDirectory = folder;
    result.size = folder ? -1 : size;
    return result;
}

TEST(PreviewPaneStateTest, DecidesWhatTheColumnShowsForEachKindOfItem) {
    using C = PreviewPaneState::Content;
    FileItem parent = item("..", true, -1);
    parent.isParentLink = true;
    struct Case {
        const char* name;
        std::optional<FileItem> item;
        bool isLocal;
        C content;
        bool hasURL;
    };
    // The bundle suffix matches in any case, as Tool.APP shows, but a name that is nothing but
    // ".app" is an ordinary folder. Only the preview content carries a URL.
    for (const Case& c : std::initializer_list<Case>{
             {"no item", std::nullopt, true, C::nothing, false},
             {"parent entry", parent, true, C::nothing, false},
             {"local file", item("a.txt", false, 3), true, C::preview, true},
             {"local folder", item("docs", true, -1), true, C::preview, true},
             {"application bundle", item("Tool.APP", true, -1), true, C::applicationIcon, false},
             {"a hidden folder named .app", item(".app", true, -1), true, C::preview, true},
             {"remote file", item("a.txt", false, 3), false, C::nothing, false},
             {"remote .app folder", item("Tool.app", true, -1), false, C::nothing, false},
         }) {
        const PreviewPaneState state = PreviewPaneState::decide(c.item, c.isLocal, std::nullopt);
        EXPECT_EQ(state.content, c.content) << c.name;
        EXPECT_EQ(state.currentURL.has_value(), c.hasURL) << c.name;
        // Remote items keep their title even though their content is nothing; only a missing item
        // and the parent entry have none.
        EXPECT_EQ(state.title.empty(), !c.item || c.item->isParentLink) << c.name;
    }
}

TEST(PreviewPaneStateTest, TheSameLocalFileIsNotReadAgain) {
    const FileItem a = item("a.txt", false, 3);
    const FileItem b = item("b.txt", false, 3);
    EXPECT_TRUE(PreviewPaneState::decide(a, true, std::nullopt).reload);
    // The last argument is the URL shown so far; an equal one makes a second read needless.
    EXPECT_FALSE(PreviewPaneState::decide(a, true, a.url).reload);
    EXPECT_TRUE(PreviewPaneState::decide(a, true, b.url).reload);
    EXPECT_EQ(PreviewPaneState::decide(std::nullopt, true, a.url).currentURL, std::nullopt) << "emptied";
}

TEST(PreviewPaneStateTest, TheInformationHasOnlyTheLinesTheItemHas) {
    FileItem file = item("a.txt", false, 1025);
    EXPECT_EQ(PreviewPaneState::infoLines(file), formatSize(1025));
    EXPECT_EQ(PreviewPaneState::infoLines(item("docs", true, -1)), "Folder");
    FileItem bundle = item("Tool.app", true, -1);
    bundle.isPackage = true;
    EXPECT_EQ(PreviewPaneState::infoLines(bundle), formatSize(-1)) << "a package shows its size line";
    FileItem link = item("l", false, 4);
    link.isSymlink = true;
    link.posixPermissions = 0755;
    link.owner = "ann";
    link.linkTarget = "../target";
    // A default date still counts as set, so its line appears. The expected text uses the same
    // formatter, which keeps the test independent of the date format.
    link.modified = Date{};
    // The leading l comes from isSymlink and the rest from 0755: 7 gives rwx, each 5 gives r-x.
    EXPECT_EQ(PreviewPaneState::infoLines(link),
              formatSize(4) + "\nModified: " + listDateFormatter().string(Date{}) + "\nlrwxr-xr-x  ann\n→ ../target");
}

}  // namespace
}  // namespace skerro
