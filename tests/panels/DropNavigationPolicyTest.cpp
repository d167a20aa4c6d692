/*
 * Checks where a drop leads: to a folder, to a folder with one name selected in it, or nowhere.
 * The first two tests pass real paths from a temporary tree, because the answer depends on what
 * lies on disk, and compare it as text through describe. The last test covers the step before
 * that, turning the text of a URI list into local paths, where an entry that is no local file
 * stays in the list as nullopt.
 */
#include <gtest/gtest.h>

#include "panels/DropNavigationPolicy.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
using Destination = DropNavigationPolicy::Destination;
using Target = DropNavigationPolicy::Target;

namespace {

// Writes a destination as its directory, followed by the selected name in brackets if there is
// one, or as "none", so that a table row can hold the whole result in one string.
std::string describe(const std::optional<Destination>& destination) {
    if (!destination) return "none";
    return destination->directory.string() + (destination->selection ? " [" + *destination->selection + "]" : "");
}

}  // namespace

TEST(DropNavigationPolicyTest, FoldersOpenAndFilesOpenTheirFolderWithTheNameSelected) {
    TempTree tree;
    // A name ending in a slash makes a folder, and an arrow makes a symbolic link to what follows
    // it.
    tree.build({{"Docs/", ""},
                {"Docs/report.pdf", "%PDF"},
                {"Tool.app/", ""},
                {"Viewer.APP", "not a folder"},
                {"to-docs -> Docs"},
                {"to-report -> Docs/report.pdf"},
                {"to-tool -> Tool.app"},
                {"dangling -> missing"}});
    const std::string root = tree.root().string();
    struct Case {
        std::vector<DropNavigationPolicy::DroppedURL> urls;
        Target target;
        std::string expected;
    };
    // The path decides the outcome here, as the other arguments stay fixed. An application counts
    // as a file to select, also when reached through to-tool, and Viewer.APP shows that a plain
    // file is selected as well. Two items give "none" even though Docs and to-docs lead to the
    // same folder.
    for (const Case& c : std::initializer_list<Case>{
             {{tree.path("Docs")}, Target::pathBar, root + "/Docs"},
             {{tree.path("Docs/")}, Target::tab, root + "/Docs"},
             {{tree.path("Docs/../Docs/report.pdf")}, Target::newTab, root + "/Docs [report.pdf]"},
             {{tree.path("to-docs")}, Target::pathBar, root + "/Docs"},           // a link to a folder is the folder
             {{tree.path("to-report")}, Target::pathBar, root + " [to-report]"},  // the link's own name
             {{tree.path("Tool.app")}, Target::tab, root + " [Tool.app]"},
             {{tree.path("Viewer.APP")}, Target::tab, root + " [Viewer.APP]"},
             {{tree.path("to-tool")}, Target::pathBar, root + " [to-tool]"},  // resolves to an ".app"
             {{tree.path("dangling")}, Target::pathBar, root + " [dangling]"},
             {{tree.path("gone")}, Target::pathBar, "none"},  // cannot be examined
             {{tree.path("Docs"), tree.path("to-docs")}, Target::pathBar, "none"},
             {{std::nullopt}, Target::tab, "none"},  // not a file URL
             {{}, Target::tab, "none"},
         }) {
        // Guards the label against an empty list and a nullopt entry, both of which occur in the
        // table.
        std::string first = c.urls.empty() || !c.urls[0] ? "-" : c.urls[0]->string();
        EXPECT_EQ(describe(DropNavigationPolicy::destination(c.urls, c.target, true, true, false)), c.expected)
            << first << " (" << c.urls.size() << " items) on target " << static_cast<int>(c.target);
    }
}

TEST(DropNavigationPolicyTest, TheFileListOpensOnlyAFolderFromAnotherApplication) {
    TempTree tree;
    tree.build({{"Docs/", ""}, {"Docs/report.pdf", "%PDF"}, {"Tool.app/", ""}});
    const std::string docs = tree.path("Docs").string();
    struct Case {
        const char* what;
        std::filesystem::path dropped;
        bool fromOtherApplication;
        bool setting;
        bool option;
        std::string fileList;  // the path bar takes every one of them
    };
    // The first row meets every condition, and each later row breaks just one of them, so a wrong
    // result points to the condition that was missed.
    for (const Case& c : std::initializer_list<Case>{
             {"folder from elsewhere", tree.path("Docs"), true, true, false, docs},
             {"from one of our panels", tree.path("Docs"), false, true, false, "none"},
             {"setting off", tree.path("Docs"), true, false, false, "none"},
             {"Option held", tree.path("Docs"), true, true, true, "none"},
             {"a file", tree.path("Docs/report.pdf"), true, true, false, "none"},
             {"an application", tree.path("Tool.app"), true, true, false, "none"},
         }) {
        EXPECT_EQ(describe(DropNavigationPolicy::destination({c.dropped}, Target::fileList, c.fromOtherApplication,
                                                             c.setting, c.option)),
                  c.fileList)
            << c.what;
        // The same drop must lead somewhere on the path bar, which shows that the limits belong to
        // the file list alone.
        EXPECT_NE(describe(DropNavigationPolicy::destination({c.dropped}, Target::pathBar, c.fromOtherApplication,
                                                             c.setting, c.option)),
                  "none")
            << c.what << " on the path bar";
    }
}

TEST(DropNavigationPolicyTest, ReadsFileURLsOfAnURIListAsBytes) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    // Percent escapes become single bytes, so caf%C3%A9 ends in two bytes. The cut-off escape %2
    // stays as written, while %00 is refused, since a path cannot hold a zero byte. Of the hosts,
    // an empty one and localhost give a path; server does not.
    for (const Case& c : std::initializer_list<Case>{
             {"file:///tmp/a%20b", "/tmp/a b"},
             {"file://localhost/tmp/x", "/tmp/x"},
             {"FILE:///tmp/x", "/tmp/x"},
             {"file:/tmp/x", "/tmp/x"},
             {"file:///tmp/caf%C3%A9", "/tmp/caf\xC3\xA9"},
             {"file:///tmp/bad%FFname", "/tmp/bad\xFFname"},  // not UTF-8: kept as bytes
             {"file:///tmp/x%2", "/tmp/x%2"},
             {"file:///tmp/nul%00", std::nullopt},
             {"file://server/share/x", std::nullopt},
             {"https://example.com/x", std::nullopt},
             {"file://", std::nullopt},
         }) {
        // Compares the native bytes, so a name that is not valid UTF-8 goes through no conversion.
        auto path = DropNavigationPolicy::localPathOfURL(c.url);
        EXPECT_EQ(path ? std::optional<std::string>(path->native()) : std::nullopt, c.path) << c.url;
    }
    // The comment and the blank line are dropped, but the https entry keeps its place as nullopt,
    // which makes three. The last line counts although no line break ends it.
    auto urls = DropNavigationPolicy::parseURIList("# comment\r\nfile:///a\r\n\r\nhttps://x/y\r\nfile:///b");
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[0], std::filesystem::path("/a"));
    EXPECT_EQ(urls[1], std::nullopt);
    EXPECT_EQ(urls[2], std::filesystem::path("/b"));
}
