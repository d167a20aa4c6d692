#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileProvider.h"

namespace skerro {

// A fixed list of local files and folders from many folders (the hits of a search, one group of
// duplicates) shown by a panel as if it were one folder. Every listing reads each entry again from
// its path and leaves out what is gone, at any path asked for, hidden entries included; deleting and
// renaming are the local provider's own operations. Immutable; any thread may use it.
class SearchResultsProvider final : public FileProvider {
public:
    SearchResultsProvider(std::vector<FileItem> items, std::string title, std::string identifier,
                          std::filesystem::path rootURL = "/");

    // As the search and duplicate windows build one: each result read again from its path (those that
    // cannot be read are dropped), titled "Search results (%ld)" with their number unless a title is
    // given, identifier "results", root "/".
    static std::shared_ptr<SearchResultsProvider> fromResults(const std::vector<FileItem>& results,
                                                              std::optional<std::string> title = std::nullopt);

    const std::vector<FileItem>& items() const { return items_; }

    std::string identifier() const override { return identifier_; }
    std::string title() const override { return title_; }
    bool isLocal() const override { return true; }
    bool isWritable() const override { return true; }
    std::filesystem::path rootURL() const override { return rootURL_; }

    std::vector<FileItem> listItems(const std::filesystem::path& folder, bool showHidden,
                                    OperationControl* control) override;
    std::string displayPath(const std::filesystem::path& url) const override { return title_; }
    // Throws DuvaneError::unsupported("Not possible in a result list.").
    void createFolder(const std::string& name, const std::filesystem::path& parent) override;
    void deleteItems(const std::vector<FileItem>& items, OperationControl* control) override;
    void rename(const FileItem& item, const std::string& newName) override;

    using FileProvider::fetchLocalCopies;
    using FileProvider::upload;
    std::vector<std::filesystem::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl* control,
                                                        const ItemHandler& onItem) override;
    // Throws DuvaneError::unsupported("Not possible in a result list."), also with events.
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                OperationControl* control, const ItemHandler& onItem) override;
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                OperationControl* control, const ItemHandler& onItem, const EventHandler& onEvent) override;

private:
    std::vector<FileItem> items_;
    std::string title_;
    std::string identifier_;
    std::filesystem::path rootURL_;
};

}  // namespace skerro
