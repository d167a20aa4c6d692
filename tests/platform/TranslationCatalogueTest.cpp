#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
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

// The msgids of a gettext template: each "msgid" with its continuation lines, escapes undone; one with a
// "msgctxt" keyed as the catalogue keys it, the context, EOT and the text.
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
    std::optional<std::string> context;
    bool inId = false;
    bool inContext = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("msgctxt ")) {
            context = unquote(line, 8);
            inContext = true;
            inId = false;
        } else if (line.starts_with("msgid ")) {
            texts.push_back((context ? *context + '\x04' : std::string()) + unquote(line, 6));
            context.reset();
            inId = true;
            inContext = false;
        } else if ((inId || inContext) && line.starts_with("\"")) {
            (inId ? texts.back() : *context) += unquote(line, 0);
        } else {
            inId = false;
            inContext = false;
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

// ---- Calls that hand the localizer a text the extraction cannot see ----------------------------------------
//
// xgettext reads the first string literal of a keyword's argument and nothing else: a text in a variable, or in
// the second branch of ?:, reaches German users in English unless it is marked with translatable() where it is
// written.

namespace fs = std::filesystem;

// The program's sources as the extraction reads them: build folders, tests and benchmarks left out.
std::vector<fs::path> programSources(const fs::path& root) {
    std::vector<fs::path> files;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().filename().string();
        if (entry->is_directory() && entry.depth() == 0 &&
            (name.starts_with("build") || name == "tests" || name == "bench" || name.starts_with("."))) {
            entry.disable_recursion_pending();
            continue;
        }
        const std::string extension = entry->path().extension().string();
        if (entry->is_regular_file() && (extension == ".cpp" || extension == ".h")) files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Where the literal starting at `open` (a '"', or the R of a raw literal) ends, one past its closing quote.
std::size_t literalEnd(const std::string& code, std::size_t open) {
    if (code[open] == 'R') {
        const std::size_t paren = code.find('(', open);
        const std::string close = ")" + code.substr(open + 2, paren - open - 2) + "\"";
        const std::size_t end = code.find(close, paren);
        return end == std::string::npos ? code.size() : end + close.size();
    }
    const char quote = code[open];
    std::size_t i = open + 1;
    while (i < code.size() && code[i] != quote) i += code[i] == '\\' ? 2 : 1;
    return std::min(i + 1, code.size());
}

bool startsRawLiteral(const std::string& code, std::size_t i) {
    return code.compare(i, 2, "R\"") == 0 &&
           (i == 0 || !(std::isalnum(static_cast<unsigned char>(code[i - 1])) || code[i - 1] == '_'));
}

// A literal starts here: a string, a raw string or a character (a digit separator as in 10'000 is none).
bool startsLiteral(const std::string& code, std::size_t i) {
    if (code[i] == '"' || startsRawLiteral(code, i)) return true;
    return code[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(code[i - 1])));
}

// The code with its comments blanked (line breaks kept, so positions keep their line numbers).
std::string withoutComments(const std::string& code) {
    std::string out = code;
    for (std::size_t i = 0; i < out.size();) {
        if (out.compare(i, 2, "//") == 0) {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            const std::size_t end = std::min(out.find("*/", i + 2), out.size() - 2) + 2;
            for (; i < end; ++i)
                if (out[i] != '\n') out[i] = ' ';
        } else if (startsLiteral(out, i)) {
            i = literalEnd(out, i);
        } else {
            ++i;
        }
    }
    return out;
}

// The call's argument list from just after its '(' up to the matching ')' (nullopt when unbalanced).
std::optional<std::string> argumentList(const std::string& code, std::size_t from) {
    int depth = 0;
    for (std::size_t i = from; i < code.size();) {
        const char c = code[i];
        if (startsLiteral(code, i)) {
            i = literalEnd(code, i);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return code.substr(from, i - from);
            --depth;
        }
        ++i;
    }
    return std::nullopt;
}

// The pieces of `text` split at top-level occurrences of `separator` (outside brackets and literals); a
// ':' of "::" is no separator.
std::vector<std::string> topLevelPieces(const std::string& text, char separator, std::size_t limit = 0) {
    std::vector<std::string> pieces(1);
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (startsLiteral(text, i)) {
            const std::size_t end = literalEnd(text, i);
            pieces.back() += text.substr(i, end - i);
            i = end;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        const bool doubled = c == ':' && ((i + 1 < text.size() && text[i + 1] == ':') || (i > 0 && text[i - 1] == ':'));
        if (depth == 0 && c == separator && !doubled && (limit == 0 || pieces.size() < limit)) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
        ++i;
    }
    return pieces;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

std::string collapsedSpaces(const std::string& text) {
    std::string out;
    for (const char c : trimmed(text)) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool isLiteral(const std::string& expression) {
    const std::string text = trimmed(expression);
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '"' && !startsRawLiteral(text, i)) return false;
        i = literalEnd(text, i);
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    }
    return true;
}

bool isMarkedLiteral(const std::string& expression) {
    const std::string text = trimmed(expression);
    if (!text.starts_with("translatable(") || text.back() != ')') return false;
    return isLiteral(text.substr(13, text.size() - 14));
}

enum class Reading { seen, secondBranchUnseen, expression };

// How the extraction reads an argument: a literal or a translatable() value is seen; in a ?: only the first
// branch may be a bare literal, the others need translatable(); anything else is an expression whose text
// comes from elsewhere.
Reading readingOf(const std::string& argument, bool firstBranch = true) {
    if (isLiteral(argument)) return firstBranch ? Reading::seen : Reading::secondBranchUnseen;
    if (isMarkedLiteral(argument)) return Reading::seen;
    const std::vector<std::string> question = topLevelPieces(argument, '?', 2);
    if (question.size() == 2) {
        const std::vector<std::string> branches = topLevelPieces(question[1], ':', 2);
        if (branches.size() == 2) {
            const Reading first = readingOf(branches[0], firstBranch);
            const Reading second = readingOf(branches[1], false);
            if (first == Reading::secondBranchUnseen || second == Reading::secondBranchUnseen)
                return Reading::secondBranchUnseen;
            return first == Reading::seen && second == Reading::seen ? Reading::seen : Reading::expression;
        }
    }
    return Reading::expression;
}

bool isIdentifier(const std::string& text) {
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    return std::regex_match(text, identifier);
}

struct Call {
    std::string file;  // relative to the source folder
    int line = 0;
    std::string function;
    std::string argument;  // the first one, spaces collapsed
};

// Every call of one of `functions` in `code` with its first argument; members (a.text(), p->label()) and
// qualified names are other functions and are left out, as are declarations.
std::vector<Call> callsIn(const std::string& file, const std::string& code, const std::set<std::string>& functions) {
    std::vector<Call> calls;
    auto isNameCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    int line = 1;
    for (std::size_t i = 0; i < code.size();) {
        const char c = code[i];
        if (startsLiteral(code, i)) {
            const std::size_t end = literalEnd(code, i);
            line += static_cast<int>(
                std::count(code.begin() + static_cast<long>(i), code.begin() + static_cast<long>(end), '\n'));
            i = end;
            continue;
        }
        if (c == '\n') ++line;
        if (!isNameCharacter(c)) {
            ++i;
            continue;
        }
        const std::size_t at = i;
        while (i < code.size() && isNameCharacter(code[i])) ++i;
        const std::string name = code.substr(at, i - at);
        if (!functions.contains(name)) continue;
        if (at > 0 && (code[at - 1] == '.' || code[at - 1] == ':' || code[at - 1] == '>')) continue;
        // A name after a type name is a variable being declared (QPoint local(x, y)).
        std::size_t before = at;
        while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
        std::size_t wordStart = before;
        while (wordStart > 0 && isNameCharacter(code[wordStart - 1])) --wordStart;
        static const std::set<std::string> wordsBeforeAValue{"return", "throw", "case", "else", "co_return"};
        if (wordStart < before && !wordsBeforeAValue.contains(code.substr(wordStart, before - wordStart))) continue;
        std::size_t open = i;
        while (open < code.size() && code[open] == ' ') ++open;
        if (open >= code.size() || code[open] != '(') continue;
        const std::optional<std::string> arguments = argumentList(code, open + 1);
        if (!arguments) continue;
        const auto pieces = topLevelPieces(*arguments, ',');
        // A keyword with a context (the extraction's "name:1c,2") takes its text second.
        const std::size_t textAt = name.ends_with("InContext") && pieces.size() > 1 ? 1 : 0;
        const std::string first = collapsedSpaces(pieces[textAt]);
        if (first.empty() || first.starts_with("const ")) continue;  // a declaration
        calls.push_back({file, line, name, first});
    }
    return calls;
}

// True when `identifier` is a parameter of one of `helpers` defined in `code`: a helper that the extraction
// knows as a keyword, so its callers' literals are seen.
bool isParameterOfKeywordHelper(const std::string& code, const std::string& identifier,
                                const std::set<std::string>& helpers) {
    for (const std::string& helper : helpers) {
        const std::regex definition("\\b" + helper +
                                    "\\s*\\([^()]*\\b(std::string|char|std::string_view)\\b[^(),]*\\b" + identifier +
                                    "\\s*[,)]");
        if (std::regex_search(code, definition)) return true;
    }
    return false;
}

// True when `code` gives `identifier` a bare literal: `name = "..."`, `name[] = "..."` or `name{"..."}`.
bool isDefinedWithBareLiteral(const std::string& code, const std::string& identifier) {
    const std::regex definition("\\b" + identifier + "\\s*(\\[\\s*\\])?\\s*(=\\s*|\\{\\s*)(R)?\"");
    return std::regex_search(code, definition);
}

// True when `code` gives `identifier` a marked text: `name = translatable("...")`.
bool isDefinedWithMarkedLiteral(const std::string& code, const std::string& identifier) {
    const std::regex definition("\\b" + identifier + "\\s*(\\[\\s*\\])?\\s*(=\\s*|\\{\\s*)translatable\\(");
    return std::regex_search(code, definition);
}

// The extraction keywords po/extract-texts.sh passes to xgettext.
std::set<std::string> extractionKeywords() {
    const std::string script = readOwnFile(SKERRO_SOURCE_DIR "/po/extract-texts.sh", 1024 * 1024);
    std::set<std::string> keywords;
    static const std::regex keyword("--keyword=([A-Za-z_][A-Za-z0-9_]*)");
    for (auto match = std::sregex_iterator(script.begin(), script.end(), keyword); match != std::sregex_iterator();
         ++match)
        keywords.insert((*match)[1].str());
    return keywords;
}

// Places that hand the localizer a value whose texts are marked with translatable() where they are written
// (table rows, a helper's return value). A new place is looked at, its texts are marked, and it joins the list.
const std::map<std::string, std::set<std::string>>& placesCarryingMarkedTexts() {
    static const std::map<std::string, std::set<std::string>> places{
        {"commands/ItemContextMenu.cpp", {"title"}},
        {"commands/RecoveryCenterModel.cpp", {"restoreTitle", "title"}},
        {"commands/ui/RecoveryCenterView.cpp", {"RecoveryCenterModel::restoreTitle"}},
        {"connections/SFTPFileProvider.cpp", {"connectionKind(profile_.kind).title"}},
        {"connections/SSHConnection.cpp", {"failureRow(kind).title", "keyFailureMessage(kind)"}},
        {"connections/ui/ConnectionCenter.cpp",
         {"connectionKind(kind).description", "kindTitle(kind)", "kindTitle(profile.kind)", "modeTitle(mode)"}},
        {"connections/ui/ConnectionsWindowController.cpp", {"kindRow->testSucceeded"}},
        {"core/ProcessRunner.cpp", {"detail"}},
        {"engine/TransferTexts.cpp", {"one", "many"}},
        {"hexeditor/ui/HexEditorView.cpp", {"title", "text"}},
        {"panels/ui/FileTableModel.cpp", {"std::string(column(section).title)"}},
        {"panels/ui/FileTableView.cpp", {"std::string(column.title)"}},
        {"platform/DuvaneError.cpp", {"formatOf(kind_)", "formatOf(Kind::unsupported)"}},
        {"platform/LocalizerOtherTables.cpp", {"english"}},
        {"preferences/ThemePreviewModel.cpp", {"std::string(name)"}},
        {"preferences/ui/ColorSettingsPage.cpp", {"label", "row.label", "shown"}},
        {"preferences/ui/LegalPrivacyPage.cpp", {"title"}},
        {"preferences/ui/SettingsFormPage.cpp",
         {"std::string(choice.label)", "std::string(row.label)", "std::string(section)"}},
        {"preferences/ui/SoftwareUpdatePage.cpp", {"labels[row]"}},
        {"search/ui/SearchWindowController.cpp", {"title", "titles[section]"}},
        {"preferences/ui/SettingsWindowController.cpp", {"std::string(settingsTabLabel(tab))"}},
        {"settings/CommandID.cpp", {"std::string(info(command).title)"}},
        {"settings/ContextHelp.cpp", {"english"}},
        {"settings/Favorite.cpp", {"row.name"}},
        {"settings/Formatters.cpp", {"units[unit]"}},
        {"settings/UserCommand.cpp", {"title"}},
        {"shell/FunctionKeyTable.cpp", {"std::string(key->caption)"}},
        {"sidebar/SidebarSections.cpp", {"title"}},
        {"sync/SyncRefusal.cpp", {"englishText(refusal)"}},
        {"sync/ui/SyncHistoryWindowController.cpp", {"columns[index].header"}},
        {"sync/ui/SyncReviewTableModel.cpp", {"titles[column]"}},
        {"sync/ui/SyncWindowController.cpp", {"title"}},
        {"tools/ui/MultiRenameWindowController.cpp", {"description", "text", "title", "titles[section]"}},
        {"tools/ui/PropertiesRemoteView.cpp", {"classes[row]", "columns[column]"}},
        {"tools/ui/PropertiesWindowController.cpp", {"classes[row]", "columns[column]"}},
        {"viewers/ui/WebListerView.cpp", {"title"}},
    };
    return places;
}

}  // namespace

// Every text the program passes to the localizer has a German entry that keeps its placeholders, and
// every entry belongs to such a text. The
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
    // An entry no text uses any more is dropped with the text, so the catalogue holds what a translator must keep.
    const std::set<std::string> used(texts.begin(), texts.end());
    std::string unused;
    for (const auto& [english, german] : *catalogue)
        if (!english.empty() && !used.contains(english)) unused += "\n  msgid \"" + english + "\"";
    EXPECT_TRUE(missing.empty()) << "texts without a German entry in po/de.po:" << missing;
    EXPECT_TRUE(unused.empty()) << "entries of po/de.po that no text uses:" << unused;
    EXPECT_TRUE(mismatched.empty()) << "German entries whose placeholders differ from the English:" << mismatched;
}

// A translator calls the script from a folder of their own and names the output from there.
TEST(TranslationCatalogueTest, TheExtractionWritesARelativeOutputBesideItsCaller) {
    test::TempTree tree;
    const std::filesystem::path caller = tree.folder("work");
    const auto extraction = ProcessRunner::run(
        "/bin/sh", {SKERRO_SOURCE_DIR "/po/extract-texts.sh", SKERRO_SOURCE_DIR, "texts.pot"}, caller);
    ASSERT_EQ(extraction.status, 0) << extraction.stderr;
    EXPECT_TRUE(std::filesystem::is_regular_file(caller / "texts.pot"));
    const std::filesystem::path stray = std::filesystem::path(SKERRO_SOURCE_DIR) / "texts.pot";
    EXPECT_FALSE(std::filesystem::exists(stray)) << "written into the source folder";
    std::filesystem::remove(stray);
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

// The localizer is handed a literal or a translatable() value, so that every text it can show is in the
// catalogue; a variable, or a bare literal in a later branch of ?:, is listed with its place.
TEST(TranslationCatalogueTest, EveryTextReachesTheLocalizerMarkedWhereItIsWritten) {
    const fs::path root = SKERRO_SOURCE_DIR;
    std::set<std::string> keywords = extractionKeywords();
    ASSERT_TRUE(keywords.contains("localized") && keywords.contains("translatable")) << "po/extract-texts.sh";
    keywords.erase("translatable");
    // The localizers, and the helpers that hand their argument straight to one.
    const std::set<std::string> localizers{"localized",  "localizedFormat", "localizedInContext", "local",  "localText",
                                           "showStatus", "makeHelpText",    "makeSection",        "failure"};
    const auto& carriers = placesCarryingMarkedTexts();

    std::string unseen;
    std::set<std::pair<std::string, std::string>> carriedSeen;
    for (const fs::path& path : programSources(root)) {
        const std::string file = path.lexically_relative(root).generic_string();
        const std::string code = withoutComments(readOwnFile(path, 16 * 1024 * 1024));
        for (const Call& call : callsIn(file, code, keywords)) {
            const std::string place =
                "\n  " + call.file + ":" + std::to_string(call.line) + ": " + call.function + "(" + call.argument + ")";
            const Reading reading = readingOf(call.argument);
            if (reading == Reading::secondBranchUnseen) {
                unseen += place + "  (a later branch of ?: needs translatable())";
                continue;
            }
            // The other keywords take more than texts (text(), label(), header() of widgets): only their
            // literals are checked.
            if (reading == Reading::seen || !localizers.contains(call.function)) continue;
            if (isIdentifier(call.argument) && isDefinedWithBareLiteral(code, call.argument)) {
                unseen += place + "  (" + call.argument + " is written without translatable())";
                continue;
            }
            if (isIdentifier(call.argument) && (isDefinedWithMarkedLiteral(code, call.argument) ||
                                                isParameterOfKeywordHelper(code, call.argument, keywords)))
                continue;
            const auto listed = carriers.find(call.file);
            if (listed != carriers.end() && listed->second.contains(call.argument)) {
                carriedSeen.emplace(call.file, call.argument);
                continue;
            }
            unseen += place + "  (a value: mark its texts with translatable() where they are written)";
        }
    }
    std::string stale;
    for (const auto& [file, arguments] : carriers)
        for (const std::string& argument : arguments)
            if (!carriedSeen.contains({file, argument})) stale += "\n  " + file + ": " + argument;

    EXPECT_TRUE(unseen.empty()) << "texts the extraction cannot see:" << unseen;
    EXPECT_TRUE(stale.empty()) << "listed places no call uses any more:" << stale;
}

// The reader of arguments knows what xgettext sees, including across lines and inside raw literals.
TEST(TranslationCatalogueTest, ArgumentsAreReadAsTheExtractionReadsThem) {
    struct Case {
        const char* code;
        std::vector<std::string> seen;  // "function(argument)=reading", reading s (seen), 2 (second branch), e
    };
    auto describe = [](const std::string& code) {
        std::vector<std::string> out;
        for (const Call& call : callsIn("f.cpp", withoutComments(code), {"localized", "local"})) {
            const Reading reading = readingOf(call.argument);
            out.push_back(call.function + "(" + call.argument + ")=" +
                          (reading == Reading::seen                 ? "s"
                           : reading == Reading::secondBranchUnseen ? "2"
                                                                    : "e"));
        }
        return out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"(localized("Copy");)", {R"(localized("Copy")=s)"}},
             {R"(localized(move ? "Move" : "Copy");)", {R"(localized(move ? "Move" : "Copy")=2)"}},
             {R"(localized(move ? "Move" : translatable("Copy"));)",
              {R"(localized(move ? "Move" : translatable("Copy"))=s)"}},
             {"local(done ? \"A\"\n        : \"B\");", {R"(local(done ? "A" : "B")=2)"}},
             {R"(localized(a ? "A" : b ? translatable("B") : "C");)",
              {R"(localized(a ? "A" : b ? translatable("B") : "C")=2)"}},
             {R"(localized(std::string(row.title), 1);)", {"localized(std::string(row.title))=e"}},
             {R"(localized(Kind::a ? x : y);)", {"localized(Kind::a ? x : y)=e"}},
             {R"(x.localized(name); // localized(commented ? "a" : "b"))", {}},
             {"auto s = R\"(localized(a ? \"x\" : \"y\"))\"; localized(\"one\" \"two\");",
              {R"(localized("one" "two")=s)"}},
             {R"(std::string localized(const std::string& english);)", {}},
             {R"(QPoint local(x ? 1 : 2, y); return local("Done");)", {R"(local("Done")=s)"}},
         }) {
        EXPECT_EQ(describe(c.code), c.seen) << c.code;
    }
    EXPECT_TRUE(isDefinedWithBareLiteral("constexpr const char* refusal =\n    \"Not here.\";", "refusal"));
    EXPECT_FALSE(isDefinedWithBareLiteral("constexpr const char* refusal = translatable(\"Not here.\");", "refusal"));
    EXPECT_TRUE(isDefinedWithMarkedLiteral("const std::string refusal = translatable(\n \"Not here.\");", "refusal"));
    EXPECT_TRUE(
        isParameterOfKeywordHelper("QString localText(const std::string& english) {", "english", {"localText"}));
    EXPECT_FALSE(isParameterOfKeywordHelper("QString other(const std::string& english) {", "english", {"localText"}));
}
