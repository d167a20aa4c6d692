/*
 * Turns a drop into a folder to show and a name to select, and parses dropped URI lists.
 * parseURIList hands each line to localPathOfURL, which gives an empty entry for a URL without a
 * local path; destination accepts a list of exactly one usable entry. It looks at the file system
 * as it is at that moment and changes nothing there.
 */
#include "panels/DropNavigationPolicy.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/PathRoutines.h"
#include "platform/TextHelpers.h"

namespace skerro::DropNavigationPolicy {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> resolvedPath(const fs::path& path) {
    // realpath allocates the result itself when given a null buffer, so it must be released with
    // free. A dangling link or a link loop gives none.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return fs::path(resolved.get());
}

}  // namespace

std::optional<Destination> destination(const std::vector<DroppedURL>& urls, Target target, bool fromOtherApplication,
                                       bool openExternalDroppedFolders, bool optionHeld) {
    if (urls.size() != 1 || !urls.front() || urls.front()->empty()) return std::nullopt;
    if (target == Target::fileList && (!fromOtherApplication || !openExternalDroppedFolders || optionHeld))
        return std::nullopt;

    const fs::path dropped = lexicallyStandardized(*urls.front());
    struct stat entry {};
    // lstat looks at the link itself, so a dangling link still passes and can be selected in its
    // own folder.
    if (::lstat(dropped.c_str(), &entry) != 0) return std::nullopt;
    const bool isDirectory = S_ISDIR(entry.st_mode);
    const bool isSymlink = S_ISLNK(entry.st_mode);

    std::optional<fs::path> resolved = resolvedPath(dropped);
    bool resolvedIsDirectory = false;
    if (resolved) {
        struct stat target {};
        resolvedIsDirectory = ::stat(resolved->c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }

    // No folder is a package on Linux; an ".app" folder is still opened in its parent, as a bundle is.
    const bool isFolder = (isDirectory || (isSymlink && resolvedIsDirectory)) &&
                          !isApplicationBundleName(lastPathComponent(dropped)) &&
                          !(resolved && isApplicationBundleName(lastPathComponent(*resolved)));
    if (isFolder) return Destination{lexicallyStandardized(resolved ? *resolved : dropped), std::nullopt};
    // Files, dangling links and bundles arrive here. A link "tool" to "Tool.app" does too, because
    // both names are tested above: its own folder opens with "tool" selected.
    if (target == Target::fileList || !dropped.has_parent_path() || dropped.filename().empty()) return std::nullopt;
    return Destination{lexicallyStandardized(dropped.parent_path()), dropped.filename().native()};
}

DroppedURL localPathOfURL(std::string_view url) {
    constexpr std::string_view scheme = "file:";
    if (url.size() < scheme.size() || lowercased(std::string(url.substr(0, scheme.size()))) != scheme)
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (rest.rfind("//", 0) == 0) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string host = lowercased(std::string(rest.substr(0, slash)));
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // A query or fragment is no part of a file's path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Decoding follows the cut, so an escaped "#" stays in the name: "/a%23b?x" gives "/a#b".
    const std::string path = percentDecoded(rest);
    // "%00" decodes to a NUL, which would end the path early in C calls such as lstat.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return fs::path(path);
}

std::vector<DroppedURL> parseURIList(std::string_view text) {
    std::vector<DroppedURL> urls;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        // A URL without a local path still takes a place, so a file dropped with a web link counts
        // as two items and is no navigation.
        urls.push_back(localPathOfURL(line));
    }
    return urls;
}

}  // namespace skerro::DropNavigationPolicy
