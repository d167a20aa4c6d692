/*
 * Presents a stored list of local items as one folder of a panel. Listing goes back to the disk
 * for each stored path, while deleting, renaming and copying are passed on to the shared local
 * provider. Operations that need a real target folder throw the same "unsupported" error.
 */
#include "panels/SearchResultsProvider.h"

#include "core/DuvaneError.h"
#include "engine/LocalFileProvider.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

DuvaneError notInResultList() { return DuvaneError::unsupported(localized("Not possible in a result list.")); }

}  // namespace

SearchResultsProvider::SearchResultsProvider(std::vector<FileItem> items, std::string title, std::string identifier,
                                             fs::path rootURL)
    : items_(std::move(items)),
      title_(std::move(title)),
      identifier_(std::move(identifier)),
      rootURL_(std::move(rootURL)) {}

std::shared_ptr<SearchResultsProvider> SearchResultsProvider::fromResults(const std::vector<FileItem>& results,
                                                                          std::optional<std::string> title) {
    std::vector<FileItem> items;
    items.reserve(results.size());
    // A result whose path no longer yields an item is skipped here, before the title is made.
    for (const FileItem& result : results)
        if (auto fresh = FileItem::fromLocalPath(result.url)) items.push_back(std::move(*fresh));
    // The number counts the items that could be read: ten results with two gone give 8. The text
    // has to be formed before `items` is moved from below.
    std::string shownTitle =
        title ? std::move(*title) : localizedFormat("Search results (%ld)", {static_cast<long>(items.size())});
    return std::make_shared<SearchResultsProvider>(std::move(items), std::move(shownTitle), "results");
}

// Sizes, dates and flags are read now; names and paths stay those of the stored list.
std::vector<FileItem> SearchResultsProvider::listItems(const fs::path&, bool, OperationControl*) {
    // Folder, hidden flag and control are ignored, and `items_` stays as it was. An entry missing
    // from one listing can therefore return in a later one if its path exists again.
    std::vector<FileItem> listed;
    listed.reserve(items_.size());
    for (const FileItem& item : items_)
        if (auto fresh = FileItem::fromLocalPath(item.url)) listed.push_back(std::move(*fresh));
    return listed;
}

// isWritable() answers true, so a caller that relies on it can still get here; the throw is what
// refuses the folder.
void SearchResultsProvider::createFolder(const std::string&, const fs::path&) { throw notInResultList(); }

void SearchResultsProvider::deleteItems(const std::vector<FileItem>& items, OperationControl* control) {
    LocalFileProvider::shared()->deleteItems(items, control);
}

void SearchResultsProvider::rename(const FileItem& item, const std::string& newName) {
    LocalFileProvider::shared()->rename(item, newName);
}

std::vector<fs::path> SearchResultsProvider::fetchLocalCopies(const std::vector<FileItem>& items,
                                                              OperationControl* control, const ItemHandler& onItem) {
    return LocalFileProvider::shared()->fetchLocalCopies(items, control, onItem);
}

void SearchResultsProvider::upload(const std::vector<fs::path>&, const fs::path&, OperationControl*,
                                   const ItemHandler&) {
    throw notInResultList();
}

// Overridden beside the shorter overload so that both refuse alike, before either handler is
// called.
void SearchResultsProvider::upload(const std::vector<fs::path>&, const fs::path&, OperationControl*, const ItemHandler&,
                                   const EventHandler&) {
    throw notInResultList();
}

}  // namespace skerro
