/*
 * Translates search criteria into one SPARQL query for the desktop's file index, then tests the
 * paths it returns against the live file system. The constructor builds the query text and its
 * parameters once; isUsable() decides beforehand whether the index can serve the criteria at all.
 * indexRunning(), covers() and run() then talk to the index, and recheck() filters what run()
 * returned through the search engine. cancel() may come from another thread at any point, which is
 * why the state flags are atomic and are looked at before each index call and inside the re-check
 * loop.
 */
#include "search/SpotlightSearch.h"

#include <algorithm>
#include <set>

#include "core/DuvaneError.h"
#include "platform/Clock.h"
#include "platform/TextHelpers.h"
#include "search/SearchEngine.h"
#include "search/SearchWindowState.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// A keyword or content text as the index gets it: no "*" or "?", line feeds as blanks, trimmed.
std::string cleaned(const std::string& text) {
    // Wildcards are removed without leaving a gap, and blanks go from both ends last, so a line
    // feed at the end disappears too: " re*port" plus a line feed becomes "report".
    std::string result;
    for (char c : text) {
        if (c == '*' || c == '?') continue;
        result.push_back(c == '\n' ? ' ' : c);
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!result.empty() && blank(result.back())) result.pop_back();
    std::size_t start = 0;
    while (start < result.size() && blank(result[start])) ++start;
    return result.substr(start);
}

// A mask as an anchored regular expression: "*" any run, "?" one character, everything else literal.
std::string maskExpression(const std::string& mask) {
    // The anchors make the mask cover the whole name: "*.txt" becomes "^.*\.txt$", which takes
    // "a.txt" but not "a.txt.bak". Without the escape the dot would stand for any character.
    std::string expression = "^";
    for (char c : mask) {
        if (c == '*') {
            expression += ".*";
        } else if (c == '?') {
            expression += '.';
        } else {
            if (std::string_view("\\.^$|+()[]{}-/").find(c) != std::string_view::npos) expression += '\\';
            expression += c;
        }
    }
    return expression + "$";
}

// A full-text phrase: taken literally (quotes doubled inside), its last word also as a prefix.
std::string phrase(const std::string& text) {
    // Doubling keeps a quote in the text from ending the phrase early: say "hi" becomes "say
    // ""hi"""*, with the star outside the closing quote.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"*";
}

}  // namespace

SpotlightSearch::SpotlightSearch(const SearchCriteria& criteria) : roots_(criteria.roots) {
    std::vector<std::string> clauses;
    std::string triples;
    int next = 0;
    // One counter serves every stem, so no two parameters share a name: a mask followed by a
    // keyword gives mask0, keyword1 and phrase2.
    const auto parameter = [&next](const char* stem) { return std::string(stem) + std::to_string(next++); };

    if (criteria.nameMode == SearchCriteria::NameMode::wildcard) {
        // Only the text before the first "|" becomes a filter. Without a "|", find() gives npos
        // and substr() keeps the whole pattern.
        const std::string include = criteria.namePattern.substr(0, criteria.namePattern.find('|'));
        std::vector<std::string> parts;
        for (const std::string& piece : SearchWindowState::splitTextList(include, "; ")) {
            if (piece == "*" || piece == "*.*") continue;
            const std::string name = parameter("mask");
            query_.texts.emplace_back(name, maskExpression(piece));
            parts.push_back("REGEX(?name, ~" + name + ", \"i\")");
        }
        if (!parts.empty()) {
            std::string clause;
            for (const std::string& part : parts) clause += (clause.empty() ? "" : " || ") + part;
            clauses.push_back("(" + clause + ")");
        }
    }

    std::vector<std::string> keywordParts;
    for (const std::string& keyword : criteria.keywords) {
        const std::string text = cleaned(keyword);
        if (text.empty()) continue;
        const std::string inName = parameter("keyword");
        const std::string inContent = parameter("phrase");
        // Lowercased to meet LCASE(?name) in the query, since CONTAINS itself compares
        // case-sensitively.
        query_.texts.emplace_back(inName, lowercased(text));
        query_.texts.emplace_back(inContent, phrase(text));
        keywordParts.push_back("CONTAINS(LCASE(?name), ~" + inName +
                               ") || EXISTS { ?ie nie:isStoredAs ?f ; fts:match ~" + inContent + " }");
    }
    if (!keywordParts.empty()) {
        std::string clause;
        // Keywords are alternatives: a file passes when one of them is in its name or its
        // contents.
        for (const std::string& part : keywordParts) clause += (clause.empty() ? "" : " || ") + part;
        clauses.push_back("(" + clause + ")");
    }

    if (const std::string content = cleaned(criteria.contentText); !content.empty()) {
        const std::string name = parameter("content");
        query_.texts.emplace_back(name, phrase(content));
        clauses.push_back("EXISTS { ?ie nie:isStoredAs ?f ; fts:match ~" + name + " }");
    }
    // The size is asked for only when a bound needs it. A triple pattern is a requirement, so
    // adding it always would drop files for which the index holds no size; the same goes for the
    // modification date below.
    if (criteria.minSize || criteria.maxSize) triples += " ?f nfo:fileSize ?size .";
    if (criteria.minSize) {
        const std::string name = parameter("minimum");
        query_.integers.emplace_back(name, *criteria.minSize);
        clauses.push_back("?size >= ~" + name);
    }
    if (criteria.maxSize) {
        const std::string name = parameter("maximum");
        query_.integers.emplace_back(name, *criteria.maxSize);
        clauses.push_back("?size <= ~" + name);
    }
    if (criteria.modifiedAfter || criteria.modifiedBefore) triples += " ?f nfo:fileLastModified ?modified .";
    if (criteria.modifiedAfter) {
        const std::string name = parameter("after");
        query_.dates.emplace_back(name, *criteria.modifiedAfter);
        clauses.push_back("?modified >= ~" + name);
    }
    // The upper date is exclusive while the lower one is inclusive, so two periods that meet at
    // one moment do not both contain a file changed at that moment.
    if (criteria.modifiedBefore) {
        const std::string name = parameter("before");
        query_.dates.emplace_back(name, *criteria.modifiedBefore);
        clauses.push_back("?modified < ~" + name);
    }
    if (!roots_.empty()) {
        std::string clause;
        for (const fs::path& root : roots_) {
            std::string folder = root.lexically_normal().string();
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            std::string prefix = SpotlightIndex::fileURI(folder);
            // The closing slash ends the prefix at a folder boundary; without it a search in
            // /data/pics would also take files from /data/pics2. The file system root keeps its
            // only slash.
            if (prefix.back() != '/') prefix += '/';
            const std::string name = parameter("root");
            query_.texts.emplace_back(name, prefix);
            clause += (clause.empty() ? "" : " || ") + ("STRSTARTS(?url, ~" + name + ")");
        }
        clauses.push_back("(" + clause + ")");
    }

    query_.sparql =
        "SELECT DISTINCT ?url WHERE { ?f a nfo:FileDataObject ; nie:url ?url ; nfo:fileName ?name ." + triples;
    // Each clause gets its own FILTER, so all of them must hold, while alternatives inside one
    // clause are joined by "||" in parentheses. Text typed by the user enters through the ~name
    // parameters, not through this string.
    for (const std::string& clause : clauses) query_.sparql += " FILTER(" + clause + ")";
    query_.sparql += " }";
}

bool SpotlightSearch::isUsable(const SearchCriteria& criteria) {
    // Without roots there is nothing to look up, so the mount table is not read.
    return isUsable(criteria, criteria.roots.empty() ? std::vector<MountEntry>{} : Volumes::mountTable());
}

bool SpotlightSearch::isUsable(const SearchCriteria& criteria, const std::vector<MountEntry>& mounts) {
    if (criteria.includeHidden) return false;
    if (criteria.contentRegex && !criteria.contentText.empty()) return false;
    if (criteria.contentCaseSensitive) return false;
    for (const fs::path& root : criteria.roots) {
        // The error code form keeps a root that cannot be examined from throwing; it counts as not
        // existing, and the index is not used.
        std::error_code ignored;
        if (!fs::exists(root, ignored)) return false;
        // The desktop's index leaves network volumes out, and one it did hold would miss what other
        // machines change there; such folders are walked.
        const std::optional<MountEntry> mount = Volumes::mountContaining(root, mounts);
        if (mount && !Volumes::isLocalFileSystem(mount->fileSystemType)) return false;
    }
    return true;
}

bool SpotlightSearch::hasVolumeRoot(const std::vector<fs::path>& roots) {
    return std::any_of(roots.begin(), roots.end(), [](const fs::path& root) {
        const std::string path = root.lexically_normal().string();
        // Compared by path text alone, after "." and ".." are resolved. The closing slash keeps a
        // folder such as /mediafiles from counting as a volume.
        return path.starts_with("/media/") || path.starts_with("/run/media/") || path.starts_with("/mnt/");
    });
}

void SpotlightSearch::cancel() {
    // Two signals are needed: the flag stops calls that have not begun and the loop in recheck(),
    // while the cancellation object reaches an index call already under way.
    cancelled_ = true;
    cancellation_.cancel();
}

bool SpotlightSearch::indexRunning(const SpotlightIndex& index) {
    if (cancelled_) return false;
    return index.isRunning(&cancellation_);
}

bool SpotlightSearch::covers(const SpotlightIndex& index) {
    if (cancelled_) return false;
    return index.covers(roots_, &cancellation_);
}

std::vector<fs::path> SpotlightSearch::run(const SpotlightIndex& index, const std::function<void(long)>& onCount) {
    if (cancelled_) return {};
    try {
        bool more = false;
        std::vector<fs::path> paths = index.run(query_, cancellation_, onCount, &more);
        cut_ = more;
        return paths;
    } catch (const DuvaneError& error) {
        // A cancelled query is no failure, so failed() stays false and the caller can tell a stop
        // from a broken index. Both give an empty list.
        if (!error.isCancelled()) failed_ = true;
        return {};
    }
}

long SpotlightSearch::recheck(const std::vector<fs::path>& paths, SearchEngine& engine,
                              const std::function<void(std::vector<SearchHit>, double fraction)>& onBatch) {
    const SearchCriteria& criteria = engine.criteria();
    std::set<fs::path> seen;
    std::set<fs::path> roots;
    for (const fs::path& root : roots_) roots.insert(root.lexically_normal());
    std::vector<SearchHit> batch;
    long hits = 0;
    double lastDelivery = monotonicSeconds();
    const double total = static_cast<double>(std::max<std::size_t>(paths.size(), 1));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (cancelled_ || hits >= criteria.maxResults) break;
        const fs::path path = paths[i].lexically_normal();
        // Paths are normalized before the comparison, so /a/./b and /a/b count once. The path is
        // noted before the other tests, which spares a rejected one a second look.
        if (!seen.insert(path).second) continue;
        if (!criteria.recursive && !roots.contains(path.parent_path())) continue;
        std::optional<FileItem> item = FileItem::fromLocalPath(path);
        if (!item) continue;
        if (!criteria.includeHidden && (item->isHidden || item->name.starts_with('.'))) continue;
        if (!engine.matches(*item, false)) continue;
        batch.push_back(SearchHit{std::move(*item), std::nullopt});
        ++hits;
        // Checked only after a hit was added, so a delivered batch is not empty. The fraction
        // counts paths looked at, not hits: after 200 of 400 paths it is 0.5, however many were
        // accepted.
        if (batch.size() > 199 || monotonicSeconds() - lastDelivery > 0.25) {
            lastDelivery = monotonicSeconds();
            onBatch(std::move(batch), static_cast<double>(i + 1) / total);
            // A moved-from vector has no promised content; clearing it makes it a known empty
            // batch again.
            batch.clear();
        }
    }
    // The remainder is reported as complete even when the loop ended early at the hit limit or a
    // cancel.
    if (!batch.empty()) onBatch(std::move(batch), 1.0);
    return hits;
}

}  // namespace skerro
