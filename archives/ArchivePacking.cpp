// Packing with the system's zip and tar, and the basket's ZIP: the tool writes into a private
// staging folder beside the target, the result is read through completely, and only then is it
// published under its name by an exclusive rename.
#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "archives/ArchiveService.h"
#include "archives/ArchiveSupport.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/ProcessRunner.h"
#include "engine/FileSystemSupport.h"
#include "engine/ItemCopy.h"
#include "engine/SafeRename.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace fs = std::filesystem;

namespace skerro::ArchiveService {

namespace {

// A null control turns this into a no-op, so callers without one need no test of their own.
void packingCheckpoint(OperationControl* control) {
    if (control) control->checkpoint();
}

// Uses lstat, so a symbolic link whose target is gone still counts as something at the path.
bool somethingAt(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A link to a folder gives false here, in line with checkSourceItem, which stops at links instead
// of following them.
bool isFolder(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A path without "." and ".." steps and without a trailing "/".
fs::path standardized(const fs::path& path) {
    // Works on the text alone and resolves no links. "/a/./b/" normalizes to "/a/b/", whose
    // filename is empty, so the parent step yields "/a/b"; "/" has no relative part and stays
    // whole.
    fs::path result = path.lexically_normal();
    if (result.has_relative_path() && !result.has_filename()) result = result.parent_path();
    return result;
}

// Read as what was packed, whatever the name says.
void testPacked(const fs::path& archive, Format format, OperationControl* control) {
    const auto options =
        detail::ReadOptions::with(true, control, standardByteLimit, standardEntryLimit, standardComponentLimit);
    detail::read(detail::ArchiveFile::open(archive, format), std::nullopt, nullptr, options);
}

// Case and accents folded, as the basket compares its copy names.
std::string foldedName(std::string_view name) {
    // Decomposing first splits an accented letter into its base letter and a mark, which the loop
    // can then drop: "Résumé" and "resume" both end as "resume".
    std::u32string kept;
    for (char32_t scalar : decodeUTF8(nfdNormalized(name))) {
        // The combining-mark blocks of Unicode; marks outside these ranges stay and keep names
        // distinct.
        const bool combining = (scalar >= 0x300 && scalar <= 0x36F) || (scalar >= 0x1AB0 && scalar <= 0x1AFF) ||
                               (scalar >= 0x1DC0 && scalar <= 0x1DFF) || (scalar >= 0x20D0 && scalar <= 0x20FF) ||
                               (scalar >= 0xFE20 && scalar <= 0xFE2F);
        if (!combining) kept.push_back(scalar);
    }
    return lowercased(encodeUTF8(kept));
}

// The base without a " (N)" counter at its end.
std::string baseWithoutCounter(const std::string& base) {
    if (base.empty() || base.back() != ')') return base;
    std::size_t open = base.rfind(" (");
    // Requires at least one character between the brackets, so "a ()" stays whole. For "a (12)",
    // open is 1 and the last index 5; 4 > 5 is false, both digits pass, and "a" is returned. Only
    // the last counter goes: "a (2) (3)" gives "a (2)".
    if (open == std::string::npos || open + 3 > base.size() - 1) return base;
    for (std::size_t i = open + 2; i + 1 < base.size(); ++i)
        if (base[i] < '0' || base[i] > '9') return base;
    return base.substr(0, open);
}

}  // namespace

// Walks a source depth first and throws at the first item that can't be packed, before any tool
// has started. Sources enter at depth 0, so items down to depth 64 pass and one at 65 is refused.
void checkSourceItem(const fs::path& item, OperationControl* control, int depth) {
    packingCheckpoint(control);
    if (depth > 64) throw DuvaneError::unsupported(localized("Folder nesting is too deep."));
    struct stat status {};
    if (::lstat(item.c_str(), &status) != 0) throw posixError(item);
    // A link is packed as a link, so its target is neither examined nor required to exist.
    if (S_ISLNK(status.st_mode)) return;
    requireDownloadedCloudFile(item);
    if (S_ISDIR(status.st_mode)) {
        for (const std::string& name : folderEntryNames(item)) checkSourceItem(item / name, control, depth + 1);
        return;
    }
    // What remains is a socket, pipe or device, which has no file content to archive.
    if (!S_ISREG(status.st_mode)) throw DuvaneError::invalidName(item.string());
}

// Checks everything it can before creating anything, then lets the tool write into the staging
// folder and moves the tested result out. Without sources it returns and no archive appears.
void packArchive(const fs::path& targetGiven, const std::vector<fs::path>& sources, Format format,
                 OperationControl* control, bool keepDSStore) {
    if (sources.empty()) return;
    if (somethingAt(targetGiven)) throw DuvaneError::destinationExists(targetGiven.string());
    // The tools get bare names relative to this one folder, so a source with another parent could
    // not be found from it. The comparison is textual, after standardizing.
    const fs::path base = standardized(sources.front()).parent_path();
    for (const fs::path& source : sources)
        if (standardized(source).parent_path() != base)
            throw DuvaneError::unsupported(localized("Archive sources must be in the same directory."));
    const fs::path target = standardized(targetGiven);
    // A target inside a packed folder would put the staging folder there too, and the tool would
    // meet its own output while reading.
    for (const fs::path& source : sources)
        if (isFolder(source) && isSameOrDescendant(target, source)) throw DuvaneError::copyIntoItself(source.string());
    for (const fs::path& source : sources) checkSourceItem(source, control, 0);

    // Sits beside the target so that the final rename stays on one volume. Made before the try,
    // because a failure here leaves nothing to remove.
    const fs::path staging = detail::makePrivateFolder(target.parent_path(), ".skerro-pack-");
    try {
        const fs::path output = staging / target.filename();
        std::vector<std::string> names;
        for (const fs::path& source : sources) {
            const std::string name = standardized(source).filename().string();
            // A name such as "-old" would be read as an option by the tool; "./-old" names the
            // same item.
            names.push_back(!name.empty() && name.front() == '-' ? "./" + name : name);
        }
        std::string program;
        std::vector<std::string> arguments;
        std::optional<fs::path> workingFolder;
        switch (format) {
            case Format::zip:
                program = "/usr/bin/zip";
                // Recurses into folders, stores links as links and keeps quiet.
                arguments = {"-r", "-y", "-q", output.string()};
                arguments.insert(arguments.end(), names.begin(), names.end());
                // Has to follow the names, since zip takes what comes after -x as patterns. No
                // shell expands the asterisk; zip matches it itself, at any depth. The tar formats
                // ignore keepDSStore.
                if (!keepDSStore) arguments.insert(arguments.end(), {"-x", "*.DS_Store"});
                workingFolder = base;
                break;
            case Format::tarGz:
            case Format::tar:
                program = "/usr/bin/tar";
                // With -C tar changes to the common parent itself, so no working folder is set.
                arguments = {format == Format::tarGz ? "-czf" : "-cf", output.string(), "-C", base.string()};
                arguments.insert(arguments.end(), names.begin(), names.end());
                break;
            default: throw DuvaneError::unsupported(std::string(formatName(format)));
        }
        const ProcessRunner::Output result =
            ProcessRunner::run(program, arguments, workingFolder, {}, std::nullopt, std::nullopt, control);
        if (result.status != 0) {
            std::string detail = result.stderrText();
            if (detail.empty()) detail = localizedFormat("Exit code %ld", {result.status});
            throw DuvaneError::processFailed(fs::path(program).filename().string(), detail);
        }
        testPacked(output, format, control);
        packingCheckpoint(control);
        try {
            // The check at the start may be outdated after a long pack; this rename decides
            // whether the name is still free.
            renameExclusive(output, target);
        } catch (const std::system_error&) {
            throw DuvaneError::destinationExists(target.string());
        }
    } catch (...) {
        // Runs for a cancel as well as an error, taking any partial output along before the same
        // exception continues.
        detail::removeQuietly(staging);
        throw;
    }
    detail::removeQuietly(staging);
}

// Gives one name per item, in the same order, so zipBasket can pair them by index. "a.txt",
// "A.txt", "a (2).txt" become "a.txt", "A (2).txt", "a (3).txt": the third collides with the
// second, loses its counter and finds 2 taken.
std::vector<std::string> basketCopyNames(const std::vector<fs::path>& items) {
    std::set<std::string> used;
    std::vector<std::string> names;
    for (const fs::path& item : items) {
        std::string name = standardized(item).filename().string();
        if (used.count(foldedName(name)) != 0) {
            const fs::path asPath(name);
            // Only the last extension is split off, so a second "x.tar.gz" becomes "x.tar (2).gz".
            // A name like ".profile" has none and gets its counter at the end.
            const std::string extension = asPath.has_extension() ? asPath.extension().string().substr(1) : "";
            const std::string stem = baseWithoutCounter(extension.empty() ? name : asPath.stem().string());
            for (long number = 2;; ++number) {
                std::string candidate = stem + " (" + std::to_string(number) + ")";
                if (!extension.empty()) candidate += "." + extension;
                if (used.count(foldedName(candidate)) == 0) {
                    name = candidate;
                    break;
                }
            }
        }
        used.insert(foldedName(name));
        names.push_back(name);
    }
    return names;
}

// Copies items from any folders into one staged folder, which satisfies packArchive's rule of a
// common parent, and zips the copies. Progress comes after each copy and once after publishing:
// three items report 1, 2, 3, then 4.
void zipBasket(const fs::path& targetGiven, const std::vector<fs::path>& itemsGiven, OperationControl* control,
               const BasketProgress& progress) {
    const fs::path target = standardized(targetGiven);
    const fs::path folder = target.parent_path();
    if (!target.is_absolute() || lowercased(target.extension().string()) != ".zip" || itemsGiven.empty())
        throw DuvaneError::invalidName(targetGiven.filename().string());
    if (!isFolder(folder)) throw DuvaneError::notFound(folder.string());
    if (somethingAt(target)) throw DuvaneError::destinationExists(target.string());

    std::vector<fs::path> items;
    for (const fs::path& given : itemsGiven) items.push_back(standardized(given));
    // Follows links, so one item reached by two different paths is recognized as the same; if that
    // fails, the textual path is compared.
    const auto resolved = [](const fs::path& path) {
        std::error_code error;
        fs::path real = fs::weakly_canonical(path, error);
        return standardized(error ? path : real).string();
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        packingCheckpoint(control);
        const fs::path& item = items[i];
        if (!item.is_absolute() || item == "/" || !somethingAt(item)) throw DuvaneError::notFound(item.string());
        // The staging folder is created in the target's folder, so copying an item that contains
        // it would copy the staging into itself.
        if (isFolder(item) && isSameOrDescendant(folder, item)) throw DuvaneError::copyIntoItself(item.string());
        const std::string mine = resolved(item);
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const std::string other = resolved(items[j]);
            // Refuses pairs that are equal or nested either way round. The added slash keeps
            // "/a/bc" from counting as inside "/a/b"; root needs its own test because "//" would
            // match no path.
            if (mine == other || other == "/" || mine.rfind(other + "/", 0) == 0 || isSameOrDescendant(items[j], item))
                throw DuvaneError::copyIntoItself(item.string() + " / " + items[j].string());
        }
    }

    const fs::path staging = detail::makePrivateFolder(folder, ".skerro-basket-");
    try {
        const fs::path contents = staging / "contents";
        if (::mkdir(contents.c_str(), 0700) != 0) throw posixError(contents);
        const std::vector<std::string> names = basketCopyNames(items);
        std::vector<fs::path> copies;
        for (std::size_t i = 0; i < items.size(); ++i) {
            packingCheckpoint(control);
            // Each item is checked just before its copy, so a bad later item ends the job after
            // earlier ones were copied; the staging folder then goes with those copies.
            checkSourceItem(items[i], control, 0);
            copies.push_back(contents / names[i]);
            copyItem(items[i], copies.back(), control);
            if (progress) progress(static_cast<std::int64_t>(i + 1), items[i].filename().string());
        }
        packingCheckpoint(control);
        const fs::path archive = staging / "archive.zip";
        // Passing true keeps ".DS_Store" files, so the ZIP holds what was copied. This call makes
        // a nested staging folder inside the present one.
        packArchive(archive, copies, Format::zip, control, true);
        testPacked(archive, Format::zip, control);
        packingCheckpoint(control);
        // Never replaces what appeared at the target meanwhile.
        try {
            renameExclusive(archive, target);
        } catch (const std::system_error&) {
            throw DuvaneError::destinationExists(target.string());
        }
        if (progress) progress(static_cast<std::int64_t>(items.size() + 1), target.filename().string());
    } catch (...) {
        detail::removeQuietly(staging);
        throw;
    }
    detail::removeQuietly(staging);
}

}  // namespace skerro::ArchiveService
