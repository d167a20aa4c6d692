#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>
#include <QPointer>

#include "platform/NotificationCenter.h"
#include "sidebar/SidebarNode.h"
#include "sidebar/SidebarTreeLoader.h"

class QMenu;
class QTreeView;
class QWidget;

namespace skerro {

class AppSettings;
class SidebarHost;

// The sidebar's outline: "Directory tree", "Favorites", "Locations", "Volumes" and "Network", each row
// opening in the active panel through the host, with "Show in File Manager", "Remove Favorite" and "Eject"
// in its context menu. Tree rows list their subfolders in the background the first time they are
// shown. The outline is rebuilt (tree rows collapsed) when the settings or the saved connections
// change and when a volume is mounted or unmounted. Main thread only.
class SidebarController : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit SidebarController(AppSettings& settings);
    ~SidebarController() override;

    SidebarHost* host = nullptr;

    // The outline's view, made on first use.
    QWidget* view();
    const std::vector<std::shared_ptr<SidebarNode>>& roots() const { return roots_; }

    // Every section built afresh and shown expanded.
    void reload();
    void applyTheme();
    // What a click on the row does.
    void open(const SidebarNode& node);
    // The row's context menu, filled afresh (empty for rows that offer nothing).
    void fillMenu(QMenu& menu, const std::shared_ptr<SidebarNode>& node);
    // The node of an index of the outline.
    std::shared_ptr<SidebarNode> node(const QModelIndex& index) const;
    QModelIndex indexOf(const SidebarNode* node) const;

    // The model.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Tests reach the widgets through tests/sidebar/ui/SidebarControllerTestAccess.h.
    friend struct SidebarControllerTestAccess;
    void removeFavorite(const Favorite& favorite);
    void eject(const VolumeInfo& volume);
    void requestChildren(const std::shared_ptr<SidebarNode>& node) const;
    void indexParents(const std::shared_ptr<SidebarNode>& parent);
    std::shared_ptr<SidebarNode> parentOf(const SidebarNode* node) const;

    AppSettings& settings_;
    QPointer<QWidget> view_;
    QTreeView* outline_ = nullptr;
    std::vector<std::shared_ptr<SidebarNode>> roots_;
    // Which row holds each row (rows hold their children, not their parent).
    std::unordered_map<const SidebarNode*, std::weak_ptr<SidebarNode>> parents_;
    mutable SidebarTreeLoader loader_;
    std::vector<NotificationCenter::Observation> observers_;
    std::shared_ptr<SidebarController*> anchor_;
};

}  // namespace skerro
