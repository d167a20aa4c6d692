#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/FileProvider.h"

namespace skerro {

// The provider of every panel tab that shows a local folder or a mounted volume. Listing is plain;
// everything that changes files goes through the protected operations: deleting moves items to the
// Trash with journal records, renaming runs the protected rename, folders are created through
// descriptors that never follow links, and copies into a folder run a protected copy job. Stateless;
// any thread may use it.
class LocalFileProvider final : public FileProvider {
public:
    // The one instance; panels compare providers with it by identity.
    static const std::shared_ptr<LocalFileProvider>& shared();

    std::string identifier() const override { return "local"; }
    std::string title() const override;
    bool isLocal() const override { return true; }
    bool isWritable() const override { return true; }
    std::filesystem::path rootURL() const override;

    std::vector<FileItem> listItems(const std::filesystem::path& folder, bool showHidden,
                                    OperationControl* control) override;
    FolderContents listFolderContents(const std::filesystem::path& folder, bool showHidden,
                                      OperationControl* control) override;
    std::string displayPath(const std::filesystem::path& url) const override { return url.string(); }
    // `name` may be a relative path ("a/b"): its missing folders are created.
    void createFolder(const std::string& name, const std::filesystem::path& parent) override;
    // Moves the items to the Trash; fails with the first failure's message (the others are still tried).
    void deleteItems(const std::vector<FileItem>& items, OperationControl* control) override;
    void rename(const FileItem& item, const std::string& newName) override;

    using FileProvider::fetchLocalCopies;
    using FileProvider::upload;
    // The items' own paths; nothing is copied.
    std::vector<std::filesystem::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl* control,
                                                        const ItemHandler& onItem) override;
    // A protected copy job into the folder that never replaces anything: a name that is taken there,
    // like any item the job skipped or could not copy, fails the upload.
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                OperationControl* control, const ItemHandler& onItem) override;

private:
    LocalFileProvider() = default;
};

}  // namespace skerro
