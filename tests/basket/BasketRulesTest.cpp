// The basket's refusals, confirmation texts and ZIP names over a real folder tree.
#include "basket/BasketRules.h"

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

class BasketRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A trailing "/" makes a folder and "->" a link. The links give second spellings of
        // src/folder, src/a.txt and dest, which the cases below use to tell a comparison of text
        // from a comparison of real places.
        tree.build({{"src/a.txt", "a"},
                    {"src/b.txt", "b"},
                    {"src/folder/inner.txt", "i"},
                    {"src/folder/dest/", ""},
                    {"dest/there.txt", "t"},
                    {"dest/", ""},
                    {"alias -> src/folder"},
                    {"fileLink -> src/a.txt"},
                    {"destLink -> dest"}});
    }
    // Gives the native string, so that expected refusal details can be joined with "\n" and
    // compared byte for byte.
    std::string p(const char* relative) const { return tree.path(relative).native(); }
    TempTree tree;
};

// A refusal carries a message and the path at fault. For two collected items that clash, the
// detail is both paths, one per line, in the order they were collected and in the spelling they
// were collected with, not the resolved one.
TEST_F(BasketRulesTest, RefusesTransfersInTheOrderOfTheChecks) {
    const std::string nested = "Source and destination must not be the same or nested.";
    const std::string together = "Do not collect a folder together with its contents.";
    struct Case {
        std::string name;
        std::vector<fs::path> items;
        std::string destination;
        std::optional<BasketRefusal> refusal;
    };
    // The link cases pull in two directions. With "alias" as the destination, the link is
    // resolved, so inner.txt already lies there and is refused. With "alias" as a collected item,
    // it stands for the link itself, so it does not hold src/folder/dest and passes. Among the
    // collected items, a.txt and fileLink still count as the same item.
    const std::vector<Case> cases{
        {"two files into another folder", {p("src/a.txt"), p("src/b.txt")}, p("dest"), std::nullopt},
        {"a vanished item",
         {p("src/a.txt"), p("src/gone")},
         p("dest"),
         BasketRefusal{"A collected source file no longer exists.", p("src/gone")}},
        {"an item already in the destination",
         {p("src/a.txt"), p("dest/there.txt")},
         p("dest"),
         BasketRefusal{nested, p("dest/there.txt")}},
        {"an item already in the destination reached through a link",
         {p("src/folder/inner.txt")},
         p("alias"),
         BasketRefusal{nested, p("src/folder/inner.txt")}},
        {"a folder holding the destination",
         {p("src/folder")},
         p("src/folder/dest"),
         BasketRefusal{nested, p("src/folder")}},
        {"a folder that is the destination",
         {p("src/folder")},
         p("src/folder"),
         BasketRefusal{nested, p("src/folder")}},
        {"a folder and a file inside it",
         {p("src/folder"), p("src/folder/inner.txt")},
         p("dest"),
         BasketRefusal{together, p("src/folder") + "\n" + p("src/folder/inner.txt")}},
        {"a file, then the folder holding it",
         {p("src/folder/inner.txt"), p("src/folder")},
         p("dest"),
         BasketRefusal{together, p("src/folder/inner.txt") + "\n" + p("src/folder")}},
        {"the same item through a link",
         {p("src/a.txt"), p("fileLink")},
         p("dest"),
         BasketRefusal{together, p("src/a.txt") + "\n" + p("fileLink")}},
        {"a folder and a file inside it under a linked spelling",
         {p("src/folder"), p("alias/inner.txt")},
         p("dest"),
         BasketRefusal{together, p("src/folder") + "\n" + p("alias/inner.txt")}},
        {"a link to a folder is no folder holding the destination", {p("alias")}, p("src/folder/dest"), std::nullopt},
    };
    // A row without a refusal expects nullopt, so this one comparison covers accepted and refused
    // transfers, message and path included.
    for (const Case& c : cases) EXPECT_EQ(BasketRules::checkTransfer(c.items, c.destination), c.refusal) << c.name;
}

// destLink points to a real folder and is refused all the same: the destination itself has to be a
// folder, not a link to one. A file and a missing path get the same message, with the path as
// given.
TEST_F(BasketRulesTest, TheDestinationMustBeAFolderItself) {
    EXPECT_EQ(BasketRules::checkDestination(tree.path("dest")), std::nullopt);
    for (const char* relative : {"destLink", "src/a.txt", "missing"})
        EXPECT_EQ(BasketRules::checkDestination(tree.path(relative)),
                  (BasketRefusal{"The destination folder is unavailable.", p(relative)}))
            << relative;
}

TEST_F(BasketRulesTest, ListsTwelveSourcesAndMarksMore) {
    std::vector<fs::path> items;
    for (int index = 1; index <= 13; ++index) items.push_back("/f/" + std::to_string(index));
    // Twelve is the largest number listed in full, so this list sits right at the limit and the
    // thirteen items above go one past it.
    const std::vector<fs::path> twelve(items.begin(), items.begin() + 12);

    std::string expected = "Destination (active pane):\n/d\n\nSource files:";
    for (const fs::path& item : twelve) expected += "\n" + item.native();
    const std::string closing =
        "\n\nSkerro Basket stores references. Move removes sources only after a successful transfer.";
    // With twelve items there is no "…" line. With thirteen, the last path is replaced by a single
    // "…" before the closing sentence, so /f/13 must not appear.
    EXPECT_EQ(BasketRules::transferConfirmationText("/d", twelve), expected + closing);
    EXPECT_EQ(BasketRules::transferConfirmationText("/d", items), expected + "\n…" + closing);
    // The number in brackets is the one passed in and is not cut to the twelve that the text
    // lists.
    EXPECT_EQ(BasketRules::transferConfirmationMessage(false, 13), "Skerro Basket – Copy (13)");
    EXPECT_EQ(BasketRules::transferConfirmationMessage(true, 2), "Skerro Basket – Move (2)");
    EXPECT_EQ(BasketRules::zipConfirmationMessage(13), "Skerro Basket – Create ZIP (13)");
    EXPECT_NE(
        BasketRules::zipConfirmationText("/d/x.zip", items).find("ZIP archive:\n/d/x.zip\n\nSource files:\n/f/1\n"),
        std::string::npos);
    // The "…" line follows the twelfth source directly, and a blank line parts it from the closing
    // sentence.
    EXPECT_NE(BasketRules::zipConfirmationText("/d/x.zip", items).find("\n/f/12\n…\n\n"), std::string::npos);
    // A name that is not UTF-8 is shown with a replacement character.
    EXPECT_EQ(BasketRules::sourceLines({std::string("/f/caf\xE9")}), "Source files:\n/f/caf\uFFFD");
}

// White space around the typed name is cut and ".zip" is added unless the name ends in it in any
// case, so "  Photos.ZIP \n" becomes "Photos.ZIP" and not "Photos.ZIP.zip". The checks apply to
// the finished name: ".." turns into "...zip", an ordinary file name, and is accepted, while a "/"
// or nothing before the extension is refused.
TEST_F(BasketRulesTest, NamesTheArchive) {
    // dangling.zip is a link whose target does not exist. A check that follows links would see
    // nothing there, yet the name is taken and has to be refused.
    tree.build({{"dest/Taken.zip", ""}, {"dest/dangling.zip -> nowhere"}});
    struct Case {
        const char* typed;
        const char* name;
        const char* refusal;  // none when accepted
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Skerro Basket.zip", "Skerro Basket.zip", nullptr},
             {"Photos", "Photos.zip", nullptr},
             {"  Photos.ZIP \n", "Photos.ZIP", nullptr},
             {"a", "a.zip", nullptr},
             {"", ".zip", "Invalid ZIP archive name."},
             {"   ", ".zip", "Invalid ZIP archive name."},
             {"a/b", "a/b.zip", "Invalid ZIP archive name."},
             {"..", "...zip", nullptr},
             {"Taken", "Taken.zip", "The archive already exists."},
             {"dangling", "dangling.zip", "The archive already exists."},
         }) {
        EXPECT_EQ(BasketRules::zipArchiveName(c.typed), c.name) << c.typed;
        const BasketRules::ZIPTarget target = BasketRules::zipTarget(tree.path("dest"), c.typed);
        if (c.refusal) {
            // The refusal is dereferenced on the next line, so the test has to stop here if there
            // is none.
            ASSERT_TRUE(target.refusal) << c.typed;
            EXPECT_EQ(target.refusal->message, c.refusal) << c.typed;
            // A refused name must come without an archive path, so a caller cannot go on with one
            // by mistake.
            EXPECT_FALSE(target.archive) << c.typed;
        } else {
            EXPECT_EQ(target.archive, tree.path("dest") / c.name) << c.typed;
        }
    }
}

}  // namespace
}  // namespace skerro
