/*
 * Checks the help contents themselves: the tables of articles and categories, and the English and
 * German text of each article. The texts go through parseHelpArticle and helpSectionTitles, and
 * the headings and pictures found are compared with two outlines kept here in the order of
 * helpArticles(). Further tests scan the raw texts for broken markup and for names from other
 * systems. A change to an article's headings or pictures therefore needs the same change in the
 * outlines, and a new article also changes the fixed counts.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/HelpArticle.h"
#include "settings/HelpArticleMarkup.h"

using namespace skerro;

TEST(HelpArticleTest, TheTablesListEveryArticleInExactlyOneCategory) {
    const std::vector<HelpArticle>& articles = helpArticles();
    // Stops here on a wrong count, because the lines below take the first, the twelfth and the
    // last article by position.
    ASSERT_EQ(articles.size(), 32u);
    EXPECT_EQ(articles.front().id, "legalprivacy");  // first in search results
    EXPECT_EQ(articles[11].enTitle, "Connection Center – SSH / SFTP");
    EXPECT_EQ(articles.back().id, "status");

    std::set<std::string> ids;
    // insert() reports false in second for an id that is already in the set, so a duplicate is
    // named as soon as it is met.
    for (const HelpArticle& article : articles) EXPECT_TRUE(ids.insert(article.id).second) << article.id;

    const std::vector<Category>& categories = helpCategories();
    ASSERT_EQ(categories.size(), 6u);
    EXPECT_EQ(categories[0].en, "Getting started");
    EXPECT_EQ(categories[3].icon, "arrow.left.arrow.right");
    // Counts how often the categories list each id; operator[] starts a new id at zero. With 32
    // different ids placed, each found among 32 articles whose ids differ, no article can be left
    // without a category.
    std::map<std::string, int> placed;
    for (const Category& category : categories)
        for (const std::string& id : category.ids) ++placed[id];
    EXPECT_EQ(placed.size(), 32u);
    for (const auto& [id, count] : placed) {
        // A count of two means that an article appears twice, either in two categories or within
        // one.
        EXPECT_EQ(count, 1) << id;
        EXPECT_NE(findHelpArticle(articles, id), nullptr) << id;
    }
    // An unknown id gives a null pointer, so callers have to check the result.
    EXPECT_EQ(findHelpArticle(articles, "nothing"), nullptr);
}

TEST(HelpArticleTest, EveryTextOpensWithOneHeadingAndHasAtMostFiveSections) {
    for (const HelpArticle& article : helpArticles()) {
        for (bool german : {false, true}) {
            SCOPED_TRACE(article.id + (german ? " (de)" : " (en)"));
            const std::vector<HelpParagraph> paragraphs = parseHelpArticle(article.text(german));
            // front() on an empty vector is undefined, so an empty result must end the test before
            // the next line.
            ASSERT_FALSE(paragraphs.empty());
            EXPECT_EQ(paragraphs.front().kind, HelpParagraph::Kind::title);
            std::size_t titles = 0;
            // The comparison adds 1 for a title and 0 for anything else.
            for (const HelpParagraph& paragraph : paragraphs) titles += paragraph.kind == HelpParagraph::Kind::title;
            EXPECT_EQ(titles, 1u);
            // helpSectionTitles leaves the title out, so an article may have six headings in all.
            EXPECT_LE(helpSectionTitles(article.text(german)).size(), 5u);
        }
    }
}

namespace {

// What one article's text must contain in one language. The headings are written as they read
// after parsing, without hashes or bold marks. There is at least the title, which the comparison
// below relies on when it skips the first entry.
struct Outline {
    const char* id;
    std::vector<std::string> headings;  // the title, then the sections
    // The base is what remains without "Help-" and the language suffix: "sync" stands for
    // Help-sync-en and for Help-sync-de, so both outlines can use the same word.
    std::vector<std::string> pictures;  // the picture names' bases, in order
};

const std::vector<Outline>& englishOutline() {
    // Entries are matched with helpArticles() by position, so their order must be the same; the id
    // is there to show when it is not. The pictures listed add up to the 11 that are checked at
    // the end of each language: three in safecopy and one in each of eight other articles.
    static const std::vector<Outline> outline = {
        {"legalprivacy", {"Legal & Privacy", "Local data and connections", "Recovery"}, {}},
        {"smartdrop", {"Skerro Smart Drop Navigation", "Path bar and tabs", "File transfers"}, {"smartdrop"}},
        {"safecopy",
         {"Skerro SafeCopy", "Skerro VavoZorev", "Skerro Recovery Center", "Limits"},
         {"safecopy", "vavozorev", "recovery"}},
        {"hexeditor",
         {"Hex editor – inspect and edit binary files", "Navigation and search", "Editing", "Safety and limits"},
         {}},
        {"overview", {"Skerro Duvane – Getting started", "Start safely", "Contextual help"}, {}},
        {"panels", {"Two file panels", "Navigation", "Divider", "New file (⇧F4)", "Views"}, {}},
        {"synchronization",
         {"Skerro Devu Zazazi", "Comparison and modes", "Review the plan", "Filters and safety",
          "SafeCopy, VavoZorev and Recovery", "Limits"},
         {"sync"}},
        {"sync-delete", {"Safety of deletions"}, {}},
        {"copy", {"Copy and move"}, {}},
        {"delete", {"F8, delete and Trash"}, {}},
        {"network", {"Network connections"}, {}},
        {"sftp",
         {"Set up a server connection", "Authentication and profiles", "Test and connect", "Server identity",
          "Protected folders and administrative access", "Empty or slow directories"},
         {"connection"}},
        {"ssh-key-check", {"Unsafe SSH key permissions", "Repair", "Troubleshooting"}, {"ssh-key-check"}},
        {"sizes", {"Sizes", "Startup and cache"}, {}},
        {"viewer", {"File viewer (F3)", "Web preview"}, {}},
        {"editor", {"Built-in editor (F4)", "Steps", "Encodings and line endings"}, {}},
        {"rename", {"Rename and batch rename", "Steps", "Examples", "Batch rename"}, {"rename"}},
        {"search", {"Find files", "Steps", "Quick filter vs. search", "No results?"}, {}},
        {"duplicates", {"Duplicate files"}, {}},
        {"compare", {"Compare files and directories", "Procedure", "Interpreting results"}, {}},
        {"archives", {"Archives"}, {}},
        {"checksums", {"SHA-256 checksums", "Procedure", "Security limitation"}, {}},
        {"transfers", {"Transfer queue", "Automatic cleanup", "Checking the result"}, {"queue"}},
        {"settings", {"Settings and appearance", "Eleven themes", "Layout", "Limits"}, {}},
        {"keyboard", {"Keyboard"}, {}},
        {"permissions", {"Permissions and access", "App Management"}, {}},
        {"troubleshooting", {"Troubleshooting"}, {}},
        {"fileShelf",
         {"Skerro Basket", "Collect", "Resize and collapse", "Choose a destination and transfer", "Automatic clearing",
          "Safety and limitations"},
         {"basket"}},
        {"directoryTree", {"Directory tree", "Using the tree", "Limits"}, {}},
        {"selection",
         {"Selecting and marking items", "Safe workflow", "Invert Selection (Num*)", "Directories"},
         {"selection"}},
        {"tabs", {"Tabs and favorite locations", "Steps", "Important"}, {}},
        {"status", {"Understanding status and progress", "Progress is not success", "After a transfer", "Note"}, {}},
    };
    return outline;
}

// The German texts keep the English structure; nine of them have one section more.
const std::vector<Outline>& germanOutline() {
    // The extra section is not always the last one: "rename" has it directly after the title and
    // "sizes" in the middle, while "copy" has it at the end. Comparing sections between the
    // languages by position would therefore fail for these articles.
    static const std::vector<Outline> outline = {
        {"legalprivacy", {"Rechtliches & Datenschutz", "Lokale Daten und Verbindungen", "Wiederherstellung"}, {}},
        {"smartdrop", {"Skerro Smart Drop Navigation", "Pfadleiste und Tabs", "Dateiübertragungen"}, {"smartdrop"}},
        {"safecopy",
         {"Skerro SafeCopy", "Skerro VavoZorev", "Skerro Recovery Center", "Grenzen"},
         {"safecopy", "vavozorev", "recovery"}},
        {"hexeditor",
         {"Hex-Editor – Binärdateien untersuchen und bearbeiten", "Navigation und Suche", "Bearbeiten",
          "Sicherheit und Grenzen"},
         {}},
        {"overview", {"Skerro Duvane – Erste Schritte", "Sicher beginnen", "Kontextsensitive Hilfe"}, {}},
        {"panels", {"Zwei Dateifenster", "Navigation", "Trennlinie", "Neue Datei (⇧F4)", "Ansichten"}, {}},
        {"synchronization",
         {"Skerro Devu Zazazi", "Vergleich und Modi", "Den Plan prüfen", "Filter und Sicherheit",
          "SafeCopy, VavoZorev und Wiederherstellung", "Grenzen"},
         {"sync"}},
        {"sync-delete", {"Sicherheit beim Löschen"}, {}},
        {"copy", {"Kopieren und Verschieben", "Konflikte"}, {}},
        {"delete", {"F8, Löschen und Papierkorb", "Endgültig löschen"}, {}},
        {"network", {"Netzwerkverbindungen", "Eingebundene Freigaben"}, {}},
        {"sftp",
         {"Eine Serververbindung einrichten", "Anmeldung und Profile", "Testen und verbinden", "Identität des Servers",
          "Geschützte Ordner und administrativer Zugriff", "Leere oder langsame Ordner"},
         {"connection"}},
        {"ssh-key-check",
         {"Unsichere Berechtigungen von SSH-Schlüsseln", "Reparieren", "Fehlersuche"},
         {"ssh-key-check"}},
        {"sizes", {"Größen", "Sortierung", "Start und Zwischenspeicher"}, {}},
        {"viewer", {"Dateibetrachter (F3)", "Webvorschau"}, {}},
        {"editor", {"Eingebauter Editor (F4)", "Schritte", "Codierungen und Zeilenenden"}, {}},
        {"rename",
         {"Umbenennen und Mehrfach-Umbenennen", "Direkt umbenennen (F2)", "Schritte", "Beispiele",
          "Mehrfach-Umbenennen"},
         {"rename"}},
        {"search", {"Dateien suchen", "Schritte", "Schnellfilter oder Suche", "Keine Ergebnisse?"}, {}},
        {"duplicates", {"Doppelte Dateien", "Aufräumen"}, {}},
        {"compare", {"Dateien und Ordner vergleichen", "Vorgehen", "Ergebnisse deuten"}, {}},
        {"archives", {"Archive", "Sicherheit beim Entpacken"}, {}},
        {"checksums", {"SHA-256-Prüfsummen", "Vorgehen", "Grenzen der Sicherheit"}, {}},
        {"transfers", {"Übertragungswarteschlange", "Automatisches Aufräumen", "Das Ergebnis prüfen"}, {"queue"}},
        {"settings", {"Einstellungen und Erscheinungsbild", "Elf Designs", "Layout", "Grenzen"}, {}},
        {"keyboard", {"Tastatur", "Tastenkürzel ändern"}, {}},
        {"permissions", {"Berechtigungen und Zugriff", "Ordner ohne Leserecht", "App-Verwaltung"}, {}},
        {"troubleshooting", {"Fehlersuche"}, {}},
        {"fileShelf",
         {"Skerrokorb", "Sammeln", "Größe ändern und einklappen", "Ziel wählen und übertragen", "Automatisches Leeren",
          "Sicherheit und Grenzen"},
         {"basket"}},
        {"directoryTree", {"Verzeichnisbaum", "Den Baum verwenden", "Grenzen"}, {}},
        {"selection",
         {"Objekte auswählen und markieren", "Sicherer Ablauf", "Markierung umkehren (Num*)", "Ordner"},
         {"selection"}},
        {"tabs", {"Tabs und bevorzugte Orte", "Schritte", "Wichtig"}, {}},
        {"status",
         {"Status und Fortschritt verstehen", "Fortschritt ist nicht Erfolg", "Nach einer Übertragung", "Hinweis"},
         {}},
    };
    return outline;
}

// Joins the runs without regard to bold, so a heading compares equal to the outline whether or not
// part of it was marked.
std::string runText(const HelpParagraph& paragraph) {
    std::string text;
    for (const HelpTextRun& run : paragraph.runs) text += run.text;
    return text;
}

}  // namespace

// Each text carries exactly its language's outline of headings and the pictures of its language, with
// running text under every heading.
TEST(HelpArticleTest, EveryTextFollowsItsLanguagesOutlineWithTextUnderEachHeading) {
    const std::vector<HelpArticle>& articles = helpArticles();
    // Both outlines are indexed with positions from the article list, so a shorter one would be
    // read past its end.
    ASSERT_EQ(englishOutline().size(), articles.size());
    ASSERT_EQ(germanOutline().size(), articles.size());
    for (bool german : {false, true}) {
        // Serves twice: as a label in failure messages and as the ending that a picture name must
        // have. An English picture in a German text is caught in this way.
        const std::string suffix = german ? "-de" : "-en";
        std::size_t pictureCount = 0;
        for (std::size_t index = 0; index < articles.size(); ++index) {
            const HelpArticle& article = articles[index];
            const Outline& outline = (german ? germanOutline() : englishOutline())[index];
            const std::string& text = article.text(german);
            SCOPED_TRACE(article.id + suffix);
            // Once an entry is out of place, those after it would fail as well. Stopping here
            // points at the first article that does not match.
            ASSERT_EQ(article.id, outline.id);

            std::vector<std::string> headings;
            std::vector<std::string> pictures;
            // True at the start, because no heading comes before the first one. A heading clears
            // it and body text sets it again, so two headings in a row, or with a picture or an
            // empty line alone between them, are reported at the second.
            bool textSinceHeading = true;
            for (const HelpParagraph& paragraph : parseHelpArticle(text)) {
                switch (paragraph.kind) {
                    case HelpParagraph::Kind::title:
                    case HelpParagraph::Kind::section:
                        EXPECT_TRUE(textSinceHeading) << "nothing under the heading before " << runText(paragraph);
                        headings.push_back(runText(paragraph));
                        textSinceHeading = false;
                        break;
                    case HelpParagraph::Kind::picture:
                        EXPECT_FALSE(paragraph.caption.empty());
                        // rfind with position 0 can match at the very start alone, so this tests
                        // the prefix. A picture with a foreign name arrives from the parser with
                        // an empty name and fails here.
                        ASSERT_EQ(paragraph.pictureName.rfind("Help-", 0), 0u) << paragraph.pictureName;
                        ASSERT_TRUE(paragraph.pictureName.ends_with(suffix)) << paragraph.pictureName;
                        // Cuts the five characters of "Help-" in front and the three of the suffix
                        // behind, eight in all: "Help-sync-en" has 12, so four are taken from
                        // position 5, giving "sync". The checks above must come first, since
                        // size() - 8 would wrap around for an empty name.
                        pictures.push_back(paragraph.pictureName.substr(5, paragraph.pictureName.size() - 8));
                        break;
                    case HelpParagraph::Kind::body:
                        // An empty line is a body paragraph too, but it has no runs and does not
                        // count as text.
                        textSinceHeading = textSinceHeading || !paragraph.runs.empty();
                        break;
                }
            }
            // The check inside the loop runs when the next heading is met, so the last heading
            // needs its own.
            EXPECT_TRUE(textSinceHeading) << "the last heading has no text";
            EXPECT_EQ(headings, outline.headings);
            EXPECT_EQ(pictures, outline.pictures);
            // The contents list must agree with the parsed headings. The title, which is the first
            // entry of the outline, is skipped.
            EXPECT_EQ(helpSectionTitles(text),
                      std::vector<std::string>(outline.headings.begin() + 1, outline.headings.end()));
            pictureCount += pictures.size();
        }
        // Counted for each language on its own, so a picture missing from one cannot be made up
        // for by one too many in the other.
        EXPECT_EQ(pictureCount, 11u);
    }
}

// The German texts are translations, not copies, and keep the English structure: the same sections, one
// more in nine articles, and the same pictures in the same order.
TEST(HelpArticleTest, GermanTextsAreTheirOwnAndMirrorTheEnglishStructure) {
    // Must match the articles whose German outline has the additional section. An article that
    // gains a section in one language alone has to be entered here or brought into line in the
    // other.
    const std::set<std::string> oneSectionMore = {"copy",     "delete", "network",     "duplicates", "archives",
                                                  "keyboard", "sizes",  "permissions", "rename"};
    for (const HelpArticle& article : helpArticles()) {
        SCOPED_TRACE(article.id);
        // An untranslated copy of the English text would pass the count of sections, so the texts
        // are compared as well.
        EXPECT_NE(article.deText, article.enText);
        EXPECT_EQ(helpSectionTitles(article.deText).size(),
                  helpSectionTitles(article.enText).size() + (oneSectionMore.contains(article.id) ? 1 : 0));
    }
}

namespace {

// Faults of the markup that the renderer would show as stray characters instead of styling.
std::vector<std::string> markupFaults(const std::string& text) {
    std::vector<std::string> faults;
    // The raw lines are walked alongside the parsed paragraphs, the same index meaning the same
    // line. This pairing relies on "\n" being the line ending in the texts, because the parser
    // also splits at other newline characters.
    const std::vector<HelpParagraph> paragraphs = parseHelpArticle(text);
    std::size_t lineStart = 0;
    // Equality is let in so that a final newline gives one more empty line, just as the parser
    // gives one more empty paragraph. For "a\n" the second round starts at 2, the size, where
    // substr still returns an empty text; the start then moves to 3 and the loop ends.
    for (std::size_t index = 0; lineStart <= text.size(); ++index) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // Stops before the paragraphs are read past their end, and reports the line that has no
        // counterpart.
        if (index >= paragraphs.size()) {
            faults.push_back("more lines than paragraphs at: " + line);
            break;
        }
        std::size_t marks = 0;
        // Moves on by two so that marks do not overlap: "****" counts as two, not three. An odd
        // number means that the parser would make the rest of the line bold.
        for (std::size_t at = line.find("**"); at != std::string::npos; at = line.find("**", at + 2)) ++marks;
        if (marks % 2 != 0) faults.push_back("odd bold marks: " + line);
        // A line meant as a heading that came out as body text, such as one with three hashes or
        // without the blank, would show its hashes to the reader.
        if (line.starts_with("#") && paragraphs[index].kind == HelpParagraph::Kind::body)
            faults.push_back("hashes as text: " + line);
        // The line begins like a picture, but the parser did not accept it, for example because
        // the closing bracket is missing.
        if (line.starts_with("![") && paragraphs[index].kind != HelpParagraph::Kind::picture)
            faults.push_back("broken picture: " + line);
    }
    return faults;
}

// Words of other systems that a Linux file manager's help has no business using.
std::vector<std::string> foreignNames(const std::string& text, bool mayNameMacOS) {
    // Compared byte by byte and with regard to case, so a name is found only in the spelling given
    // here.
    static const std::vector<std::string> names = {
        "Finder", "Spotlight", "Dock", "Launchpad", "Mission Control", "Systemeinstellungen", "System Settings",
        "iCloud", "Cmd",       "⌘",    "⌥",         "Befehlstaste",    "Wahltaste",           "Explorer",
        "AppKit", "macOS"};
    // Digits count as well. The cast is needed because bytes of UTF-8 text can be negative as
    // char, and std::isalnum is undefined for such values.
    auto isLetter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::vector<std::string> found;
    for (const std::string& name : names) {
        // Lets this one name through for a text that has reason to mention it; the other names are
        // still looked for.
        if (name == "macOS" && mayNameMacOS) continue;
        // Goes on one position after each hit, so a name is reported once for every place where it
        // stands as a word.
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            // A hit counts when no letter or digit touches it on either side, and the start or end
            // of the text serves as a border too. The tests of position come first, so no
            // character outside the text is read.
            const bool startsWord = at == 0 || !isLetter(text[at - 1]);
            const std::size_t end = at + name.size();
            const bool endsWord = end == text.size() || !isLetter(text[end]);
            if (startsWord && endsWord) found.push_back(name);
        }
    }
    return found;
}

}  // namespace

// Both languages render without stray markup and speak of Linux only.
TEST(HelpArticleTest, EveryTextIsCleanMarkupAndNamesNoOtherSystem) {
    for (const HelpArticle& article : helpArticles()) {
        for (bool german : {false, true}) {
            SCOPED_TRACE(article.id + (german ? " (de)" : " (en)"));
            // Comparing with an empty vector instead of asking empty() makes a failure print the
            // faults that were found.
            EXPECT_EQ(markupFaults(article.text(german)), std::vector<std::string>());
            EXPECT_EQ(foreignNames(article.text(german), false), std::vector<std::string>());
        }
    }
    // The checks themselves catch what they look for.
    EXPECT_EQ(markupFaults("# T\n**bold\n### x\n![broken](Help-x-de\n**fine** text"),
              (std::vector<std::string>{"odd bold marks: **bold", "hashes as text: ### x",
                                        "broken picture: ![broken](Help-x-de"}));
    // "Finder" ends at a comma and "macOS" at a hyphen, so both are reported. "Dock" in
    // "Dockingstation" is followed by a letter and is passed over.
    EXPECT_EQ(foreignNames("Im Finder, Dockingstation, macOS-Rechte", false),
              (std::vector<std::string>{"Finder", "macOS"}));
}
