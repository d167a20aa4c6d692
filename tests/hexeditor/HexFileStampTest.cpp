/*
 * Checks how a file's state is captured for comparison, and which file the path of an application
 * bundle leads to. The stamp test changes one thing at a time on a real file and captures again
 * after each step. The bundle test writes small bundles into a temporary tree and compares the
 * resolved path, or the error text, with a table.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/DuvaneError.h"
#include "hexeditor/HexFileStamp.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

// The name goes in without XML escaping, so callers must pass one free of markup characters.
std::string plist(const std::string& executable) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleName</key>\n\t<string>Tool</string>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>" +
           executable + "</string>\n</dict>\n</plist>\n";
}

// Puts the path or the error text into one string, so that a single table covers both outcomes.
// Any other exception type passes through and fails the test.
std::string targetOrError(const fs::path& bundle) {
    try {
        return resolveHexEditorTarget(bundle).string();
    } catch (const DuvaneError& error) {
        return error.description();
    }
}

}  // namespace

TEST(HexFileStampTest, TheStampSeesNanosecondsLinksAndRewrites) {
    TempTree tree;
    const fs::path file = tree.file("a.bin", "abc");
    const HexFileStamp first = HexFileStamp::capture(file);
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(first.links, 1);
    struct timespec times[2] = {{0, UTIME_OMIT}, {first.changedSeconds, first.changedNanos + 1}};
    // The nanosecond field must stay below 1,000,000,000, so 999,999,999 plus one carries into the
    // next second.
    if (first.changedNanos == 999'999'999) times[1] = {first.changedSeconds + 1, 0};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_NE(HexFileStamp::capture(file), first) << "one nanosecond later";
    const HexFileStamp touched = HexFileStamp::capture(file);
    // touched was captured after the time was changed, so the last comparison can differ only
    // because of this link.
    ASSERT_EQ(::link(file.c_str(), tree.path("b.bin").c_str()), 0);
    EXPECT_EQ(HexFileStamp::capture(file).links, 2);
    EXPECT_NE(HexFileStamp::capture(file), touched);
}

TEST(HexFileStampTest, ABundleOpensAtItsMainExecutableOnly) {
    TempTree tree;
    tree.file("Good.app/Contents/Info.plist", plist("Good"));
    // The literal is split because a hex escape takes in every hex digit that follows it: joined
    // up, it would swallow the E of ELF.
    tree.file("Good.app/Contents/MacOS/Good",
              "\x7F"
              "ELF");
    tree.file("Linked.app/Contents/Info.plist", plist("Linked"));
    tree.file("elsewhere", "x");
    tree.symlink("Linked.app/Contents/MacOS/Linked", tree.path("elsewhere"));
    tree.file("Escaping.app/Contents/Info.plist", plist("../../../elsewhere"));
    tree.file("Missing.app/Contents/Info.plist", plist("Missing"));
    tree.folder("Missing.app/Contents/MacOS");
    tree.file("NoInfo.app/Contents/MacOS/NoInfo", "x");
    tree.file("Folder.app/Contents/Info.plist", plist("Folder"));
    tree.folder("Folder.app/Contents/MacOS/Folder");
    tree.file("Plain/Contents/Info.plist", plist("Plain"));
    tree.file("Plain/Contents/MacOS/Plain", "x");
    tree.symlink("Alias.app", tree.path("Good.app"));
    const std::string refused = "No readable main executable was found in this application bundle.";
    struct Case {
        const char* bundle;
        std::string result;
    };
    // Plain has the same layout as a good bundle and lacks only the .app ending.
    for (const Case& c : std::initializer_list<Case>{
             {"Good.app", tree.path("Good.app/Contents/MacOS/Good").string()},
             {"Alias.app", tree.path("Good.app/Contents/MacOS/Good").string()},
             {"Linked.app", refused},
             {"Escaping.app", refused},
             {"Missing.app", refused},
             {"NoInfo.app", refused},
             {"Folder.app", refused},
             {"Plain", refused},
         }) {
        EXPECT_EQ(targetOrError(tree.path(c.bundle)), c.result) << c.bundle;
    }
}
