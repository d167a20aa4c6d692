/*
 * Follows the contextual help from a window's class name to a topic, from the topic to an article,
 * and on to the texts around it. Separate tables decide whether the help is German, first with
 * plain values and then with real settings and locale variables. Search and topic list are checked
 * on hand-made article lists as well as the real one, because filtering keeps the table's order
 * while the navigation regroups the matches by category. The locale variables and the Localizer
 * belong to the whole process, so the tests that change them have to keep the change to
 * themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "settings/ContextHelp.h"
#include "support/LocaleEnvironment.h"
#include "support/TempTree.h"
#include "tests/settings/HelpArticleTesting.h"

using namespace skerro;

namespace {

using test::LocaleEnvironment;

}  // namespace

TEST(ContextHelpTest, TheTopicFollowsTheWindowsClassName) {
    struct Case {
        // Tells a window without a controller (nullopt) from one with an empty class name; both
        // must end at the overview.
        std::optional<std::string_view> className;
        const char* topic;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"SyncWindowController", "synchronization"},
             {"SyncHistoryWindowController", "synchronization"},
             {"ConnectionsWindowController", "sftp"},
             {"MultiRenameWindowController", "rename"},
             {"ViewerWindowController", "viewer"},
             {"HexEditorWindowController", "hexeditor"},  // also contains "editorwindow"
             {"EditorWindowController", "editor"},
             {"DuplicatesWindowController", "duplicates"},
             {"SearchWindowController", "search"},
             {"CompareWindowController", "compare"},
             {"ArchiveStructureWindowController", "archives"},
             {"PropertiesWindowController", "sizes"},
             {"skerro::SettingsWindowController", "settings"},
             {"skerro::HexEditorWindowController", "hexeditor"},  // a qualified name
             {"TextReportWindow", "overview"},
             {"ContextHelpWindowController", "overview"},
             {"", "overview"},
             {std::nullopt, "overview"},
         }) {
        EXPECT_EQ(helpTopic(c.className), c.topic) << (c.className ? *c.className : "no controller");
    }
}

TEST(ContextHelpTest, ATopicWithoutArticleOpensTheOverview) {
    EXPECT_EQ(helpArticleForTopic("safecopy").enTitle, "Skerro SafeCopy and recovery");
    // Runs the full way from class name to article, so a topic name that has no article of its own
    // would show up as the overview.
    EXPECT_EQ(helpArticleForTopic(helpTopic("HexEditorWindowController")).id, "hexeditor");
    EXPECT_EQ(helpArticleForTopic("no-such-topic").id, "overview");
    EXPECT_EQ(helpArticleForTopic("").id, "overview");
}

TEST(ContextHelpTest, TheHelpLanguageFollowsTheSettingElseTheFirstSystemLanguage) {
    struct Case {
        const char* languageOverride;
        std::vector<std::string> system;
        bool german;
    };
    // A setting that is not empty decides alone: "de-AT" gives English even though the system says
    // "de-AT" too. With an empty setting only the first system language counts, and there the
    // regional "de-AT" is German, while "de" in second place after "en-GB" changes nothing.
    for (const Case& c : std::initializer_list<Case>{
             {"de", {"en-GB"}, true},
             {"de-AT", {"de-AT"}, false},  // a regional variant of German is not "de"
             {"en", {"de-DE"}, false},
             {"", {"de-AT", "en"}, true},
             {"", {"en-GB", "de"}, false},
             {"", {}, false},  // no language at all reads as English
         }) {
        EXPECT_EQ(helpPrefersGerman(c.languageOverride, c.system), c.german)
            << "override '" << c.languageOverride << "', " << c.system.size() << " system languages";
    }
}

TEST(ContextHelpTest, WithoutASettingTheLocaleVariablesDecide) {
    test::TempTree tree;
    // Keeps the settings in a file of the temporary tree, so the override written for each row
    // stays out of any other defaults file.
    UserDefaults defaults{tree.path("defaults.json")};
    AppSettings settings(defaults);
    struct Case {
        const char* languageOverride;
        const char* language;
        const char* lang;
        bool german;
    };
    // In the first row LANGUAGE wins over LANG, so de_DE gives German despite en_US. In the last
    // row both variables say German, yet the setting "de-AT" still leads to English.
    for (const Case& c : std::initializer_list<Case>{
             {"", "de_DE", "en_US.UTF-8", true},
             {"", nullptr, "de_AT.UTF-8", true},
             {"", "de_DE", "C", false},  // the C locale ignores LANGUAGE and names no language
             {"", nullptr, "C", false},
             {"", nullptr, "POSIX", false},
             {"", nullptr, nullptr, false},
             {"de", nullptr, "C", true},
             {"de-AT", "de_DE", "de_DE.UTF-8", false},
         }) {
        // Built anew for each row, and alive until the row's check is done, because
        // helpPrefersGerman(settings) reads the locale at the time of the call.
        LocaleEnvironment environment(c.language, nullptr, nullptr, c.lang);
        // Set in every row, the empty ones included, since the settings object is shared by all
        // rows and would otherwise keep the previous override.
        settings.setLanguageOverride(c.languageOverride);
        EXPECT_EQ(helpPrefersGerman(settings), c.german)
            << "override '" << c.languageOverride << "', LANGUAGE " << (c.language ? c.language : "unset") << ", LANG "
            << (c.lang ? c.lang : "unset");
    }
}

TEST(ContextHelpTest, SearchLooksAtTitleAndTextOfTheHelpLanguageOnly) {
    // The words are chosen so that a match can have only one cause: "Zielordner" stands in German
    // text alone, "target" sits inside markup, and "Löschen" and "café" carry the accents.
    const std::vector<HelpArticle> articles = {
        {"copy", "Kopieren", "Copy", "# Kopieren\nDer **Zielordner** muss existieren.",
         "# Copy\nThe **target** must exist."},
        {"delete", "Löschen", "Delete and Trash", "# Löschen\nPapierkorb leeren.", "# Delete\nEmpty the Trash."},
        {"tabs", "Tabs", "Tabs", "# Tabs\nFavoriten.", "# Tabs\nFavorite locations, café names."},
    };
    struct Case {
        const char* query;
        bool german;
        std::vector<std::string> ids;
    };
    // Blanks around a query are cut off, so one made of blanks only counts as empty and lists
    // everything. The single letter "t" is found in "target", "Delete" and "Tabs", so all three
    // articles match and come back in table order.
    for (const Case& c : std::initializer_list<Case>{
             {"", false, {"copy", "delete", "tabs"}},
             {"  \n\t", false, {"copy", "delete", "tabs"}},
             {"Zielordner", false, {}},  // a German-only word misses in English
             {"Zielordner", true, {"copy"}},
             {"zielordner", true, {"copy"}},
             {"LOSCHEN", true, {"delete"}},  // case and accents ignored
             {"Cafe", false, {"tabs"}},
             {" trash ", false, {"delete"}},
             {"**target**", false, {"copy"}},  // the markup is searched too
             {"Tabs", true, {"tabs"}},
             {"t", false, {"copy", "delete", "tabs"}},  // results keep the table's order
             {"nowhere", false, {}},
         }) {
        EXPECT_EQ(test::articleIds(filterHelpArticles(articles, c.query, c.german)), c.ids)
            << "query '" << c.query << "'" << (c.german ? " in German" : " in English");
    }
}

TEST(ContextHelpTest, TheTopicListShowsOnlyCategoriesWithMatchesInTheirOwnOrder) {
    // Flattens the rows to text, with headers in brackets and articles by their id, so that a
    // whole list can be compared at once.
    auto describe = [](const std::vector<HelpNavigationRow>& rows) {
        std::vector<std::string> described;
        for (const HelpNavigationRow& row : rows)
            described.push_back(row.isCategory() ? "[" + row.category->en + "]" : row.article->id);
        return described;
    };
    const std::vector<HelpNavigationRow> all = helpNavigationRows(helpArticles());
    EXPECT_EQ(all.size(), 38u);  // 6 headers and 32 articles
    // Row 0 is the header of the first category, so its first article stands at index 1.
    EXPECT_EQ(describe(all)[1], "overview");

    // Within a category its own order decides, not the order of the matches; an article in no
    // category is not listed.
    std::vector<HelpArticle> filtered;
    // The ids are deliberately out of order: "status" comes first here and last in the result. Of
    // the six headers only the two with matches remain.
    for (const char* id : {"status", "unlisted", "hexeditor", "legalprivacy", "search"}) {
        const HelpArticle* article = findHelpArticle(helpArticles(), id);
        // No article has the id "unlisted", so one is made up for it; it belongs to no category
        // and must be missing from the result.
        filtered.push_back(article ? *article : HelpArticle{id, id, id, "# x", "# x"});
    }
    EXPECT_EQ(describe(helpNavigationRows(filtered)),
              (std::vector<std::string>{"[Search and inspect]", "search", "hexeditor", "[System and support]",
                                        "legalprivacy", "status"}));
    EXPECT_TRUE(helpNavigationRows({}).empty());
}

TEST(ContextHelpTest, StatusAndEyebrowTextsNameTheGuide) {
    EXPECT_EQ(helpStatusText(0, false), "0 topics · Offline guide · F1: contextual help");
    EXPECT_EQ(helpStatusText(32, true), "32 Themen · Offline-Handbuch · F1: kontextsensitive Hilfe");
    EXPECT_EQ(helpEyebrowText("hexeditor", false), "Search and inspect  /  Offline guide");
    EXPECT_EQ(helpEyebrowText("legalprivacy", true), "System und Support  /  Offline-Handbuch");
    // A topic outside the categories gets a general name in place of the category, in the language
    // asked for.
    EXPECT_EQ(helpEyebrowText("unknown", false), "User guide  /  Offline guide");
    EXPECT_EQ(helpEyebrowText("unknown", true), "Handbuch  /  Offline-Handbuch");
}

// The help's texts are chosen by language in one place: German from the help's own table, English
// through the program's translation table like every other window's texts.
TEST(ContextHelpTest, HelpTextsComeFromTheHelpsTableInGermanAndTheLocalizerOtherwise) {
    // The installed text differs from the English key on purpose: only a lookup through the
    // Localizer can return it, and the German rows must not be affected by it.
    Localizer::shared().setTable("xx", {{"Help topics", "Help topics (installed table)"}});
    struct Case {
        const char* english;
        bool german;
        const char* shown;
    };
    // The last row has no German text and comes back unchanged, so a missing translation shows
    // English and not an empty string.
    for (const Case& c : std::initializer_list<Case>{
             {"Help topics", true, "Hilfethemen"},
             {"Help topics", false, "Help topics (installed table)"},
             {"Skerro Duvane – Help", true, "Skerro Duvane – Hilfe"},
             {"Skerro Duvane – Help", false, "Skerro Duvane – Help"},
             {"Open contextual help", true, "Kontextsensitive Hilfe öffnen"},
             {"A text the help has no German for", true, "A text the help has no German for"},
         })
        EXPECT_EQ(helpLocalized(c.english, c.german), c.shown) << c.english << " / " << c.german;
    // The table installed above has no entry for this text, so it stays English.
    EXPECT_EQ(helpStatusText(3, false), "3 topics · Offline guide · F1: contextual help");
    // Empties the shared table again, so the changed "Help topics" does not reach tests that run
    // later.
    Localizer::shared().setTable("", {});
}
