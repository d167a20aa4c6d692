#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/FileItem.h"

namespace skerro {

class FileProvider;
class OperationControl;

// A file of a server folder edited through a local copy. Each upload first lists the server folder
// and refuses when the file there is no longer the one the edit knows (another size or date, gone,
// a folder or a link): a change made elsewhere is never overwritten. After each upload of our own the
// file as the server lists it becomes the one the edit knows, so the next save uploads again.
// Uploads run on the caller's thread (a background thread: the server may be slow); one at a time.
class RemoteEditSession {
public:
    RemoteEditSession(FileItem remoteItem, std::shared_ptr<FileProvider> provider, std::filesystem::path directory);

    // Throws DuvaneError: "VavoZorev cannot protect remote uploads." while the backup policy is on,
    // "The source changed or the copy is incomplete." when the server file changed, or the provider's
    // own failure.
    void upload(const std::filesystem::path& localCopy, bool backupPolicyOn, OperationControl* control = nullptr);

    FileItem remoteItem() const;
    const std::shared_ptr<FileProvider>& provider() const { return provider_; }
    const std::filesystem::path& directory() const { return directory_; }

private:
    std::optional<FileItem> listedItem(OperationControl* control) const;

    mutable std::mutex mutex_;
    std::mutex uploading_;
    FileItem remoteItem_;
    const std::shared_ptr<FileProvider> provider_;
    const std::filesystem::path directory_;
};

}  // namespace skerro
