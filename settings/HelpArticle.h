#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// One article of the built-in offline manual, in German and English, written in the help markup
// (HelpArticleMarkup.h).
struct HelpArticle {
    std::string id;  // the topic by which windows ask for help
    std::string deTitle;
    std::string enTitle;
    std::string deText;
    std::string enText;

    const std::string& title(bool german) const { return german ? deTitle : enTitle; }
    const std::string& text(bool german) const { return german ? deText : enText; }
};

// A group of articles in the topic list.
struct Category {
    std::string de;
    std::string en;
    std::string icon;  // the symbol shown before the title
    std::vector<std::string> ids;

    const std::string& title(bool german) const { return german ? de : en; }
};

// The 32 articles; their order is the order of search results.
const std::vector<HelpArticle>& helpArticles();

// The 6 categories in the order of the topic list; every article stands in exactly one.
const std::vector<Category>& helpCategories();

// The first article with the id, or nullptr.
const HelpArticle* findHelpArticle(const std::vector<HelpArticle>& articles, std::string_view id);

}  // namespace skerro
