// A folder held open by a walk: entered only when it is the folder that was checked, every act
// inside it bound to it wherever it is moved, and the walk able to tell when it left its place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>

#include "engine/HeldFolder.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

TEST(HeldFolderTest, EntersOnlyTheFolderThatWasChecked) {
    struct Case {
        const char* what;
        std::function<void(const TempTree&)> afterCheck;  // what happens to "sub" after its identity was taken
        bool entered;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"left alone", [](const TempTree&) {}, true},
             {"swapped for a link to a folder",
              [](const TempTree& t) {
                  fs::rename(t.path("sub"), t.path("sub.moved"));
                  fs::create_directory_symlink(t.path("sub.moved"), t.path("sub"));
              },
              false},
             {"swapped for another folder",
              [](const TempTree& t) {
                  fs::rename(t.path("sub"), t.path("sub.moved"));
                  fs::create_directory(t.path("sub"));
              },
              false},
             {"swapped for a file",
              [](const TempTree& t) {
                  fs::rename(t.path("sub"), t.path("sub.moved"));
                  test::writeFile(t.path("sub"), "a file");
              },
              false},
             {"removed", [](const TempTree& t) { fs::remove(t.path("sub")); }, false},
         }) {
        TempTree tree{{"sub/", ""}};
        const HeldFolder top = HeldFolder::open(tree.root());
        const SafeFileIdentity checked = *top.entry("sub");
        c.afterCheck(tree);
        const std::optional<HeldFolder> sub = top.enter("sub", checked);
        EXPECT_EQ(sub.has_value(), c.entered) << c.what;
        if (sub) {
            EXPECT_EQ(sub->path(), tree.path("sub")) << c.what;
            EXPECT_TRUE(sub->identity().sameNode(checked)) << c.what;
        }
    }
}

TEST(HeldFolderTest, ActsStayInTheHeldFolderWhereverItIsMovedAndItKnowsItLeftItsPlace) {
    TempTree tree{{"sub/", ""}, {"outside/", ""}};
    const HeldFolder top = HeldFolder::open(tree.root());
    const std::optional<HeldFolder> sub = top.enter("sub", *top.entry("sub"));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->inPlace());
    const SafeFileIdentity outside = *SafeFileIdentity::capture(tree.path("outside"));

    fs::rename(tree.path("sub"), tree.path("sub.moved"));
    fs::create_directory_symlink(tree.path("outside"), tree.path("sub"));
    EXPECT_FALSE(sub->inPlace());

    sub->makeFolder("made", 0700);
    { OpenDescriptor file = sub->openFile("written", O_WRONLY | O_CREAT | O_EXCL, 0600); }
    sub->makeLink("target", "link");
    sub->setMode(0750);
    EXPECT_TRUE(fs::is_empty(tree.path("outside"))) << "nothing lands behind the link";
    EXPECT_EQ(SafeFileIdentity::capture(tree.path("outside"))->mode, outside.mode) << "nor is it changed";
    EXPECT_TRUE(fs::is_directory(tree.path("sub.moved/made")));
    EXPECT_TRUE(fs::is_regular_file(tree.path("sub.moved/written")));
    EXPECT_EQ(SafeFileIdentity::capture(tree.path("sub.moved"))->mode & 07777, 0750u);

    // A link in an entry's place is never opened, whatever it points to.
    try {
        top.openFile("sub", O_RDONLY);
        ADD_FAILURE() << "a link was opened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ELOOP);
    }
    sub->removeTree("made");
    sub->removeFile("written");
    EXPECT_EQ(sub->linkTarget("link"), "target");
}

// A folder the walk has just made is entered only when it is one of ours that nobody else may enter:
// something put in its place by another user (even a real folder) is refused.
TEST(HeldFolderTest, EntersACreatedFolderOnlyWhenItIsOursAndOwnerOnly) {
    TempTree tree;
    const HeldFolder top = HeldFolder::open(tree.root());
    top.makeFolder("mine", 0700);
    EXPECT_TRUE(top.enterCreated("mine"));

    ASSERT_EQ(::mkdir(tree.path("open").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(tree.path("open").c_str(), 0755), 0);
    EXPECT_FALSE(top.enterCreated("open"));

    fs::create_directory_symlink(tree.path("mine"), tree.path("link"));
    EXPECT_FALSE(top.enterCreated("link"));

    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(tree.path("theirs").c_str(), 0700), 0);
        ASSERT_EQ(::chown(tree.path("theirs").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(top.enterCreated("theirs"));
    }
}

// A failure's clean-up takes away only the node it made: what another put at the name since stays,
// and the answer says whether anything is still there.
TEST(HeldFolderTest, RemovesAnEntryOnlyWhileItIsStillTheNodeThatWasMade) {
    struct Case {
        const char* what;
        bool folder;                               // "work" is a folder, removed as a whole tree
        bool withMade;                             // the caller knows the node it made
        std::function<void(TempTree&)> afterMade;  // what happens at "work" after it was made
        bool removed;
    };
    const auto replaced = [](TempTree& t) {
        // Moved aside, so its node is not freed and handed to the newcomer.
        fs::rename(t.path("work"), t.path("aside"));
        t.file("work", "someone else's");
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a file left alone", false, true, [](TempTree&) {}, true},
             {"a tree left alone", true, true, [](TempTree&) {}, true},
             {"a file replaced", false, true, replaced, false},
             {"a tree replaced", true, true, replaced, false},
             {"a file made, then a link in its place", false, true,
              [](TempTree& t) {
                  fs::rename(t.path("work"), t.path("aside"));
                  fs::create_symlink(t.path("kept"), t.path("work"));
              },
              false},
             {"nothing known of what was made", false, false, [](TempTree&) {}, false},
         }) {
        SCOPED_TRACE(c.what);
        TempTree tree{{"kept", "x"}};
        if (c.folder)
            tree.file("work/inner/deep", "data");
        else
            tree.file("work", "data");
        const HeldFolder top = HeldFolder::open(tree.root());
        const FolderEntry work(top, "work");
        const std::optional<SafeFileIdentity> made = c.withMade ? work.identity() : std::nullopt;
        c.afterMade(tree);

        const bool left = work.removeIfStill(made, c.folder);
        EXPECT_EQ(left, !c.removed);
        EXPECT_EQ(fs::exists(fs::symlink_status(tree.path("work"))), !c.removed);
        EXPECT_TRUE(fs::exists(tree.path("kept")));
    }
    // Nothing at the name to begin with: nothing is left, and nothing throws.
    TempTree tree;
    const HeldFolder top = HeldFolder::open(tree.root());
    EXPECT_FALSE(FolderEntry(top, "gone").removeIfStill(std::nullopt, true));
}

// A folder entered from another goes through its own descriptor, and by its name only while the
// name still holds it: whatever was put at the name meanwhile keeps everything in it.
TEST(HeldFolderTest, RemovesAnEnteredFolderOnlyWhileItsNameHoldsIt) {
    struct Case {
        const char* what;
        std::function<void(TempTree&)> meanwhile;  // what happens at "work" once it is held
        bool removed;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"left where it was", [](TempTree&) {}, true},
             {"moved aside, a link to another folder in its place",
              [](TempTree& t) {
                  fs::rename(t.path("work"), t.path("aside"));
                  fs::create_directory_symlink(t.path("other"), t.path("work"));
              },
              false},
             {"moved aside, another folder in its place",
              [](TempTree& t) {
                  fs::rename(t.path("work"), t.path("aside"));
                  fs::rename(t.path("other"), t.path("work"));
              },
              false},
         }) {
        SCOPED_TRACE(c.what);
        TempTree tree{{"work/inner/deep", "ours"}, {"work/top", "ours"}, {"other/kept", "theirs"}};
        const HeldFolder top = HeldFolder::open(tree.root());
        const std::optional<HeldFolder> work = top.enter("work", *top.entry("work"));
        ASSERT_TRUE(work);
        c.meanwhile(tree);

        EXPECT_EQ(top.removeEntered(*work), c.removed);
        EXPECT_TRUE(work->names().empty()) << "what the held folder held is gone wherever it is";
        if (c.removed) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("work"))));
            EXPECT_EQ(test::readFile(tree.path("other/kept")), "theirs");
        } else {
            EXPECT_EQ(test::readFile(tree.path("work/kept")), "theirs");
        }
    }
}
