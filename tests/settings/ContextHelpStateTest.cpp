#include <gtest/gtest.h>

#include "settings/ContextHelpState.h"
#include "tests/settings/HelpArticleTesting.h"

using namespace skerro;

namespace {

// A small table in table order; "Zielordner" stands only in the German text.
std::vector<HelpArticle> smallTable() {
    return {
        {"legalprivacy", "Rechtliches", "Legal & Privacy", "# Recht\nLokale Daten.", "# Legal\nLocal data."},
        {"overview", "Erste Schritte", "Getting started", "# Start\nZwei Fenster.", "# Start\nTwo panels."},
        {"copy", "Kopieren", "Copy", "# Kopieren\nDer Zielordner.", "# Copy\nThe target folder."},
        {"delete", "Löschen", "Delete", "# Löschen\nPapierkorb.", "# Delete\nThe Trash folder."},
    };
}

}  // namespace

TEST(ContextHelpStateTest, OpensAtTheOverviewAndFallsBackToItForUnknownTopics) {
    ContextHelpState state(smallTable());
    EXPECT_EQ(state.selectedTopic(), "overview");
    EXPECT_EQ(state.filtered().size(), 4u);
    state.select("copy");
    EXPECT_EQ(state.selectedTopic(), "copy");
    EXPECT_EQ(state.heading(true), "Kopieren");
    state.select("no-such-topic");
    EXPECT_EQ(state.selectedTopic(), "overview");

    ContextHelpState real;
    real.select("hexeditor");
    EXPECT_EQ(real.heading(false), "Hex editor");
    EXPECT_EQ(real.eyebrow(false), "Search and inspect  /  Offline guide");
    EXPECT_EQ(real.status(false), "32 topics · Offline guide · F1: contextual help");
}

TEST(ContextHelpStateTest, AnEnglishSearchMissesAGermanOnlyWordAndShowsNoResults) {
    ContextHelpState state(smallTable());
    state.select("delete");
    state.filter("Zielordner", false);
    EXPECT_TRUE(state.showsNoResults());
    EXPECT_TRUE(state.filtered().empty());
    EXPECT_EQ(state.article(), nullptr);
    EXPECT_EQ(state.heading(false), "No results");
    EXPECT_EQ(state.status(false), "0 topics · Offline guide · F1: contextual help");
    EXPECT_EQ(state.eyebrow(false), "File management  /  Offline guide");  // keeps naming the last article
    EXPECT_EQ(ContextHelpState::noResultsText(false),
              "No topics match this search. Try another word or check the spelling.");

    state.filter("Zielordner", true);  // the same word in German finds the article
    EXPECT_EQ(test::articleIds(state.filtered()), std::vector<std::string>{"copy"});
    EXPECT_EQ(state.selectedTopic(), "copy");

    // Clearing the search after no result shows the first article of the table.
    state.filter("Zielordner", false);
    state.filter("", false);
    EXPECT_EQ(state.filtered().size(), 4u);
    EXPECT_EQ(state.selectedTopic(), "legalprivacy");
}

TEST(ContextHelpStateTest, ASearchKeepsAMatchingArticleElseShowsTheFirstMatch) {
    ContextHelpState state(smallTable());
    state.select("delete");
    state.filter("folder", false);  // copy and delete match; delete stays
    EXPECT_EQ(test::articleIds(state.filtered()), (std::vector<std::string>{"copy", "delete"}));
    EXPECT_EQ(state.selectedTopic(), "delete");

    state.filter("  target ", false);  // delete no longer matches: the first match
    EXPECT_EQ(state.selectedTopic(), "copy");

    state.filter("", false);  // all listed again, the article stays
    EXPECT_EQ(state.filtered().size(), 4u);
    EXPECT_EQ(state.selectedTopic(), "copy");
}

TEST(ContextHelpStateTest, ATopicHiddenByTheSearchClearsIt) {
    ContextHelpState state(smallTable());
    state.filter("trash", false);
    ASSERT_EQ(state.selectedTopic(), "delete");
    EXPECT_EQ(state.query(), "trash");

    state.select("delete");  // listed: the search stays
    EXPECT_EQ(state.query(), "trash");
    EXPECT_EQ(state.filtered().size(), 1u);

    state.select("overview");  // hidden: the search empties and all are listed
    EXPECT_EQ(state.selectedTopic(), "overview");
    EXPECT_EQ(state.query(), "");
    EXPECT_EQ(state.filtered().size(), 4u);

    state.filter("nothing at all", false);
    state.select("copy");  // a topic requested while "No results" shows
    EXPECT_EQ(state.selectedTopic(), "copy");
    EXPECT_EQ(state.query(), "");
    EXPECT_EQ(state.status(true), "4 Themen · Offline-Handbuch · F1: kontextsensitive Hilfe");
}
