// The basket's list over a real folder tree, names that are not UTF-8 included.
#include "basket/DropStackModel.h"

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Works on the text of the path alone: doubled slashes, "." and ".." are folded and a trailing "/"
// is dropped, and ".." at the root stays at the root. An empty result marks a path that cannot be
// collected, as for relative and empty input.
TEST(DropStackModelTest, StandardizesLexicallyWithoutResolvingLinks) {
    struct Case {
        const char* given;
        const char* standardized;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/tmp/x/../y", "/tmp/y"},
             {"/tmp/./y/", "/tmp/y"},
             {"//tmp//y", "/tmp/y"},
             {"/..", "/"},
             {"/", "/"},
             {"relative/y", ""},
             {"", ""},
         }) {
        EXPECT_EQ(DropStackModel::standardized(c.given), fs::path(c.standardized)) << c.given;
    }
}

class DropStackModelAddTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.build({{"a/one.txt", "1"}, {"a/two.txt", "2"}, {"b/", ""}, {"link -> a/one.txt"}});
        // Counts the notifications, so the tests can tell a change that was reported from one that
        // only altered the list.
        model.onChange = [this] { ++changes; };
    }
    std::vector<fs::path> urls() const { return model.urls(); }

    TempTree tree;
    DropStackModel model;
    int changes = 0;
};

TEST_F(DropStackModelAddTest, AddsExistingItemsOnceInOrder) {
    // The single byte E9 is "é" in Latin-1 but not valid UTF-8. The path has to come back from the
    // model with its bytes unchanged, or it would no longer name the file.
    const fs::path odd = tree.file(std::string("a/caf\xE9.txt"), "latin-1");
    struct Case {
        std::string name;
        std::vector<fs::path> given;
        std::vector<fs::path> collected;  // after the case, starting empty
    };
    // Duplicates are found after standardizing, so b/../a/one.txt and a/one.txt give one entry,
    // and the first mention sets its place. Links are not resolved for this, so a link and its
    // target are two entries.
    const std::vector<Case> cases{
        {"order and duplicates in one call",
         {tree.path("a/two.txt"), tree.path("a/one.txt"), tree.path("a/two.txt")},
         {tree.path("a/two.txt"), tree.path("a/one.txt")}},
        {"dot-dot spelling of a collected path",
         {tree.path("b/../a/one.txt"), tree.path("a/one.txt")},
         {tree.path("a/one.txt")}},
        {"root, empty and relative paths", {"/", "", "a/one.txt"}, {}},
        {"missing item", {tree.path("a/missing")}, {}},
        {"a link is its own entry, not its target",
         {tree.path("a/one.txt"), tree.path("link")},
         {tree.path("a/one.txt"), tree.path("link")}},
        {"a folder with a trailing slash", {tree.path("b").native() + "/"}, {tree.path("b")}},
        {"a name that is not UTF-8", {odd}, {odd}},
    };
    for (const Case& c : cases) {
        // Empties the list directly and sets the counter back before add(), so each case starts
        // from nothing and counts only its own notification.
        model.entries.clear();
        changes = 0;
        model.add(c.given);
        EXPECT_EQ(urls(), c.collected) << c.name;
        EXPECT_EQ(changes, 1) << c.name << ": onChange also when nothing was added";
    }
}

// The path is standardized before it is looked up, so another spelling finds the entry. The second
// call matches nothing and still notifies, which makes the count 2.
TEST_F(DropStackModelAddTest, RemovesByStandardizedPathAndAlwaysReportsTheChange) {
    model.add({tree.path("a/one.txt"), tree.path("a/two.txt")});
    changes = 0;
    model.remove(tree.path("b/../a/one.txt"));
    EXPECT_EQ(urls(), std::vector<fs::path>{tree.path("a/two.txt")});
    model.remove(tree.path("a/none"));
    EXPECT_EQ(urls(), std::vector<fs::path>{tree.path("a/two.txt")});
    EXPECT_EQ(changes, 2);
}

// An entry goes only if its id is in the snapshot, its path is among the transferred ones and the
// last argument allows removal. The three calls below leave out one condition at a time.
TEST_F(DropStackModelAddTest, RemovesOnlyTransferredEntriesOfTheSnapshot) {
    model.add({tree.path("a/one.txt"), tree.path("a/two.txt")});
    const std::vector<DropStackModel::Entry> snapshot = model.entries;
    model.add({tree.path("b")});  // collected while the job ran
    // A later entry of the same path as a transferred one has another id and stays.
    model.remove(tree.path("a/two.txt"));
    model.add({tree.path("a/two.txt")});
    changes = 0;

    // With false as the last argument nothing goes, although one.txt is both in the snapshot and
    // transferred. With true and no transferred paths nothing goes either. Unlike remove(),
    // neither call notifies.
    EXPECT_EQ(model.removeTransferred(snapshot, {tree.path("a/one.txt"), tree.path("b")}, false), 0u);
    EXPECT_EQ(model.removeTransferred(snapshot, {}, true), 0u);
    EXPECT_EQ(changes, 0) << "nothing removed, nothing reported";

    // All three paths are given as transferred, but only one.txt goes. b was collected after the
    // snapshot, and two.txt was removed and added again, so its present entry has an id the
    // snapshot does not know.
    EXPECT_EQ(model.removeTransferred(snapshot, {tree.path("a/one.txt"), tree.path("a/two.txt"), tree.path("b")}, true),
              1u);
    EXPECT_EQ(urls(), (std::vector<fs::path>{tree.path("b"), tree.path("a/two.txt")}));
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace skerro
