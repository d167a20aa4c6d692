#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/HelpArticle.h"

namespace skerro {

// What the help window shows, decided without a widget: the articles the search leaves, the article on
// show or the "No results" page, and the texts around it. The window puts it on screen after each
// change. The help language is passed to each call, since it may change while the window is open.
class ContextHelpState {
public:
    explicit ContextHelpState(std::vector<HelpArticle> articles = helpArticles());

    // Shows the article of the topic (the overview for an unknown one). When the search has filtered it
    // out, the search is emptied so that the article is listed again.
    void select(std::string_view topic);

    // Runs the search: keeps the article on show when it still matches, else shows the first match in
    // table order; without a match shows "No results".
    void filter(std::string_view query, bool german);

    const std::vector<HelpArticle>& filtered() const { return filtered_; }
    // The search field's text; emptied by select() when it hid the topic.
    const std::string& query() const { return query_; }
    // The article on show; empty while the search has no result.
    const std::string& selectedTopic() const { return selectedTopic_; }
    bool showsNoResults() const { return selectedTopic_.empty(); }

    // The article on show, or nullptr on the "No results" page.
    const HelpArticle* article() const;
    std::string heading(bool german) const;
    // The category line keeps naming the last article shown on the "No results" page.
    std::string eyebrow(bool german) const;
    std::string status(bool german) const;
    static std::string noResultsText(bool german);

private:
    std::vector<HelpArticle> articles_;
    std::vector<HelpArticle> filtered_;
    std::string query_;
    std::string selectedTopic_ = "overview";
    std::string lastShownTopic_ = "overview";
};

}  // namespace skerro
