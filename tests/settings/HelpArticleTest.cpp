#include <gtest/gtest.h>

#include <map>
#include <set>

#include "settings/HelpArticle.h"
#include "settings/HelpArticleMarkup.h"

using namespace skerro;

TEST(HelpArticleTest, TheTablesListEveryArticleInExactlyOneCategory) {
    const std::vector<HelpArticle>& articles = helpArticles();
    ASSERT_EQ(articles.size(), 32u);
    EXPECT_EQ(articles.front().id, "legalprivacy");  // first in search results
    EXPECT_EQ(articles[11].enTitle, "Connection Center – SSH / SFTP");
    EXPECT_EQ(articles.back().id, "status");

    std::set<std::string> ids;
    for (const HelpArticle& article : articles) EXPECT_TRUE(ids.insert(article.id).second) << article.id;

    const std::vector<Category>& categories = helpCategories();
    ASSERT_EQ(categories.size(), 6u);
    EXPECT_EQ(categories[0].en, "Getting started");
    EXPECT_EQ(categories[3].icon, "arrow.left.arrow.right");
    std::map<std::string, int> placed;
    for (const Category& category : categories)
        for (const std::string& id : category.ids) ++placed[id];
    EXPECT_EQ(placed.size(), 32u);
    for (const auto& [id, count] : placed) {
        EXPECT_EQ(count, 1) << id;
        EXPECT_NE(findHelpArticle(articles, id), nullptr) << id;
    }
    EXPECT_EQ(findHelpArticle(articles, "nothing"), nullptr);
}

TEST(HelpArticleTest, EveryTextOpensWithOneHeadingAndHasAtMostFiveSections) {
    for (const HelpArticle& article : helpArticles()) {
        for (bool german : {false, true}) {
            SCOPED_TRACE(article.id + (german ? " (de)" : " (en)"));
            const std::vector<HelpParagraph> paragraphs = parseHelpArticle(article.text(german));
            ASSERT_FALSE(paragraphs.empty());
            EXPECT_EQ(paragraphs.front().kind, HelpParagraph::Kind::title);
            std::size_t titles = 0;
            for (const HelpParagraph& paragraph : paragraphs) titles += paragraph.kind == HelpParagraph::Kind::title;
            EXPECT_EQ(titles, 1u);
            EXPECT_LE(helpSectionTitles(article.text(german)).size(), 5u);
        }
    }
}

namespace {

struct Outline {
    const char* id;
    std::vector<std::string> headings;  // the title, then the sections
    std::vector<std::string> pictures;  // the picture names' bases, in order
};

const std::vector<Outline>& englishOutline() {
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

std::string runText(const HelpParagraph& paragraph) {
    std::string text;
    for (const HelpTextRun& run : paragraph.runs) text += run.text;
    return text;
}

}  // namespace

// The English texts carry exactly the outline's headings and pictures, with running text under every
// heading, and the German text falls back to the English one until it is written.
TEST(HelpArticleTest, EveryEnglishTextFollowsTheOutlineWithTextUnderEachHeading) {
    const std::vector<HelpArticle>& articles = helpArticles();
    ASSERT_EQ(englishOutline().size(), articles.size());
    std::size_t pictureCount = 0;
    for (std::size_t index = 0; index < articles.size(); ++index) {
        const HelpArticle& article = articles[index];
        const Outline& outline = englishOutline()[index];
        SCOPED_TRACE(article.id);
        ASSERT_EQ(article.id, outline.id);
        EXPECT_EQ(article.deText, article.enText);

        std::vector<std::string> headings;
        std::vector<std::string> pictures;
        bool textSinceHeading = true;
        for (const HelpParagraph& paragraph : parseHelpArticle(article.enText)) {
            switch (paragraph.kind) {
                case HelpParagraph::Kind::title:
                case HelpParagraph::Kind::section:
                    EXPECT_TRUE(textSinceHeading) << "nothing under the heading before " << runText(paragraph);
                    headings.push_back(runText(paragraph));
                    textSinceHeading = false;
                    break;
                case HelpParagraph::Kind::picture:
                    EXPECT_FALSE(paragraph.caption.empty());
                    ASSERT_EQ(paragraph.pictureName.rfind("Help-", 0), 0u) << paragraph.pictureName;
                    ASSERT_TRUE(paragraph.pictureName.ends_with("-en")) << paragraph.pictureName;
                    pictures.push_back(paragraph.pictureName.substr(5, paragraph.pictureName.size() - 8));
                    break;
                case HelpParagraph::Kind::body: textSinceHeading = textSinceHeading || !paragraph.runs.empty(); break;
            }
        }
        EXPECT_TRUE(textSinceHeading) << "the last heading has no text";
        EXPECT_EQ(headings, outline.headings);
        EXPECT_EQ(pictures, outline.pictures);
        EXPECT_EQ(helpSectionTitles(article.enText),
                  std::vector<std::string>(outline.headings.begin() + 1, outline.headings.end()));
        pictureCount += pictures.size();
    }
    EXPECT_EQ(pictureCount, 11u);
}
