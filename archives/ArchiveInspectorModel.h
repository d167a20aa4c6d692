#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archives/ArchiveService.h"

namespace skerro {

// One node of the archive inspector's tree. Folders only implied by deeper entries have size -1
// and no date.
struct EmbeddedZIPNode {
    std::string name;
    std::string path;  // inner path; empty for the root
    bool isDirectory = false;
    std::int64_t size = -1;
    std::optional<Date> modified;
    std::vector<std::shared_ptr<EmbeddedZIPNode>> children;
};

// What the archive inspector shows of one ZIP, without widgets: the tree built from the entry
// list, the counts, and the fixed German texts of its status line, details and listing. The view
// owns one and forwards to it.
class ArchiveInspectorModel {
public:
    ArchiveInspectorModel();

    // A new archive: the root named after it alone, the "reading" texts.
    void open(const std::filesystem::path& archive, const std::optional<std::string>& displayName);
    // The listing arrived: builds the tree, sorted folders first then by name, and lists the root.
    void build(const std::vector<ArchiveService::Entry>& entries);
    // The listing failed: the texts say why; the tree keeps the bare root.
    void fail(const std::string& description);

    // The listing follows the folder; details of that folder (the archive summary for the root).
    void showFolder(const std::shared_ptr<EmbeddedZIPNode>& folder);
    // Details of one node; none gives the archive summary.
    void select(const std::shared_ptr<EmbeddedZIPNode>& node);

    const std::shared_ptr<EmbeddedZIPNode>& root() const { return root_; }
    const std::shared_ptr<EmbeddedZIPNode>& currentFolder() const { return currentFolder_; }
    const std::shared_ptr<EmbeddedZIPNode>& selectedEntry() const { return selectedEntry_; }
    const std::vector<std::shared_ptr<EmbeddedZIPNode>>& visibleEntries() const { return currentFolder_->children; }
    const std::optional<std::filesystem::path>& archiveURL() const { return archiveURL_; }
    const std::string& displayName() const { return displayName_; }
    std::int64_t fileCount() const { return fileCount_; }
    std::int64_t folderCount() const { return folderCount_; }
    std::int64_t totalUncompressed() const { return totalUncompressed_; }

    const std::string& statusText() const { return status_; }
    void setStatusText(std::string text) { status_ = std::move(text); }
    const std::string& detailTitle() const { return detailTitle_; }
    const std::string& detailText() const { return detailText_; }
    // "doc.zipper", "folder.fill" or "doc.fill".
    const std::string& detailSymbol() const { return detailSymbol_; }

    // The text of a listing cell: "file", "ext", "size" or "date".
    static std::string cellText(const EmbeddedZIPNode& node, const std::string& column);
    // The tree row: a symbol, two spaces, the name.
    std::string treeText(const EmbeddedZIPNode& node) const;
    // "70 %", "-19 %" (truncated toward zero), or "—".
    static std::string compressionRatio(std::optional<std::int64_t> packed, std::int64_t unpacked);
    // The width of the details panel for a view width (0 hides it), and of the tree.
    static int detailsWidth(int width);
    static int treeWidth(int width);

private:
    void updateDetails(const std::shared_ptr<EmbeddedZIPNode>& node);

    std::optional<std::filesystem::path> archiveURL_;
    std::string displayName_;
    std::shared_ptr<EmbeddedZIPNode> root_;
    std::shared_ptr<EmbeddedZIPNode> currentFolder_;
    std::shared_ptr<EmbeddedZIPNode> selectedEntry_;
    std::int64_t fileCount_ = 0;
    std::int64_t folderCount_ = 0;
    std::int64_t totalUncompressed_ = 0;
    std::string status_;
    std::string detailTitle_;
    std::string detailText_;
    std::string detailSymbol_ = "doc.zipper";
};

}  // namespace skerro
