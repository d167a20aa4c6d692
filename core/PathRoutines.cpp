/*
 * Answers questions about paths and entries on disk, and builds names for copies and renames.
 * Containment tests compare paths after resolvedPathText has resolved their links, while the
 * splitting and lexical helpers work on the text alone and read nothing from disk.
 * uniqueTargetNames ties the naming part together: it asks nameIsFree about a name and moves on
 * through numberedName until one is unused. nameIsFree throws when it cannot look, where the other
 * entry tests answer false or nothing. Nothing is created here, so a name reported free is not
 * reserved.
 */
#include "core/PathRoutines.h"

#include <cctype>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "core/OperationControl.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The text after the last dot of a name; none for a name without a dot or whose only dot leads it.
std::string_view nameExtensionOf(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    // "notes." gives an empty view, which callers read as no extension, so the final dot stays in
    // the base and numberedName makes "notes. (2)".
    return name.substr(dot + 1);
}

// Standardised ("." and ".." removed), symbolic links resolved as far as the path exists, no final "/".
std::string resolvedPathText(const fs::path& path) {
    std::error_code error;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    if (error) absolute = path;
    // ".." is removed from the text before links are resolved: "/link/../x" becomes "/x" wherever
    // the link leads.
    fs::path standardised = absolute.lexically_normal();
    fs::path resolved = fs::weakly_canonical(standardised, error);
    if (error) resolved = standardised;
    std::string text = resolved.string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Folds only A to Z by hand, so the locale has no say and the bytes of other UTF-8 characters must
// match exactly.
bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char a = tail[i];
        char b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// A failure leaves its reason in errno, which nameIsFree reads straight after; no other call may
// come between.
bool lstatOf(const fs::path& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0; }

// "Report (2)" gives "Report"; anything not ending in " (digits)" stays.
std::string_view withoutCopyNumber(std::string_view base) {
    if (base.size() < 4 || base.back() != ')') return base;
    std::size_t digitsStart = base.size() - 1;
    while (digitsStart > 0 && base[digitsStart - 1] >= '0' && base[digitsStart - 1] <= '9') --digitsStart;
    // For "Report (2)" digitsStart goes from 9 to 8, with "(" at 7 and the space at 6, so the
    // first 6 bytes remain. "Report ()" has no digits and stays whole. The test for less than 2
    // must come before the two look-backs, which would otherwise index before the start. Only one
    // number is dropped: "a (2) (3)" gives "a (2)".
    if (digitsStart == base.size() - 1 || digitsStart < 2 || base[digitsStart - 1] != '(' ||
        base[digitsStart - 2] != ' ')
        return base;
    return base.substr(0, digitsStart - 2);
}

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The largest length up to `limit` that does not end inside a UTF-8 character. Bytes that are not
// UTF-8 are cut where the limit falls once no character of up to four bytes could be meant.
std::size_t characterBoundaryBefore(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && limit - cut < 3 && isContinuationByte(text[cut])) --cut;
    // text[cut] is the first byte left out, so a cut is good when that byte starts a character.
    // With "a" and a two-byte character, limit 2 lands on the continuation byte, steps back to 1
    // and keeps just "a".
    return isContinuationByte(text[cut]) ? limit : cut;
}

// Gives 1 even for an empty text, so numberedName tests for an empty base first.
std::size_t firstCharacterLength(std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && length < 4 && isContinuationByte(text[length])) ++length;
    return length;
}

Date dateFromTimespec(const timespec& time) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                           std::chrono::nanoseconds(time.tv_nsec)));
}

void countPath(const std::string& path, int depth, OperationControl* control, FileCount& count) {
    // Checked for each entry, so a pause or cancel takes effect in the middle of a large tree; the
    // exception passes up through all levels.
    if (control) control->checkpoint();
    // The given items are at depth 0, so entries 64 levels below them still count and deeper ones
    // are passed over.
    if (depth > 64) return;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISREG(info.st_mode)) {
        // Counts names, not inodes: a file with two hard links under the items adds its size
        // twice.
        count.files += 1;
        count.bytes += static_cast<std::int64_t>(info.st_size);
        return;
    }
    if (!S_ISDIR(info.st_mode)) return;
    // The names are collected and the folder closed before going deeper. One directory stream is
    // open at a time whatever the depth, and a cancel thrown from a child cannot leave one open.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            names.emplace_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : names) {
        std::string child = path == "/" ? "/" + name : path + "/" + name;
        countPath(child, depth + 1, control, count);
    }
}

}  // namespace

fs::path resolvedPath(const fs::path& path) { return resolvedPathText(path); }

bool isSameOrDescendant(const fs::path& candidate, const fs::path& folder) {
    std::string candidateText = resolvedPathText(candidate);
    std::string folderText = resolvedPathText(folder);
    if (candidateText == folderText) return true;
    // The closing "/" keeps "/a/bc" from matching "/a/b"; the root already ends in one, and "//"
    // would match nothing.
    std::string prefix = folderText == "/" ? "/" : folderText + "/";
    if (candidateText.compare(0, prefix.size(), prefix) == 0) return true;

    // The texts differ, yet on a volume that ignores case (or through a bind mount) they may still
    // name the same folder: compare identities up the candidate's existing ancestors.
    struct stat folderInfo {};
    if (::stat(folderText.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return false;
    // "/a/b/c" is tried as itself, then "/a/b", "/a" and "/". Steps that do not exist fail stat
    // and are passed over, so a candidate yet to be created is still judged by its existing
    // ancestors. The root has no relative part, which ends the loop after it was tried.
    for (fs::path step(candidateText);; step = step.parent_path()) {
        struct stat info {};
        if (::stat(step.c_str(), &info) == 0 && info.st_dev == folderInfo.st_dev && info.st_ino == folderInfo.st_ino)
            return true;
        if (!step.has_relative_path()) break;
    }
    return false;
}

std::string lastPathComponent(const std::filesystem::path& path) {
    std::string_view text = path.native();
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const std::size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::string displayedLastPathComponent(const fs::path& path) {
    const std::string& text = path.native();
    if (!text.empty() && text.find_first_not_of('/') == std::string::npos) return "/";
    return lastPathComponent(path);
}

fs::path lexicallyStandardized(const fs::path& path) {
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(std::move(text));
}

fs::path lexicallyStandardizedFolder(const fs::path& path) {
    fs::path standard = lexicallyStandardized(path);
    // Only the empty path becomes the root; a relative one such as "a" stays relative.
    return standard.empty() ? fs::path("/") : standard;
}

fs::path folderAbove(const fs::path& path) {
    std::string_view text = path.native();
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const std::size_t slash = text.rfind('/');
    // No slash is left for "", "a" or the root once its slashes are stripped; position 0 means an
    // entry directly in the root, where the cut would give an empty text.
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(text.substr(0, slash));
}

bool isApplicationBundleName(std::string_view name) {
    constexpr std::string_view suffix = ".app";
    if (name.size() <= suffix.size()) return false;
    const std::string_view end = name.substr(name.size() - suffix.size());
    // The cast matters: tolower is undefined for negative values, which bytes of UTF-8 characters
    // have where char is signed.
    for (std::size_t index = 0; index < suffix.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(end[index])) != suffix[index]) return false;
    return true;
}

bool isValidFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    return name.size() < 256;
}

std::map<fs::path, std::string> uniqueTargetNames(const std::vector<fs::path>& sources, const fs::path& targetFolder) {
    std::set<std::string> handedOut;
    std::map<fs::path, std::string> result;
    // handedOut covers names promised earlier in this call but not yet on disk: "/a/x.txt" and
    // "/b/x.txt" going to an empty folder get "x.txt" and "x (2).txt".
    auto isFree = [&](const std::string& name) { return handedOut.count(name) == 0 && nameIsFree(name, targetFolder); };
    for (const fs::path& source : sources) {
        if (result.count(source) != 0) continue;
        std::string name = source.filename().string();
        // A source written "/a/b/" has an empty filename, and its parent path "/a/b" supplies "b".
        if (name.empty()) name = source.parent_path().filename().string();
        std::string chosen = name;
        // Each try starts from the original name, so numbers do not pile up. If "Report (5).txt"
        // is taken, the tries are "Report (2).txt", "Report (3).txt" and so on.
        for (long n = 2; !isFree(chosen); ++n) chosen = numberedName(name, n);
        handedOut.insert(chosen);
        result.emplace(source, chosen);
    }
    return result;
}

std::string numberedName(std::string_view name, long number) {
    constexpr std::size_t longestName = 255;
    const std::string_view ext = nameExtensionOf(name);
    const std::string_view base = withoutCopyNumber(ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1));
    const std::string counter = " (" + std::to_string(number) + ")";
    const std::string suffix = ext.empty() ? counter : counter + "." + std::string(ext);
    if (base.size() + suffix.size() <= longestName) return std::string(base) + suffix;
    // This test also keeps the subtraction below from wrapping round. With ".txt" and number 2 the
    // suffix takes 8 bytes, which leaves 247 for the base.
    if (!base.empty() && firstCharacterLength(base) + suffix.size() <= longestName)
        return std::string(base.substr(0, characterBoundaryBefore(base, longestName - suffix.size()))) + suffix;
    // An extension this long cannot be kept whole: the name is shortened as one piece.
    const std::string whole = ext.empty() ? std::string(base) : std::string(base) + "." + std::string(ext);
    return whole.substr(0, characterBoundaryBefore(whole, longestName - counter.size())) + counter;
}

bool nameIsFree(std::string_view name, const fs::path& folder) {
    const fs::path entry = folder / fs::path(std::string(name));
    struct stat info {};
    if (lstatOf(entry, info)) return false;
    // A missing folder gives ENOENT too, so every valid name in it counts as free.
    if (errno == ENOENT) return true;
    throw std::system_error(errno, std::generic_category(), entry.string());
}

bool entryExists(std::string_view name, const fs::path& folder) {
    struct stat info {};
    // Not the exact opposite of nameIsFree: an entry that cannot be looked at gives false here and
    // an exception there.
    return lstatOf(folder / fs::path(std::string(name)), info);
}

std::optional<Date> entryModificationDate(const fs::path& path) {
    struct stat info {};
    if (!lstatOf(path, info)) return std::nullopt;
    return dateFromTimespec(info.st_mtim);
}

bool entryIsDirectory(const fs::path& path) {
    struct stat info {};
    return lstatOf(path, info) && (info.st_mode & S_IFMT) == S_IFDIR;
}

bool entryIsSymlink(const fs::path& path) {
    struct stat info {};
    return lstatOf(path, info) && (info.st_mode & S_IFMT) == S_IFLNK;
}

std::string fullExtension(std::string_view name) {
    for (std::string_view suffix : {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst", ".tar.lz4", ".tar.br"}) {
        if (endsWithIgnoringAsciiCase(name, suffix)) {
            // A name that is nothing but the suffix falls through to the simple rule: ".tar.gz"
            // gives ".gz".
            if (name.size() > suffix.size()) return std::string(name.substr(name.size() - suffix.size()));
            break;
        }
    }
    std::string_view ext = nameExtensionOf(name);
    if (ext.empty()) return {};
    return "." + std::string(ext);
}

std::string nameKeepingFullExtension(std::string_view typedName, std::string_view oldName) {
    std::string oldExt = fullExtension(oldName);
    std::string typedExt = fullExtension(typedName);
    // Whatever follows the last dot typed is taken as an extension and replaced: "v1.2" over
    // "a.txt" gives "v1.txt", and "notes.txt" over "README" gives "notes".
    std::string base(typedName.substr(0, typedName.size() - typedExt.size()));
    auto lastDot = oldExt.rfind('.');
    // Holds only for a compound old extension. "x.tar.zip" typed over "a.tar.gz" leaves the base
    // "x.tar"; its ".tar" is removed so the result is "x.tar.gz" and not "x.tar.tar.gz".
    if (lastDot != std::string::npos && lastDot > 0) {
        std::string inner = oldExt.substr(0, lastDot);
        // Compound extensions are ASCII, so comparing ASCII letters without case is the whole test.
        if (endsWithIgnoringAsciiCase(base, inner)) base.erase(base.size() - inner.size());
    }
    return base + oldExt;
}

FileCount countFilesAndBytes(const std::vector<fs::path>& items, OperationControl* control) {
    FileCount count;
    // Items are counted independently, so one listed twice, or lying inside another, adds to the
    // totals each time.
    for (const fs::path& item : items) countPath(item.string(), 0, control, count);
    return count;
}

bool containsControlCharacters(std::string_view text) { return containsControlOrFormatCharacters(text); }

}  // namespace skerro
