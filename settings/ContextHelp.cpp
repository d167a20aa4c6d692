/*
 * Picks the help article for a window, the language the help appears in and the texts around the
 * article. A class name becomes a topic id through one constant table, and the id becomes an
 * article. The texts with a German version in the second table go through helpLocalized, on which
 * the format, status and eyebrow functions build. A search takes two steps: filterHelpArticles
 * copies the matching articles into a new vector, then helpNavigationRows groups that vector under
 * category headers. The rows hold pointers into it, so it must outlive them unchanged.
 */
#include "settings/ContextHelp.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"
#include "settings/InterfaceLanguage.h"

namespace skerro {

namespace {

// Tested in order, the first contained text wins: the hex editor's class name also contains
// "editorwindow", so it comes before the editor.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> topicsByClassName{{
    {"syncwindow", "synchronization"},
    {"synchistory", "synchronization"},
    {"connection", "sftp"},
    {"multirename", "rename"},
    {"viewerwindow", "viewer"},
    {"hexeditorwindow", "hexeditor"},
    {"editorwindow", "editor"},
    {"duplicate", "duplicates"},
    {"searchwindow", "search"},
    {"comparewindow", "compare"},
    {"archive", "archives"},
    {"propertieswindow", "sizes"},
    {"settingswindow", "settings"},
}};

// The help's German texts, by their English text.
const std::map<std::string, std::string, std::less<>>& germanHelpTexts() {
    // Each key must equal the English text byte for byte, double spaces and dashes included, or
    // the lookup misses. The German text keeps the placeholders of its key, since the same
    // arguments fill both.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"Skerro Duvane – Help", "Skerro Duvane – Hilfe"},
        {"Help & user guide", "Hilfe & Handbuch"},
        {"Search topics and text", "Themen und Texte durchsuchen"},
        {"Searches titles and contents of the offline manual", "Durchsucht Titel und Inhalt der Offline-Hilfe"},
        {"Help topics", "Hilfethemen"},
        {"In this article", "In diesem Artikel"},
        {"Open contextual help", "Kontextsensitive Hilfe öffnen"},
        {"No results", "Keine Treffer"},
        {"No topics match this search. Try another word or check the spelling.",
         "Für diesen Suchbegriff wurden keine Hilfethemen gefunden. Bitte prüfe die Schreibweise oder verwende "
         "einen anderen Begriff."},
        {"%ld topics · Offline guide · F1: contextual help",
         "%ld Themen · Offline-Handbuch · F1: kontextsensitive Hilfe"},
        {"User guide", "Handbuch"},
        {"%@  /  Offline guide", "%@  /  Offline-Handbuch"},
    };
    return table;
}

// Changes A to Z only, whatever the locale; other bytes, such as those of UTF-8 letters, stay as
// they are.
std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string_view trimmedWhitespace(std::string_view text) {
    constexpr std::string_view whitespace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(whitespace);
    // Text of nothing but whitespace ends here; substr would throw for a start of npos. The result
    // is a view into the argument, so it lives no longer than the caller's text.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

}  // namespace

std::string helpTopic(std::optional<std::string_view> controllerClassName) {
    if (!controllerClassName) return "overview";
    // The table's texts are lowercase, so the name has to be lowered before the search:
    // "ViewerWindowController" then contains "viewerwindow" and gives "viewer".
    const std::string name = asciiLowercased(*controllerClassName);
    for (const auto& [contained, topic] : topicsByClassName)
        if (name.find(contained) != std::string::npos) return std::string(topic);
    return "overview";
}

// The article table must contain an "overview" entry, because the second lookup is dereferenced
// without a test for nullptr.
const HelpArticle& helpArticleForTopic(std::string_view topic) {
    if (const HelpArticle* article = findHelpArticle(helpArticles(), topic)) return *article;
    return *findHelpArticle(helpArticles(), "overview");
}

bool helpPrefersGerman(std::string_view languageOverride, const std::vector<std::string>& preferredLanguages) {
    // A setting decides alone: "en" gives false even when the system prefers German. Without one
    // only the first preferred language counts, by its prefix, so "de_AT" gives true while the
    // list "en", "de" gives false.
    if (!languageOverride.empty()) return languageOverride == "de";
    return !preferredLanguages.empty() && preferredLanguages.front().starts_with("de");
}

bool helpPrefersGerman(const AppSettings& settings) {
    return helpPrefersGerman(settings.languageOverride(), systemPreferredLanguages());
}

// A German text missing from the table falls through to the program's own lookup, so an unknown
// key still yields a text.
std::string helpLocalized(const std::string& english, bool german) {
    if (german) {
        const auto& table = germanHelpTexts();
        if (const auto found = table.find(english); found != table.end()) return found->second;
    }
    return localized(english);
}

std::string helpLocalizedFormat(const std::string& format, const std::vector<FormatArg>& args, bool german) {
    // The pattern is translated before the arguments go in; a text already filled in would no
    // longer match its key.
    return formatString(helpLocalized(format, german), args);
}

std::vector<HelpArticle> filterHelpArticles(const std::vector<HelpArticle>& articles, std::string_view query,
                                            bool german) {
    const std::string_view trimmed = trimmedWhitespace(query);
    std::vector<HelpArticle> found;
    for (const HelpArticle& article : articles) {
        // The trimmed query is matched as a whole, not word by word, and a hit in either title or
        // text is enough. A query of spaces counts as empty and keeps every article.
        if (trimmed.empty() || localizedStandardContains(article.title(german), trimmed) ||
            localizedStandardContains(article.text(german), trimmed))
            found.push_back(article);
    }
    return found;
}

std::vector<HelpNavigationRow> helpNavigationRows(const std::vector<HelpArticle>& filtered) {
    std::vector<HelpNavigationRow> rows;
    for (const Category& category : helpCategories()) {
        // Articles are gathered apart from the result so that the header is added only once the
        // category proves non-empty. For category ids a, b, c and filtered articles c, a the rows
        // are header, a, c. An article whose id is in no category gets no row.
        std::vector<HelpNavigationRow> articleRows;
        for (const std::string& id : category.ids)
            if (const HelpArticle* article = findHelpArticle(filtered, id)) articleRows.push_back({&category, article});
        if (articleRows.empty()) continue;
        rows.push_back({&category, nullptr});
        rows.insert(rows.end(), articleRows.begin(), articleRows.end());
    }
    return rows;
}

std::string helpStatusText(std::size_t topicCount, bool german) {
    // With 12 topics in German this gives "12 Themen · Offline-Handbuch · F1: kontextsensitive
    // Hilfe".
    return helpLocalizedFormat("%ld topics · Offline guide · F1: contextual help", {topicCount}, german);
}

std::string helpEyebrowText(std::string_view id, bool german) {
    // Stays in place when no category lists the id, giving "User guide  /  Offline guide" in
    // English. Otherwise the first category that lists it wins.
    std::string category = helpLocalized("User guide", german);
    for (const Category& candidate : helpCategories()) {
        if (std::find(candidate.ids.begin(), candidate.ids.end(), id) != candidate.ids.end()) {
            category = candidate.title(german);
            break;
        }
    }
    return helpLocalizedFormat("%@  /  Offline guide", {category}, german);
}

}  // namespace skerro
