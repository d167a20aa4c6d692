#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "archives/ArchiveService.h"
#include "core/FileProvider.h"

namespace skerro {

// One local archive shown in a panel as a read-only folder tree. The entry list is read once, at
// creation (which therefore runs in the panel's background work); listings come from memory, and
// copies out are extractions into a staging folder. Item URLs are "/" plus the inner path.
class ArchiveFileProvider : public FileProvider {
public:
    // Reads the entry list; every listing error is thrown, so no provider exists for an archive
    // that cannot be read safely. The control lets a newer navigation cancel the reading.
    explicit ArchiveFileProvider(std::filesystem::path archiveURL, OperationControl* control = nullptr);

    std::string identifier() const override { return "archive:" + archiveURL_.string(); }
    std::string title() const override { return archiveURL_.filename().string(); }
    bool isLocal() const override { return false; }
    bool isWritable() const override { return false; }
    std::filesystem::path rootURL() const override { return "/"; }
    std::optional<std::filesystem::path> archiveURL() const override { return archiveURL_; }
    const std::vector<ArchiveService::Entry>& entries() const { return entries_; }

    std::vector<FileItem> listItems(const std::filesystem::path& folder, bool showHidden,
                                    OperationControl* control) override;
    std::string displayPath(const std::filesystem::path& url) const override;
    void createFolder(const std::string& name, const std::filesystem::path& parent) override;
    void deleteItems(const std::vector<FileItem>& items, OperationControl* control) override;
    void rename(const FileItem& item, const std::string& newName) override;
    using FileProvider::fetchLocalCopies;
    std::vector<std::filesystem::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl* control,
                                                        const ItemHandler& onItem) override;
    using FileProvider::upload;
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                OperationControl* control, const ItemHandler& onItem) override;

private:
    std::filesystem::path archiveURL_;
    std::vector<ArchiveService::Entry> entries_;
};

}  // namespace skerro
