/*
 * Turns the text typed for a search into folders and keywords, builds the progress and end-of-run
 * texts, picks the result rows an action applies to, and decides which selected files are copied
 * for a preview. The SearchWindowState functions use no members, so their results follow from the
 * arguments, the home folder and the current language. PreviewStagingPlan works in two steps:
 * plan() chooses the files and sets the outcome, then copy() fetches them only if that outcome
 * allows it.
 */
#include "search/SearchWindowState.h"

#include <algorithm>
#include <cmath>

#include "core/FileProvider.h"
#include "core/IncompleteFetch.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/Translatable.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

std::string_view trimmedBlankEdges(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// Empty pieces are dropped, so "a;;b;" gives "a" and "b". Blanks are kept here; roots() and
// keywords() trim them.
std::vector<std::string> SearchWindowState::splitTextList(std::string_view text, std::string_view separators) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // piece is collected.
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::vector<fs::path> SearchWindowState::roots(std::string_view text, const fs::path& openingFolder) {
    std::vector<fs::path> result;
    for (const std::string& piece : splitTextList(text, ";")) {
        const std::string_view trimmed = trimmedBlankEdges(piece);
        if (trimmed.empty()) continue;
        fs::path root(StandardPaths::expandTilde(trimmed));
        // The tilde must be expanded before this test: "~/x" still counts as relative and would
        // end up below the opening folder.
        if (root.is_relative()) root = openingFolder / root;
        result.push_back(std::move(root));
    }
    return result;
}

std::vector<std::string> SearchWindowState::keywords(std::string_view text) {
    std::vector<std::string> result;
    for (const std::string& piece : splitTextList(text, ",;")) {
        const std::string_view trimmed = trimmedBlankEdges(piece);
        if (!trimmed.empty()) result.emplace_back(trimmed);
    }
    return result;
}

std::string SearchWindowState::oneDecimal(double value) {
    // Rounding once to whole tenths lets the carry reach the integer part: 1.96 becomes 20 tenths,
    // shown as "2.0". Negative values show as "0.0".
    const long long tenths = std::llround(std::max(value, 0.0) * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string SearchWindowState::percentText(double fraction) {
    // Rounded down, so 0.999 shows 99 and 100 appears only when the fraction reaches 1.
    const long percent = static_cast<long>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    return std::to_string(percent) + " %";
}

std::string SearchWindowState::countsText(long found, long checked) {
    return localizedFormat("%ld found · %ld checked", {found, checked});
}

std::string SearchWindowState::finishText(bool finished, long found, long checked, double elapsedSeconds, bool indexRun,
                                          long unreadable, std::optional<long> indexCutAt, bool indexNotRunning) {
    // A stopped index run skips this hint, because its zero matches prove nothing about the
    // folders.
    if (indexRun && finished && found == 0)
        return localized("No matches in the file index. Turn off “Use file index” to scan the folders directly.");
    std::string text = localized(finished ? "Finished" : translatable("Stopped")) + " – ";
    // First, so that a narrow window still shows why the folders were scanned.
    if (indexNotRunning) text += localized("file index not running") + " · ";
    text += countsText(found, checked) + " · " + oneDecimal(elapsedSeconds) + " s";
    if (indexRun) text += " · " + localized("file index");
    if (unreadable > 0) text += " · " + localizedFormat("unreadable folders: %ld", {unreadable});
    if (indexCutAt) text += " · " + localizedFormat("only the first %ld index results", {*indexCutAt});
    return text;
}

// The selection wins over the clicked row, and that over the first row. The range check comes
// last, so a stale selection of row 7 among 5 results gives no rows instead of falling back to row
// 0. The set keeps the rows ascending and unique.
std::vector<int> SearchWindowState::actionRows(const std::set<int>& selected, int clickedRow, int resultCount) {
    std::set<int> rows = selected;
    if (rows.empty() && clickedRow >= 0) rows.insert(clickedRow);
    if (rows.empty() && resultCount > 0) rows.insert(0);
    std::vector<int> result;
    for (int row : rows)
        if (row >= 0 && row < resultCount) result.push_back(row);
    return result;
}

PreviewStagingPlan PreviewStagingPlan::plan(const std::vector<FileItem>& selected) {
    PreviewStagingPlan result;
    for (const FileItem& item : selected) {
        if (item.isDirectory) continue;
        // Folders were skipped before this test, so they use up none of the limit; files past it
        // are left out, in selection order.
        if (result.files.size() == fileLimit) break;
        result.files.push_back(item);
    }
    if (result.files.empty()) return result;
    std::int64_t total = 0;
    // Each size is capped just above the limit, so a server's absurd size cannot overflow the sum.
    for (const FileItem& file : result.files) total += std::clamp<std::int64_t>(file.size, 0, byteLimit + 1);
    // A total equal to the limit is still copied. One capped size already exceeds the limit, so
    // capping never changes the verdict.
    result.outcome = total > byteLimit ? Outcome::tooLarge : Outcome::copy;
    if (result.outcome == Outcome::tooLarge) result.files.clear();
    return result;
}

}  // namespace skerro

namespace skerro {

std::vector<fs::path> PreviewStagingPlan::copy(FileProvider& provider, OperationControl& control) const {
    if (outcome != Outcome::copy) return {};
    std::vector<fs::path> copies;
    try {
        copies = provider.fetchLocalCopies(files, &control, [](const std::string&) {});
    } catch (const IncompleteFetch& incomplete) {
        // The files that arrived are shown (and go with the others' copies); the failed ones have none.
        copies = incomplete.copies();
        // Failed files are left as empty paths; once these are erased, positions no longer
        // correspond to `files`.
        std::erase(copies, fs::path());
    } catch (...) {
        return {};
    }
    // Checked after both a full and a partial fetch, so copies that arrived before the cancel are
    // removed too.
    if (control.isCancelled()) {
        // A newer selection or the closing window took over: nothing may stay behind.
        removeStagingFolders(copies);
        return {};
    }
    return copies;
}

}  // namespace skerro
