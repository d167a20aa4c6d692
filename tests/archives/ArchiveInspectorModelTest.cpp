/*
 * Checks the model behind the archive view without any window: entries go in, and tree order,
 * totals and German texts come out. The first test follows one model through opening, building,
 * showing folders and failing, so each expectation depends on the calls before it. The second test
 * needs no model object, since the ratio and the pane widths are static functions of their
 * arguments.
 */
#include <gtest/gtest.h>

#include "archives/ArchiveInspectorModel.h"
#include "support/TempTree.h"

namespace fs = std::filesystem;

namespace skerro {
namespace {

using Entry = ArchiveService::Entry;

std::vector<std::string> childNames(const EmbeddedZIPNode& node) {
    std::vector<std::string> names;
    for (const auto& child : node.children) names.push_back(child->name + (child->isDirectory ? "/" : ""));
    return names;
}

TEST(ArchiveInspectorModelTest, BuildsASortedTreeWithCountsAndTexts) {
    test::TempTree tree;
    // The 30 bytes are the packed size for the ratio below: 30 of 100 unpacked bytes gives 70 %.
    const fs::path archive = tree.file("a.zip", std::string(30, 'z'));
    ArchiveInspectorModel model;
    model.open(archive, std::nullopt);
    EXPECT_EQ(model.statusText(), "Archiv wird gelesen …");
    EXPECT_EQ(model.detailText(), "ZIP-Archiv · Nur Lesen");
    const Date when = dateFromSecondsSince1970(1700000000);
    // Six entries give four files, because the repeated docs/file10.txt counts once. The four
    // folders are a, docs, deep and deep/x, the last two known only from a file's path. The size
    // of -1 adds nothing, so the total is 40 + 30 + 30 = 100.
    model.build({{"b.txt", 40, when, false},
                 {"docs/file10.txt", 30, when, false},
                 {"docs/File2.txt", 30, when, false},
                 {"a/", -1, when, true},
                 {"deep/x/y.txt", -1, std::nullopt, false},
                 {"docs/file10.txt", 30, when, false}});
    EXPECT_EQ(childNames(*model.root()), (std::vector<std::string>{"a/", "deep/", "docs/", "b.txt"}));
    EXPECT_EQ(childNames(*model.root()->children[2]), (std::vector<std::string>{"File2.txt", "file10.txt"}));
    EXPECT_EQ(model.fileCount(), 4);
    EXPECT_EQ(model.folderCount(), 4);
    EXPECT_EQ(model.totalUncompressed(), 100);
    EXPECT_EQ(model.statusText(), "a.zip · 4 Dateien · 4 Ordner · Nur Lesen");
    EXPECT_NE(model.detailText().find("\nKompression: 70 %\n"), std::string::npos) << model.detailText();
    EXPECT_EQ(model.treeText(*model.root()), "\U0001F5DC\uFE0F  a.zip");

    model.showFolder(model.root()->children[2]);
    EXPECT_EQ(model.statusText(), "a.zip  /  docs · 2 Einträge · Nur Lesen");
    EXPECT_EQ(model.detailText(), "Verzeichnis\n\nPfad:\ndocs\n\n2 direkte Einträge\n\nNur Lesen");
    model.showFolder(model.root()->children[0]);
    EXPECT_EQ(model.detailText(), "Verzeichnis\n\nPfad:\na\n\n0 direkte Einträge\n\nNur Lesen");
    EXPECT_EQ(ArchiveInspectorModel::cellText(*model.root()->children[3], "ext"), "txt");
    EXPECT_EQ(ArchiveInspectorModel::cellText(*model.root()->children[0], "size"), "<DIR>");
    EXPECT_EQ(ArchiveInspectorModel::cellText(*model.root()->children[1]->children[0]->children[0], "date"), "—");

    model.fail("kaputt");
    EXPECT_EQ(model.statusText(), "ZIP-Archiv konnte nicht gelesen werden: kaputt");
}

TEST(ArchiveInspectorModelTest, RatioAndWidths) {
    EXPECT_EQ(ArchiveInspectorModel::compressionRatio(120, 100), "-19 %");
    EXPECT_EQ(ArchiveInspectorModel::compressionRatio(30, 100), "70 %");
    EXPECT_EQ(ArchiveInspectorModel::compressionRatio(std::nullopt, 100), "—");
    EXPECT_EQ(ArchiveInspectorModel::compressionRatio(30, 0), "—");
    // The widths sit on both sides of each step: nothing up to 919, 175 from 920 to 1099, then 220
    // from 1100.
    for (const auto& [width, details] :
         std::vector<std::pair<int, int>>{{919, 0}, {920, 175}, {1099, 175}, {1100, 220}})
        EXPECT_EQ(ArchiveInspectorModel::detailsWidth(width), details) << width;
    EXPECT_EQ(ArchiveInspectorModel::treeWidth(400), 170);
    EXPECT_EQ(ArchiveInspectorModel::treeWidth(4000), 360);
}

}  // namespace
}  // namespace skerro
