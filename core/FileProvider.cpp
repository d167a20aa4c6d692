/*
 * Holds the defaults that providers inherit and the shared steps for copying items into a staging
 * folder. The overloads with progress events drop the event handler and forward to the plain ones.
 * A staging download creates the folder, lets the callback fill it, then checks that each expected
 * copy exists; the folder is removed on either failure.
 */
#include "core/FileProvider.h"

#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "core/StagingFolders.h"
#include "platform/Localizer.h"

namespace skerro {

FolderContents FileProvider::listFolderContents(const std::filesystem::path& folder, bool showHidden,
                                                OperationControl* control) {
    return {listItems(folder, showHidden, control), std::nullopt};
}

std::vector<std::filesystem::path> FileProvider::fetchLocalCopies(const std::vector<FileItem>& items,
                                                                  OperationControl* control, const ItemHandler& onItem,
                                                                  const EventHandler&) {
    return fetchLocalCopies(items, control, onItem);
}

void FileProvider::upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                          OperationControl* control, const ItemHandler& onItem, const EventHandler&) {
    upload(files, folder, control, onItem);
}

// The qualified name reaches the free function; unqualified, this would call itself.
std::filesystem::path FileProvider::makeStagingFolder() { return skerro::makeStagingFolder(); }

void FileProvider::requireLocalCopies(const std::vector<std::filesystem::path>& copies,
                                      const std::filesystem::path& stagingFolder) {
    for (const auto& copy : copies) {
        // lstat looks at the entry itself, so a copied link whose target is absent still counts as
        // present.
        struct stat info {};
        if (::lstat(copy.c_str(), &info) != 0) {
            // One missing copy discards the whole folder, including copies that did arrive.
            removeStagingFolder(stagingFolder);
            throw DuvaneError::sourceChanged();
        }
    }
}

std::vector<std::filesystem::path> FileProvider::downloadIntoStaging(
    const std::vector<FileItem>& items, const std::function<void(const std::filesystem::path& staging)>& download) {
    const std::filesystem::path staging = makeStagingFolder();
    try {
        download(staging);
    } catch (...) {
        removeStagingFolder(staging);
        throw;
    }
    std::vector<std::filesystem::path> copies;
    // The callback must therefore save each item directly in the staging folder under its own
    // name.
    for (const FileItem& item : items) copies.push_back(staging / item.name);
    requireLocalCopies(copies, staging);
    return copies;
}

}  // namespace skerro
