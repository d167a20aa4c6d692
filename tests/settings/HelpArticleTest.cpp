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
