/*
 * Keeps the article list, the search and the selected topic in step. A search replaces the
 * filtered list first and then hands the topic to select(), which records it; without matches the
 * selection is cleared instead, and that empty id is what marks the page without results.
 */
#include "settings/ContextHelpState.h"

#include <utility>

#include "settings/ContextHelp.h"

namespace skerro {

// The filtered list copies the member, not the parameter, which has been moved from by then; this
// needs articles_ declared before filtered_.
ContextHelpState::ContextHelpState(std::vector<HelpArticle> articles)
    : articles_(std::move(articles)), filtered_(articles_) {}

void ContextHelpState::select(std::string_view topic) {
    const HelpArticle* chosen = findHelpArticle(articles_, topic);
    if (chosen == nullptr) chosen = findHelpArticle(articles_, "overview");
    if (chosen == nullptr) return;  // a table without an overview has nothing to fall back on
    // When filter() calls, the topic may be a view of selectedTopic_ itself, so it must not be
    // read after this assignment.
    selectedTopic_ = chosen->id;
    lastShownTopic_ = chosen->id;
    if (findHelpArticle(filtered_, selectedTopic_) == nullptr) {
        query_.clear();
        filtered_ = articles_;
    }
}

void ContextHelpState::filter(std::string_view query, bool german) {
    query_ = std::string(query);
    filtered_ = filterHelpArticles(articles_, query, german);
    if (filtered_.empty()) {
        selectedTopic_.clear();
        return;
    }
    const bool stillListed = !selectedTopic_.empty() && findHelpArticle(filtered_, selectedTopic_) != nullptr;
    select(stillListed ? selectedTopic_ : filtered_.front().id);
}

const HelpArticle* ContextHelpState::article() const {
    return selectedTopic_.empty() ? nullptr : findHelpArticle(articles_, selectedTopic_);
}

std::string ContextHelpState::heading(bool german) const {
    if (const HelpArticle* shown = article()) return shown->title(german);
    return helpLocalized("No results", german);
}

std::string ContextHelpState::eyebrow(bool german) const { return helpEyebrowText(lastShownTopic_, german); }

std::string ContextHelpState::status(bool german) const { return helpStatusText(filtered_.size(), german); }

std::string ContextHelpState::noResultsText(bool german) {
    return helpLocalized("No topics match this search. Try another word or check the spelling.", german);
}

}  // namespace skerro
