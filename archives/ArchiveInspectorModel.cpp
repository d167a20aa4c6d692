/*
 * Holds what an archive inspector shows: a tree of nodes, the current folder and selection, and
 * the status and detail texts. Opening an archive resets this to a reading state; the entries then
 * arrive through build, or an error through fail. Build turns the flat entry list into the tree
 * and counts it, and later navigation rewrites the texts from those nodes and counts. The root is
 * recognised by pointer identity, so nodes passed in must come from the current tree.
 */
#include "archives/ArchiveInspectorModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/TextHelpers.h"
#include "settings/Formatters.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

using Node = std::shared_ptr<EmbeddedZIPNode>;

Node makeNode(std::string name, std::string path, bool folder, std::int64_t size, std::optional<Date> modified) {
    auto node = std::make_shared<EmbeddedZIPNode>();
    node->name = std::move(name);
    node->path = std::move(path);
    node->isDirectory = folder;
    node->size = size;
    node->modified = modified;
    return node;
}

// Folders come before files, each group in localized name order. The sort is stable, so names that
// compare equal keep the order in which the archive introduced them.
void sortRecursively(EmbeddedZIPNode& node) {
    std::stable_sort(node.children.begin(), node.children.end(), [](const Node& a, const Node& b) {
        if (a->isDirectory != b->isDirectory) return a->isDirectory;
        return localizedStandardCompare(a->name, b->name) < 0;
    });
    for (const Node& child : node.children) sortRecursively(*child);
}

// Negative sizes, such as the -1 used for an unknown size, are shown as zero bytes.
std::string bytes(std::int64_t value) { return byteCountFormatter().string(std::max<std::int64_t>(value, 0)); }

std::string dateText(const std::optional<Date>& date) { return date ? listDateFormatter().string(*date) : "—"; }

// Follows symbolic links, so a linked archive reports the size of its target. A failed lookup
// gives no value, which the details show as a dash.
std::optional<std::int64_t> fileSize(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
}

}  // namespace

ArchiveInspectorModel::ArchiveInspectorModel()
    : root_(makeNode("Archiv", "", true, -1, std::nullopt)), currentFolder_(root_) {}

// Sets the waiting state without touching the disk. A new root replaces the old tree, so a folder
// or selection from the previous archive cannot remain current.
void ArchiveInspectorModel::open(const fs::path& archive, const std::optional<std::string>& displayName) {
    archiveURL_ = archive;
    displayName_ = displayName ? *displayName : archive.filename().string();
    status_ = "Archiv wird gelesen …";
    detailTitle_ = displayName_;
    detailText_ = "ZIP-Archiv · Nur Lesen";
    detailSymbol_ = "doc.zipper";
    root_ = makeNode(displayName_, "", true, -1, std::nullopt);
    currentFolder_ = root_;
    selectedEntry_.reset();
    // The counts of an earlier archive would otherwise stand beside this one's packed size.
    fileCount_ = folderCount_ = totalUncompressed_ = 0;
}

// Accepts entries in any order and creates parent folders that the archive doesn't list. Calling
// it again rebuilds the tree under the same root node.
void ArchiveInspectorModel::build(const std::vector<ArchiveService::Entry>& entries) {
    root_->children.clear();
    // Indexes nodes by full inner path, so entries sharing a folder find the same node. The root
    // sits under the empty key.
    std::map<std::string, Node> nodes{{"", root_}};
    for (const ArchiveService::Entry& entry : entries) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        // Splits the path at slashes and drops empty pieces: "a//b/" gives "a" and "b". The bound
        // includes the length itself, since a trailing slash puts start there; substr then yields
        // an empty piece and the loop ends.
        while (start <= entry.path.size()) {
            const std::size_t slash = entry.path.find('/', start);
            const std::string piece =
                entry.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (!piece.empty()) pieces.push_back(piece);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        Node parent = root_;
        std::string prefix;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const bool last = i + 1 == pieces.size();
            const std::string key = prefix.empty() ? pieces[i] : prefix + "/" + pieces[i];
            auto found = nodes.find(key);
            Node node;
            if (found != nodes.end()) {
                node = found->second;
                if (last) {
                    // An entry may arrive after its node exists, as "a" does after "a/b.txt". Its
                    // size and date replace the earlier ones, but a node already known as a folder
                    // stays one, because it may have children.
                    node->isDirectory = node->isDirectory || entry.isDirectory;
                    node->size = entry.size;
                    node->modified = entry.modified;
                } else {
                    // Something lies below this path, so it has to be a folder even if an earlier
                    // entry listed it as a file.
                    node->isDirectory = true;
                }
            } else {
                // A missing intermediate piece becomes a folder with no size or date until an
                // entry of its own supplies them.
                node = last ? makeNode(pieces[i], key, entry.isDirectory, entry.size, entry.modified)
                            : makeNode(pieces[i], key, true, -1, std::nullopt);
                parent->children.push_back(node);
                nodes.emplace(key, node);
            }
            parent = node;
            prefix = key;
        }
    }
    sortRecursively(*root_);
    fileCount_ = folderCount_ = totalUncompressed_ = 0;
    // Counts distinct paths rather than entries, so duplicates count once and implied folders are
    // included: "a/b.txt" alone gives one file and one folder.
    for (const auto& [key, node] : nodes) {
        if (node == root_) continue;
        if (node->isDirectory) {
            ++folderCount_;
        } else {
            ++fileCount_;
            // Comparing against the remaining room avoids signed overflow. A size that would not
            // fit is left out of the total.
            if (node->size > 0 && totalUncompressed_ <= INT64_MAX - node->size) totalUncompressed_ += node->size;
        }
    }
    // Must follow the counting, because the root's details print those totals. It also writes a
    // folder status, which the archive summary below then replaces.
    showFolder(root_);
    status_ = displayName_ + " · " + std::to_string(fileCount_) + " Dateien · " + std::to_string(folderCount_) +
              " Ordner · Nur Lesen";
    updateDetails(nullptr);
}

// Leaves the tree, title and symbol as they were and changes just the two texts.
void ArchiveInspectorModel::fail(const std::string& description) {
    status_ = "ZIP-Archiv konnte nicht gelesen werden: " + description;
    detailText_ = description;
}

// Entering a folder clears the selection, so the details describe the folder itself. The status
// counts direct children, not the whole subtree.
void ArchiveInspectorModel::showFolder(const Node& folder) {
    currentFolder_ = folder;
    selectedEntry_.reset();
    status_ = displayName_ + "  /  " + (folder->path.empty() ? std::string("/") : folder->path) + " · " +
              std::to_string(folder->children.size()) + " Einträge · Nur Lesen";
    updateDetails(folder == root_ ? nullptr : folder);
}

void ArchiveInspectorModel::select(const Node& node) {
    selectedEntry_ = node;
    updateDetails(node);
}

// Null stands for the root, whose details summarise the archive instead of a folder.
void ArchiveInspectorModel::updateDetails(const Node& given) {
    const Node shown = given ? given : root_;
    detailTitle_ = shown->name;
    if (shown != root_ && shown->isDirectory) {
        detailText_ = "Verzeichnis\n\nPfad:\n" + shown->path + "\n\n" + std::to_string(shown->children.size()) +
                      " direkte Einträge\n\nNur Lesen";
        detailSymbol_ = "folder.fill";
    } else if (shown != root_) {
        detailText_ = "Datei\n\nPfad:\n" + shown->path + "\n\nGröße: " + bytes(shown->size) +
                      "\nDatum: " + dateText(shown->modified) + "\n\nNur Lesen";
        detailSymbol_ = "doc.fill";
    } else {
        // The packed size is looked up again each time the root is shown, whereas the unpacked
        // total comes from the last build.
        const std::optional<std::int64_t> packed = archiveURL_ ? fileSize(*archiveURL_) : std::nullopt;
        detailText_ = "ZIP-Archiv\n\nGepackt: " + (packed ? bytes(*packed) : std::string("—")) +
                      "\nEntpackt: " + bytes(totalUncompressed_) + "\nDateien: " + std::to_string(fileCount_) +
                      "\nOrdner: " + std::to_string(folderCount_) +
                      "\nKompression: " + compressionRatio(packed, totalUncompressed_) + "\n\nNur Lesen";
        detailSymbol_ = "doc.zipper";
    }
}

std::string ArchiveInspectorModel::cellText(const EmbeddedZIPNode& node, const std::string& column) {
    if (column == "file") return (node.isDirectory ? "\U0001F4C1  " : "\U0001F4C4  ") + node.name;
    if (column == "ext") {
        if (node.isDirectory) return "";
        const std::size_t dot = node.name.rfind('.');
        // A leading dot doesn't start an extension: ".profile" gives nothing, while "a.tar.gz"
        // gives "gz".
        return dot == std::string::npos || dot == 0 ? "" : node.name.substr(dot + 1);
    }
    if (column == "size") {
        if (node.isDirectory) return "<DIR>";
        const std::optional<std::string> text = decimalFormatter().string(node.size);
        return text ? *text : std::to_string(node.size);
    }
    if (column == "date") return dateText(node.modified);
    return "";
}

std::string ArchiveInspectorModel::treeText(const EmbeddedZIPNode& node) const {
    const char* symbol = &node == root_.get() ? "\U0001F5DC\uFE0F" : node.isDirectory ? "\U0001F4C1" : "\U0001F4C4";
    return std::string(symbol) + "  " + node.name;
}

// Gives the share saved, cut towards zero: 250 packed bytes for 1000 unpacked gives 75 %. An
// archive larger than its contents gives a negative figure. An unknown packed size or an unpacked
// total below 1 gives a dash, which also avoids dividing by zero.
std::string ArchiveInspectorModel::compressionRatio(std::optional<std::int64_t> packed, std::int64_t unpacked) {
    if (!packed || unpacked < 1) return "—";
    const double ratio = (1.0 - static_cast<double>(*packed) / static_cast<double>(unpacked)) * 100.0;
    return std::to_string(static_cast<long long>(std::trunc(ratio))) + " %";
}

// From 1100 up the pane takes a fifth of the width, capped at 280 (reached at 1400). Between 920
// and 1099 it is fixed at 175, and below that it gets no width.
int ArchiveInspectorModel::detailsWidth(int width) {
    if (width >= 1100) return std::min(static_cast<int>(0.2 * width), 280);
    if (width >= 920) return 175;
    return 0;
}

// Roughly a quarter of the width, held between 170 and 360: a width of 600 gives 170 and 1600
// gives 360.
int ArchiveInspectorModel::treeWidth(int width) {
    return std::max(170, std::min(static_cast<int>(0.245 * width), 360));
}

}  // namespace skerro
