/*
 * Presents an archive as a read-only folder tree, using the entry list loaded at construction.
 * Listing a folder turns its inner path into a query on that list and wraps the results as items
 * whose URLs start with "/". Fetching copies goes back to the archive on disk, extracts the chosen
 * paths into a staging folder and returns where they landed. The modifying calls all throw the
 * same error.
 */
#include "archives/ArchiveFileProvider.h"

#include <sys/stat.h>

#include <set>

#include "core/DuvaneError.h"
#include "core/StagingFolders.h"
#include "platform/Localizer.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

DuvaneError readOnly() { return DuvaneError::unsupported(localized("Archives are read-only.")); }

// Maps an item URL to the form used in the entry list: "/docs/a.txt" becomes "docs/a.txt", while
// "/" and an empty path both become the empty root path.
std::string innerPath(const fs::path& url) {
    const std::string text = url.string();
    return text.empty() || text == "/" ? std::string() : text.substr(1);
}

}  // namespace

ArchiveFileProvider::ArchiveFileProvider(fs::path archiveURL, OperationControl* control)
    : archiveURL_(std::move(archiveURL)) {
    // Reads through the member because the parameter has already been moved from.
    entries_ = ArchiveService::listEntries(archiveURL_, control);
}

std::vector<FileItem> ArchiveFileProvider::listItems(const fs::path& folder, bool showHidden, OperationControl*) {
    std::vector<FileItem> items;
    for (const ArchiveService::Entry& entry : ArchiveService::childEntries(innerPath(folder), entries_)) {
        const std::size_t slash = entry.path.rfind('/');
        const std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
        const bool hidden = !name.empty() && name.front() == '.';
        if (hidden && !showHidden) continue;
        FileItem item;
        item.url = "/" + entry.path;
        item.name = name;
        item.isDirectory = entry.isDirectory;
        item.isHidden = hidden;
        // Folders carry -1 instead of a byte count.
        item.size = entry.isDirectory ? -1 : entry.size;
        item.modified = entry.modified;
        items.push_back(std::move(item));
    }
    return items;
}

std::string ArchiveFileProvider::displayPath(const fs::path& url) const {
    const std::string text = url.string();
    return text == "/" || text.empty() ? archiveURL_.string() : archiveURL_.string() + text;
}

void ArchiveFileProvider::createFolder(const std::string&, const fs::path&) { throw readOnly(); }
void ArchiveFileProvider::deleteItems(const std::vector<FileItem>&, OperationControl*) { throw readOnly(); }
void ArchiveFileProvider::rename(const FileItem&, const std::string&) { throw readOnly(); }
void ArchiveFileProvider::upload(const std::vector<fs::path>&, const fs::path&, OperationControl*, const ItemHandler&) {
    throw readOnly();
}

// The handler is called once with the archive's name, not per item, and even when the selection is
// empty.
std::vector<fs::path> ArchiveFileProvider::fetchLocalCopies(const std::vector<FileItem>& items,
                                                            OperationControl* control, const ItemHandler& onItem) {
    if (onItem) onItem(archiveURL_.filename().string());
    if (items.empty()) return {};
    const fs::path staging = makeStagingFolder();
    std::set<std::string> filter;
    // Keeps the order and any duplicates of the request for the result, while the set gives the
    // extraction each path once.
    std::vector<std::string> paths;
    try {
        for (const FileItem& item : items) {
            paths.push_back(
                ArchiveService::normalizeArchivePath(innerPath(item.url), ArchiveService::standardComponentLimit));
            filter.insert(paths.back());
        }
        ArchiveService::extractArchive(filter, archiveURL_, staging, control, ArchiveService::standardByteLimit,
                                       ArchiveService::standardEntryLimit, ArchiveService::standardComponentLimit);
    } catch (...) {
        // A failed path check or extraction leaves no staging folder to the caller. After success
        // the folder stays, because the returned paths lie inside it.
        removeStagingFolder(staging);
        throw;
    }
    std::vector<fs::path> copies;
    for (const std::string& path : paths) copies.push_back(staging / path);
    requireLocalCopies(copies, staging);
    return copies;
}

}  // namespace skerro
