/*
 * Decides whether collected items may be copied, moved or packed, and builds the texts the user
 * confirms. The checks only read the file system; they return a refusal with its message and the
 * path concerned, or none. checkTransfer() first holds each item against the destination, then the
 * items against one another, while zipTarget() turns typed text into an archive path. No state is
 * kept between calls, so each answer describes the disk at that moment.
 */
#include "basket/BasketRules.h"

#include <sys/stat.h>

#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "basket/DropStackModel.h"
#include "core/PathRoutines.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"

namespace skerro::BasketRules {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t listedSources = 12;

// File names can hold bytes that are not valid UTF-8, so paths are sanitized for display only; the
// checks use the original path.
std::string shown(const fs::path& path) { return sanitizedUTF8(path.native()); }

// lstat does not follow a link in the last component, so a symbolic link to a folder is not a
// folder here.
bool lstatDirectory(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A dangling symbolic link counts as existing: as a collected item it is still present, and as an
// archive name it is already taken.
bool lstatExists(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool isBlank(char32_t scalar) {
    return scalar == U' ' || scalar == U'\t' || scalar == U'\n' || scalar == U'\r' || scalar == U'\v' ||
           scalar == U'\f' || scalar == U'\u0085' || scalar == U'\u2028' || scalar == U'\u2029' ||
           isSpaceSeparator(scalar);
}

std::string trimmed(const std::string& text) {
    // Invalid UTF-8 is not decoded; only ASCII whitespace is cut at the ends and the remaining
    // bytes stay as they are.
    if (!isValidUTF8(text)) {
        const auto first = text.find_first_not_of(" \t\n\r\v\f");
        if (first == std::string::npos) return {};
        return text.substr(first, text.find_last_not_of(" \t\n\r\v\f") - first + 1);
    }
    std::u32string scalars = decodeUTF8(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isBlank(scalars[begin])) ++begin;
    while (end > begin && isBlank(scalars[end - 1])) --end;
    return encodeUTF8(std::u32string_view(scalars).substr(begin, end - begin));
}

// The added slash keeps siblings apart: "/a/bc" is not inside "/a/b". The root already ends in
// one. Equal paths give false, so equality needs its own test.
bool startsInside(const std::string& inner, const std::string& outer) {
    const std::string prefix = outer == "/" ? "/" : outer + "/";
    return inner.size() > prefix.size() && inner.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

fs::path normalizedPath(const fs::path& path) {
    const fs::path standard = DropStackModel::standardized(path);
    if (standard.empty()) return {};
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and keeps the rest, so a
    // target not yet created can be normalized too. On an error the unresolved standard form is
    // used.
    const fs::path resolved = fs::weakly_canonical(standard, error);
    return DropStackModel::standardized(error || resolved.empty() ? standard : resolved);
}

std::optional<BasketRefusal> checkDestination(const fs::path& destination) {
    if (lstatDirectory(destination)) return std::nullopt;
    return BasketRefusal{localized("The destination folder is unavailable."), shown(destination)};
}

std::optional<BasketRefusal> checkTransfer(const std::vector<fs::path>& items, const fs::path& destination) {
    const BasketRefusal nested{localized("Source and destination must not be the same or nested."), {}};
    const fs::path destinationPath = normalizedPath(destination);
    for (const fs::path& item : items) {
        // Existence is tested first, so a vanished item is reported as missing and not as a
        // conflict.
        if (!lstatExists(item))
            return BasketRefusal{localized("A collected source file no longer exists."), shown(item)};
        // Refuses an item that would land on itself: "/a/x.txt" sent to "/a" gives "/a/x.txt" on
        // both sides.
        if (normalizedPath(item) == normalizedPath(destinationPath / item.filename()))
            return BasketRefusal{nested.message, shown(item)};
        // Refuses to put a folder into itself or below itself, such as "/a/b" into "/a/b/c". Files
        // and symbolic links skip this test.
        if (lstatDirectory(item) && isSameOrDescendant(destination, item))
            return BasketRefusal{nested.message, shown(item)};
    }
    // Each item's facts once, so the pairs compare texts and identities only: the same test as
    // isSameOrDescendant (texts first, then the identities up the item's ancestors for a folder
    // reached under another spelling), without resolving paths again for every pair.
    struct Facts {
        std::string text;
        std::optional<std::pair<dev_t, ino_t>> folder;  // the item's identity when it is a folder
        std::set<std::pair<dev_t, ino_t>> ancestry;     // the item's and its ancestors' identities
    };
    std::vector<Facts> facts;
    facts.reserve(items.size());
    // Items from one folder share their ancestors, so each path found is looked up only once. A
    // failed lookup is not stored and is tried again.
    std::map<std::string, std::pair<dev_t, ino_t>> seen;  // identities of the folders looked at so far
    for (const fs::path& item : items) {
        Facts fact{normalizedPath(item).native(), std::nullopt, {}};
        struct stat status {};
        // The text normally has its links resolved already, so a collected link to a folder is
        // judged here by the folder it points to.
        if (::stat(fact.text.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            fact.folder = std::pair(status.st_dev, status.st_ino);
        // Climbs from the item to the root: "/a/b/c" adds the identities of "/a/b/c", "/a/b", "/a"
        // and "/". The test for the end comes after the insert, so the root is included.
        for (fs::path step(fact.text);; step = step.parent_path()) {
            auto known = seen.find(step.native());
            if (known == seen.end()) {
                struct stat info {};
                if (::stat(step.c_str(), &info) == 0)
                    known = seen.emplace(step.native(), std::pair(info.st_dev, info.st_ino)).first;
            }
            if (known != seen.end()) fact.ancestry.insert(known->second);
            if (!step.has_relative_path()) break;
        }
        facts.push_back(std::move(fact));
    }
    // The second index starts after the first, so an item is not compared with itself, which would
    // count as equal texts.
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t k = i + 1; k < items.size(); ++k) {
            const Facts& first = facts[i];
            const Facts& second = facts[k];
            const bool firstInsideSecond = first.text == second.text || startsInside(first.text, second.text) ||
                                           (second.folder && first.ancestry.contains(*second.folder));
            if (startsInside(second.text, first.text) || firstInsideSecond)
                return BasketRefusal{localized("Do not collect a folder together with its contents."),
                                     shown(items[i]) + "\n" + shown(items[k])};
        }
    }
    return std::nullopt;
}

// Twelve items are listed in full; a thirteenth is replaced by the line with the ellipsis, which
// keeps the dialog short.
std::string sourceLines(const std::vector<fs::path>& items) {
    std::string text = localized("Source files:");
    for (std::size_t index = 0; index < items.size() && index < listedSources; ++index)
        text += "\n" + shown(items[index]);
    if (items.size() > listedSources) text += "\n…";
    return text;
}

std::string transferConfirmationMessage(bool move, std::size_t count) {
    return localized(move ? "Skerro Basket – Move" : translatable("Skerro Basket – Copy")) + " (" +
           std::to_string(count) + ")";
}

std::string transferConfirmationText(const fs::path& destination, const std::vector<fs::path>& items) {
    return localized("Destination (active pane):") + "\n" + shown(destination) + "\n\n" + sourceLines(items) + "\n\n" +
           localized("Skerro Basket stores references. Move removes sources only after a successful transfer.");
}

std::string zipConfirmationMessage(std::size_t count) {
    return localized("Skerro Basket – Create ZIP") + " (" + std::to_string(count) + ")";
}

std::string zipConfirmationText(const fs::path& archive, const std::vector<fs::path>& items) {
    return localized("ZIP archive:") + "\n" + shown(archive) + "\n\n" + sourceLines(items) + "\n\n" +
           localized("Same-named items are renamed inside the ZIP. Temporary storage may be needed.") + "\n" +
           localized(
               "Original files remain unchanged. Successful entries may be removed according to your Skerro "
               "Basket settings.");
}

std::string zipArchiveName(const std::string& typed) {
    std::string name = trimmed(typed);
    // Lowercase serves the comparison only: "Photos.ZIP" keeps its spelling and "photos" becomes
    // "photos.zip". The length test comes first because size() - 4 would wrap around for a shorter
    // name.
    const std::string lower = lowercasedKeepingInvalidBytes(name);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".zip") != 0) name += ".zip";
    return name;
}

// The count includes the four characters of the extension, so ".zip" alone is refused and "a.zip"
// passes.
bool isAcceptableZIPName(const std::string& name) { return isValidFileName(name) && graphemeCount(name) > 4; }

ZIPTarget zipTarget(const fs::path& destination, const std::string& typed) {
    const std::string name = zipArchiveName(typed);
    if (!isAcceptableZIPName(name))
        return {std::nullopt, BasketRefusal{localized("Invalid ZIP archive name."), shown(name)}};
    const fs::path archive = destination / name;
    if (lstatExists(archive))
        return {std::nullopt, BasketRefusal{localized("The archive already exists."), shown(archive)}};
    return {archive, std::nullopt};
}

}  // namespace skerro::BasketRules
