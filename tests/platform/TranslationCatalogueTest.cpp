#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProcessRunner.h"
#include "platform/BoundedRead.h"
#include "platform/MessageCatalogue.h"
#include "support/TempTree.h"

using namespace skerro;

namespace {

// The msgids of a gettext template: each "msgid" with its continuation lines, escapes undone.
std::vector<std::string> templateTexts(const std::string& pot) {
    auto unquote = [](const std::string& line, std::size_t from) {
        std::string text;
        const std::size_t open = line.find('"', from);
        for (std::size_t i = open + 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                text.push_back(line[i]);
                continue;
            }
            const char escaped = line[++i];
            text.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped);
        }
        return text;
    };
    std::vector<std::string> texts;
    std::istringstream lines(pot);
    std::string line;
    bool inId = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("msgid ")) {
            texts.push_back(unquote(line, 6));
            inId = true;
        } else if (inId && line.starts_with("\"")) {
            texts.back() += unquote(line, 0);
        } else {
            inId = false;
        }
    }
    std::erase(texts, std::string());  // the header
    return texts;
}

// The placeholders of a format text in order, read as formatString reads them: %@, %1$@, %ld, %.1f,
// %d ... ("%%" is no placeholder).
std::vector<std::string> placeholders(const std::string& text) {
    auto digits = [&](std::size_t i) {
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i;
    };
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = digits(i + 1);
        if (j == i + 1 || j >= text.size() || text[j] != '$')
            j = i + 1;  // no position
        else
            ++j;
        if (j < text.size() && text[j] == '.') j = digits(j + 1);
        while (j < text.size() && std::string_view("lzqh").find(text[j]) != std::string_view::npos) ++j;
        if (j < text.size() && std::string_view("@sdiuf").find(text[j]) != std::string_view::npos) {
            found.push_back(text.substr(i, j + 1 - i));
            i = j;
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

}  // namespace

// Every text the program passes to the localizer has a German entry that keeps its placeholders. The
// texts are extracted from the sources as a translator would (xgettext), and compared with the
// catalogue the build compiled into the program.
TEST(TranslationCatalogueTest, EveryTextHasAGermanEntryWithTheSamePlaceholders) {
    test::TempTree tree;
    const std::filesystem::path pot = tree.path("skerro-duvane.pot");
    const auto extraction =
        ProcessRunner::run("/bin/sh", {SKERRO_SOURCE_DIR "/po/extract-texts.sh", SKERRO_SOURCE_DIR, pot.string()});
    ASSERT_EQ(extraction.status, 0) << extraction.stderr;
    const std::vector<std::string> texts = templateTexts(readOwnFile(pot, 16 * 1024 * 1024));
    ASSERT_GT(texts.size(), 1000u) << "the extraction found too few texts; is xgettext (gettext) installed?";

    const auto catalogue = parseMessageCatalogue(readOwnFile(SKERRO_GERMAN_CATALOGUE, largestMessageCatalogue));
    ASSERT_TRUE(catalogue.has_value()) << SKERRO_GERMAN_CATALOGUE;

    std::string missing;
    std::string mismatched;
    for (const std::string& text : texts) {
        const auto found = catalogue->find(text);
        if (found == catalogue->end()) {
            missing += "\n  msgid \"" + text + "\"";
            continue;
        }
        const auto english = placeholders(text);
        const auto german = placeholders(found->second);
        // Positional forms (%1$@) may change the order; plain ones must keep it.
        const bool positional = text.find('$') != std::string::npos || found->second.find('$') != std::string::npos;
        const bool same = positional ? std::multiset<std::string>(english.begin(), english.end()) ==
                                           std::multiset<std::string>(german.begin(), german.end())
                                     : english == german;
        if (!same)
            mismatched += "\n  msgid \"" + text + "\" has [" + joined(english) + "], German \"" + found->second +
                          "\" has [" + joined(german) + "]";
    }
    EXPECT_TRUE(missing.empty()) << "texts without a German entry in po/de.po:" << missing;
    EXPECT_TRUE(mismatched.empty()) << "German entries whose placeholders differ from the English:" << mismatched;
}

TEST(TranslationCatalogueTest, PlaceholdersAreReadAsTheFormatterReadsThem) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Copy %@ to:", {"%@"}},
             {"%ld of %ld files", {"%ld", "%ld"}},
             {"%2$@ before %1$@", {"%2$@", "%1$@"}},
             {"%d%% done, %.1f MB/s, %lld pt, %zu", {"%d", "%.1f", "%lld", "%zu"}},
             {"no placeholder", {}},
         }) {
        EXPECT_EQ(placeholders(c.text), c.expected) << c.text;
    }
}
