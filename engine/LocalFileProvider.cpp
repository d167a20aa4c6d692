/*
 * Adapts the provider interface to the local file system, keeping no state of its own between
 * calls. Listings go straight to the local listing functions, while changes go through FileActions
 * or a FileTransferJob, which share the one SafeCopyStore. Upload runs its job to the end on the
 * calling thread. Where an operation hands back a result with failures in it, the result is turned
 * into an exception here, so a normal return means success.
 */
#include "engine/LocalFileProvider.h"

#include "core/DuvaneError.h"
#include "core/LocalListing.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/FileTransferJob.h"
#include "engine/ItemPaths.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"

namespace skerro {

namespace fs = std::filesystem;

const std::shared_ptr<LocalFileProvider>& LocalFileProvider::shared() {
    // The constructor is private, so make_shared cannot be used. The pointer is never deleted,
    // which keeps the provider valid for code that still runs during static destruction.
    static const auto* instance = new std::shared_ptr<LocalFileProvider>(new LocalFileProvider());
    return *instance;
}

std::string LocalFileProvider::title() const { return localized("Local"); }

fs::path LocalFileProvider::rootURL() const { return StandardPaths::home(); }

std::vector<FileItem> LocalFileProvider::listItems(const fs::path& folder, bool showHidden, OperationControl*) {
    return listLocalDirectory(folder, showHidden);
}

FolderContents LocalFileProvider::listFolderContents(const fs::path& folder, bool showHidden, OperationControl*) {
    return listLocalFolder(folder, showHidden);
}

void LocalFileProvider::createFolder(const std::string& name, const fs::path& parent) {
    FileActions::createDirectory(name, parent);
}

void LocalFileProvider::deleteItems(const std::vector<FileItem>& items, OperationControl* control) {
    std::vector<fs::path> urls;
    urls.reserve(items.size());
    for (const FileItem& item : items) urls.push_back(item.url);
    FileActions::TrashResult result = FileActions::moveToTrash(urls, control, SafeCopyStore::shared());
    // One exception carries one message: with three failures the caller sees the first.
    if (!result.failures.empty()) throw DuvaneError::general(result.failures.front().message);
}

void LocalFileProvider::rename(const FileItem& item, const std::string& newName) {
    FileActions::rename(item.url, newName, SafeCopyStore::shared());
}

std::vector<fs::path> LocalFileProvider::fetchLocalCopies(const std::vector<FileItem>& items, OperationControl*,
                                                          const ItemHandler&) {
    std::vector<fs::path> urls;
    urls.reserve(items.size());
    for (const FileItem& item : items) urls.push_back(item.url);
    return urls;
}

// With a null control the job gets a fresh one, so the job and its context share a control in
// either case.
void LocalFileProvider::upload(const std::vector<fs::path>& files, const fs::path& folder, OperationControl* control,
                               const ItemHandler&) {
    // The caller owns the control; the job only borrows it.
    std::shared_ptr<OperationControl> borrowed =
        control != nullptr ? std::shared_ptr<OperationControl>(control, [](OperationControl*) {})
                           : std::make_shared<OperationControl>();
    FileTransferJob::Options options;
    options.policy = SafeCopyPolicy::current();
    options.store = &SafeCopyStore::shared();
    FileTransferJob job(FileTransferJob::Kind::copy, files, folder, borrowed, std::move(options));
    // Conflicts and failing items are skipped without asking, progress goes nowhere.
    JobContext context(borrowed);
    const TransferResult result = job.run(context);
    // Cancellation is tested first, because a cancelled run can also leave files that did not
    // arrive, and these would be reported as a different error.
    if (result.cancelled) throw DuvaneError::cancelled();
    if (!result.failures.empty()) throw DuvaneError::general(result.failures.front().message);
    // The context above skips silently: an item that was skipped, or that did not arrive for any
    // other reason, fails the upload instead of passing for copied.
    bool everySourceArrived = true;
    // The lookup relies on successfulSources holding paths in standardizedPath form; a differently
    // spelled key would make a copied file count as missing.
    for (const fs::path& file : files)
        if (result.successfulSources.count(standardizedPath(file)) == 0) everySourceArrived = false;
    // Three files with one skipped give skipped == 1 and throw, though the other two were copied.
    if (result.skipped > 0 || !everySourceArrived) throw DuvaneError::sourceChanged();
}

}  // namespace skerro
