#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Localizer.h"
#include "settings/HelpArticle.h"

namespace skerro {

class AppSettings;

// What the offline help decides without a window: the topic of a window, the help language, the
// search over the articles and the texts around them.

// The topic of a window controller from its concrete class name ("HexEditorWindowController" gives
// "hexeditor"); "overview" without a controller or for a class the help has no article for.
std::string helpTopic(std::optional<std::string_view> controllerClassName);

// The article a topic opens: the first with that id among all articles, else "overview".
const HelpArticle& helpArticleForTopic(std::string_view topic);

// German exactly when the language setting is "de"; with no setting, when the first preferred
// language is German. No preferred language at all (the C and POSIX locales) means English.
bool helpPrefersGerman(std::string_view languageOverride, const std::vector<std::string>& preferredLanguages);
// The same over the settings and the system's languages, evaluated afresh on each call.
bool helpPrefersGerman(const AppSettings& settings);

// The help's own texts (its window, its button, its lines around the articles), keyed by their
// English text as every text of the program is. The help ships its German texts itself, as its
// articles do, so German comes from the help's table; English goes through the program's Localizer.
// This is the one place where a help text is chosen by language.
std::string helpLocalized(const std::string& english, bool german);
// The same for a format text, filled in as localizedFormat fills it.
std::string helpLocalizedFormat(const std::string& format, const std::vector<FormatArg>& args, bool german);

// The articles whose title or text in the help language contains the query (trimmed), ignoring case
// and accents, in the order of `articles`; all of them for an empty query.
std::vector<HelpArticle> filterHelpArticles(const std::vector<HelpArticle>& articles, std::string_view query,
                                            bool german);

// One row of the topic list: a category header (no article) or an article.
struct HelpNavigationRow {
    const Category* category = nullptr;
    const HelpArticle* article = nullptr;

    bool isCategory() const { return article == nullptr; }
};

// The rows of the topic list for the articles that passed the search: each category with at least
// one of them, its header followed by its articles in the category's order. The rows point into
// `filtered` and the category table.
std::vector<HelpNavigationRow> helpNavigationRows(const std::vector<HelpArticle>& filtered);

// The status line under an article: the number of topics listed, the guide's name and the F1 hint.
std::string helpStatusText(std::size_t topicCount, bool german);

// The line above the article's heading: its category, then the guide's name.
std::string helpEyebrowText(std::string_view id, bool german);

}  // namespace skerro
