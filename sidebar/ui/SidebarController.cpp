/*
 * Shows the sidebar as a Qt item model over a tree of shared SidebarNode objects and owns the tree
 * view that displays it. reload() rebuilds the whole tree from the settings and saved connections,
 * at first use of the view and again on each watched notification. Model indexes carry raw node
 * addresses, and parents_ gives the way back up, so a node must be entered there before the view
 * asks about it. Showing a tree row starts a background listing whose result is inserted later as
 * child rows. Callbacks that may outlive the controller reach it through anchor_, while clicks and
 * menu choices go to the host, the settings or a background job.
 */
#include "sidebar/ui/SidebarController.h"

#include <map>

#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

#include "connections/ConnectionStore.h"
#include "core/DuvaneError.h"
#include "engine/BackgroundJob.h"
#include "panels/PanelHeaderTexts.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/MountWatcher.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/Workspace.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "sidebar/SidebarHost.h"
#include "sidebar/SidebarSections.h"
#include "sidebar/VolumeEjector.h"

namespace skerro {

namespace fs = std::filesystem;
using NodeKind = SidebarNode::Kind;

namespace {

// The rows' symbols, with the desktop icon theme's names for those the symbol table does not know.
QIcon rowIcon(const std::string& symbol) {
    static const std::map<std::string, const char*> themeNames{
        {"menubar.dock.rectangle", "user-desktop"},
        {"doc", "folder-documents"},
        {"arrow.down.circle", "folder-download"},
        {"square.grid.3x3", "applications-other"},
        {"desktopcomputer", "computer"},
        {"internaldrive", "drive-harddisk"},
        {"externaldrive", "drive-removable-media"},
        {"server.rack", "network-server"},
    };
    // The symbol table goes first and the desktop theme is asked only when that gives a null icon;
    // a symbol known to neither comes back as the null icon.
    QIcon icon = systemSymbolImage(symbol);
    if (!icon.isNull()) return icon;
    auto found = themeNames.find(symbol);
    return found == themeNames.end() ? icon : QIcon::fromTheme(QString::fromLatin1(found->second));
}

}  // namespace

// anchor_ is a shared cell holding this controller's address. Late callbacks keep a weak pointer
// to the cell and test both the cell and the address in it.
SidebarController::SidebarController(AppSettings& settings)
    : settings_(settings), anchor_(std::make_shared<SidebarController*>(this)) {}

SidebarController::~SidebarController() {
    // A callback that has locked the cell keeps it alive, so the weak pointer alone would not tell
    // it that the controller is gone; the null written into the cell does.
    observers_.clear();
    *anchor_ = nullptr;
    // A view the window never took in goes with its controller.
    if (view_ && view_->parent() == nullptr) delete view_.data();
}

// view_ is a QPointer and reads null once a parent window has destroyed the widget, so the
// destructor cannot delete it a second time.
QWidget* SidebarController::view() {
    if (view_) return view_;
    auto* container = new QWidget();
    container->setObjectName(QStringLiteral("SidebarView"));
    container->setMinimumWidth(160);
    outline_ = new QTreeView(container);
    outline_->setObjectName(QStringLiteral("SidebarOutline"));
    outline_->setHeaderHidden(true);
    outline_->setFrameShape(QFrame::NoFrame);
    outline_->setModel(this);
    // The double-click handler below toggles tree rows itself; with Qt's own toggle left on, the
    // two would cancel each other.
    outline_->setExpandsOnDoubleClick(false);
    outline_->setContextMenuPolicy(Qt::CustomContextMenu);
    outline_->setIndentation(14);
    outline_->setUniformRowHeights(true);
    outline_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(outline_);
    view_ = container;

    std::weak_ptr<SidebarController*> weak = anchor_;
    // These connections may capture this directly because the controller is also their context
    // object, and Qt drops them when it is destroyed. The notification observers have no such tie
    // and use the anchor.
    QObject::connect(outline_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (std::shared_ptr<SidebarNode> node = this->node(index)) open(*node);
    });
    // The first click of the pair has already opened the row through clicked, so only tree rows
    // have something left to do. The index is used before open() hands control to the host, since
    // a rebuild would leave it pointing at a freed node.
    QObject::connect(outline_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        std::shared_ptr<SidebarNode> node = this->node(index);
        if (!node || node->kind != NodeKind::tree) return;
        outline_->setExpanded(index, !outline_->isExpanded(index));
        open(*node);
    });
    // A click below the last row gives an invalid index, hence a null node and an empty menu, and
    // nothing pops up.
    QObject::connect(outline_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu menu(outline_);
        fillMenu(menu, node(outline_->indexAt(point)));
        if (!menu.isEmpty()) menu.exec(outline_->viewport()->mapToGlobal(point));
    });

    const auto rebuild = [weak](const Notification&) {
        if (auto anchor = weak.lock(); anchor && *anchor) (*anchor)->reload();
    };
    VolumeNotifications::startWatching();
    for (const char* name :
         {AppSettings::didChangeNotification, connectionsDidChangeNotification, VolumeNotifications::didMount,
          VolumeNotifications::didUnmount, VolumeNotifications::didRename})
        observers_.push_back(NotificationCenter::shared().addObserver(name, rebuild));
    // The first fill comes last, when outline_ is set and has its model, so that the sections can
    // be expanded.
    reload();
    return view_;
}

// Replacing roots_ frees nodes whose addresses the view's indexes still carry, so the whole change
// lies between beginResetModel() and endResetModel().
void SidebarController::reload() {
    beginResetModel();
    loader_.reset();
    // The keys are bare addresses: a new node allocated where an old one lay would otherwise be
    // found under the old parent.
    parents_.clear();
    std::vector<ConnectionProfile> connections = ConnectionStore::shared().load();
    roots_ = buildSidebarSections(SidebarSources::current(settings_.favorites(), std::move(connections)));
    for (const auto& root : roots_) indexParents(root);
    endResetModel();
    // Expanding has to wait until the reset has ended, because the view forgets its expanded rows
    // on a reset.
    if (outline_)
        for (int row = 0; row < static_cast<int>(roots_.size()); ++row) outline_->expand(index(row, 0));
    applyTheme();
}

void SidebarController::applyTheme() {
    if (!view_) return;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QPalette palette = outline_->palette();
    palette.setColor(QPalette::Base, chrome.sidebar);
    palette.setColor(QPalette::Window, chrome.sidebar);
    palette.setColor(QPalette::Text, chrome.text);
    palette.setColor(QPalette::Highlight, chrome.selection);
    palette.setColor(QPalette::HighlightedText, chrome.text);
    outline_->setPalette(palette);
    view_->setPalette(palette);
    view_->setAutoFillBackground(true);
    // The signal covers the top-level rows only, for example rows 0 to 4 of five sections; the
    // viewport update repaints the rows below them. data() reads the colors at each call, so
    // nothing cached has to be renewed.
    if (!roots_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(roots_.size()) - 1, 0));
    outline_->viewport()->update();
}

// The node passed in gets no entry of its own. For a root this is what marks it: an address
// missing from parents_ is looked for among roots_.
void SidebarController::indexParents(const std::shared_ptr<SidebarNode>& parent) {
    for (const auto& child : parent->children) {
        parents_[child.get()] = parent;
        indexParents(child);
    }
}

// The address serves only as a key and is not dereferenced, so asking about a node that no longer
// exists gives null.
std::shared_ptr<SidebarNode> SidebarController::parentOf(const SidebarNode* node) const {
    auto found = parents_.find(node);
    return found == parents_.end() ? nullptr : found->second.lock();
}

// ---- Opening and the menu ----

void SidebarController::open(const SidebarNode& node) {
    // Without a host a click does nothing. The cases below rely on a connection row carrying its
    // profile and a favorite row its favorite, as both are dereferenced unchecked.
    if (host == nullptr) return;
    switch (node.kind) {
        case NodeKind::folder:
        case NodeKind::tree:
        case NodeKind::volume: host->openFolderInActivePanel(node.url); break;
        case NodeKind::connection: host->openConnection(*node.connection); break;
        case NodeKind::favorite: host->openFavorite(*node.favorite); break;
        case NodeKind::header: break;
    }
}

// The menu runs its own event loop, in which a notification may rebuild the outline and free the
// node. The actions therefore capture copies of the path, favorite or volume, and not the node.
void SidebarController::fillMenu(QMenu& menu, const std::shared_ptr<SidebarNode>& node) {
    menu.clear();
    if (!node) return;
    std::weak_ptr<SidebarController*> weak = anchor_;
    const auto reveal = [&menu](const fs::path& path) {
        QObject::connect(menu.addAction(qt(localized("Show in File Manager"))), &QAction::triggered, &menu,
                         [path] { Workspace::reveal(path); });
    };
    switch (node->kind) {
        case NodeKind::folder:
        case NodeKind::tree: reveal(node->url); break;
        case NodeKind::favorite: {
            const Favorite favorite = *node->favorite;
            // A favorite that belongs to a connection offers removal only.
            if (!favorite.connectionID) reveal(fs::path(favorite.path));
            QObject::connect(menu.addAction(qt(localized("Remove Favorite"))), &QAction::triggered, &menu,
                             [weak, favorite] {
                                 if (auto anchor = weak.lock(); anchor && *anchor) (*anchor)->removeFavorite(favorite);
                             });
            break;
        }
        case NodeKind::volume:
            // A volume that offers no eject leaves the menu empty, and the view then shows none.
            if (node->offersEject()) {
                const VolumeInfo volume = *node->volume;
                QObject::connect(menu.addAction(qt(localizedFormat("Eject \u201C%@\u201D", {volume.name}))),
                                 &QAction::triggered, &menu, [weak, volume] {
                                     if (auto anchor = weak.lock(); anchor && *anchor) (*anchor)->eject(volume);
                                 });
            }
            break;
        case NodeKind::connection:
        case NodeKind::header: break;
    }
}

// The entry is matched by id in the list as it stands now, which may have changed since the menu
// opened; an id no longer there removes nothing. The row itself goes with the rebuild that follows
// a settings change.
void SidebarController::removeFavorite(const Favorite& favorite) {
    std::vector<Favorite> favorites = settings_.favorites();
    std::erase_if(favorites, [&](const Favorite& entry) { return entry.id == favorite.id; });
    settings_.setFavorites(std::move(favorites));
    settings_.saveAll();
}

// Ejecting blocks, so it runs as a background job. The completion captures nothing and works even
// when the controller is gone; it shows the first failure and stays silent when there is none, as
// after a plain success.
void SidebarController::eject(const VolumeInfo& volume) {
    BackgroundJob::run(std::make_shared<VolumeEjectJob>(volume), nullptr, QualityOfService::defaultQoS, {},
                       [](const TransferResult& result) {
                           if (result.failures.empty()) return;
                           showAlert(localized("The volume could not be ejected."), result.failures.front().message,
                                     AlertStyle::warning);
                       });
}

// ---- The model ----

std::shared_ptr<SidebarNode> SidebarController::node(const QModelIndex& index) const {
    // Turns the raw address back into the owning pointer by searching the siblings for it. The
    // address is compared, not dereferenced, so one that is not in the tree gives null.
    if (!index.isValid()) return nullptr;
    const auto* raw = static_cast<const SidebarNode*>(index.internalPointer());
    const std::shared_ptr<SidebarNode> parent = parentOf(raw);
    const auto& siblings = parent ? parent->children : roots_;
    for (const auto& sibling : siblings)
        if (sibling.get() == raw) return sibling;
    return nullptr;
}

// The inverse of node(): the row is the node's position among its siblings. A node dropped by a
// rebuild is in neither list and gives an invalid index, on which the listing callback relies.
QModelIndex SidebarController::indexOf(const SidebarNode* node) const {
    if (node == nullptr) return {};
    const std::shared_ptr<SidebarNode> parent = parentOf(node);
    const auto& siblings = parent ? parent->children : roots_;
    for (std::size_t row = 0; row < siblings.size(); ++row)
        if (siblings[row].get() == node) return createIndex(static_cast<int>(row), 0, static_cast<const void*>(node));
    return {};
}

QModelIndex SidebarController::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(roots_.size())) return {};
        return createIndex(row, 0, static_cast<const void*>(roots_[static_cast<std::size_t>(row)].get()));
    }
    // The parent's address is dereferenced here without a lookup, so the index must come from the
    // present tree and not from before a reset.
    const auto* owner = static_cast<const SidebarNode*>(parent.internalPointer());
    if (row >= static_cast<int>(owner->children.size())) return {};
    return createIndex(row, 0, static_cast<const void*>(owner->children[static_cast<std::size_t>(row)].get()));
}

QModelIndex SidebarController::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const std::shared_ptr<SidebarNode> parent = parentOf(static_cast<const SidebarNode*>(child.internalPointer()));
    // Qt wants the parent's own row among its siblings, not the child's, hence the search through
    // indexOf(). A top-level row has an invalid parent.
    return parent ? indexOf(parent.get()) : QModelIndex();
}

// A tree row counts 0 children until its listing has arrived, even while hasChildren() already
// answers true for it.
int SidebarController::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(roots_.size());
    return static_cast<int>(static_cast<const SidebarNode*>(parent.internalPointer())->children.size());
}

int SidebarController::columnCount(const QModelIndex&) const { return 1; }

bool SidebarController::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !roots_.empty();
    std::shared_ptr<SidebarNode> node = this->node(parent);
    if (!node) return false;
    // Asked when the row is shown: the listing starts then, off the main thread.
    requestChildren(node);
    return node->isExpandable();
}

void SidebarController::requestChildren(const std::shared_ptr<SidebarNode>& node) const {
    // The view asks hasChildren() again and again, so a row already listed or being listed must
    // not start another listing.
    if (node->kind != NodeKind::tree || node->treeChildrenLoaded || node->treeListingPending) return;
    std::weak_ptr<SidebarController*> weak = anchor_;
    loader_.request(node, settings_.showHidden(),
                    [weak](const std::shared_ptr<SidebarNode>& node, SidebarTreeLoader::Children children) {
                        auto anchor = weak.lock();
                        if (!anchor || !*anchor) return;
                        SidebarController& self = **anchor;
                        const QModelIndex index = self.indexOf(node.get());
                        // The outline may have been rebuilt while the folder was read. The
                        // callback still holds the old node, so its address cannot have been
                        // reused, and the failed lookup reliably discards the result.
                        if (!index.isValid()) return;
                        if (!children.empty()) {
                            // Three children are announced as rows 0 to 2; an empty listing would
                            // give the invalid range 0 to -1 and is skipped. The parents are
                            // entered before endInsertRows(), because the view may ask for the
                            // parent of a new row as soon as that signals.
                            self.beginInsertRows(index, 0, static_cast<int>(children.size()) - 1);
                            node->children = std::move(children);
                            self.indexParents(node);
                            self.endInsertRows();
                        }
                        // The disclosure triangle may go.
                        emit self.dataChanged(index, index);
                        if (self.outline_) self.outline_->viewport()->update();
                    });
}

QVariant SidebarController::data(const QModelIndex& index, int role) const {
    const auto* node = static_cast<const SidebarNode*>(index.internalPointer());
    if (node == nullptr) return {};
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    const bool header = node->kind == NodeKind::header;
    switch (role) {
        case Qt::DisplayRole: return qt(node->title);
        case Qt::DecorationRole:
            if (header) return {};
            return QIcon(symbolPixmap(rowIcon(node->icon), QSize(16, 16), 1.0, chrome.accent));
        case Qt::FontRole: return header ? systemFont(11, QFont::DemiBold) : systemFont(13);
        case Qt::ForegroundRole:
            // A folder that could not be listed reads as unreadable, never as an empty one.
            return header || node->treeListingError ? chrome.secondary : chrome.text;
        // The first match wins: a read error hides the note about a cut listing, and both come
        // before a volume's space, where negative sizes are shown as 0.
        case Qt::ToolTipRole:
            if (node->treeListingError)
                return qt(localizedFormat("This folder cannot be read: %@", {node->treeListingError->description()}));
            if (node->treeListingCut)
                return qt(localizedFormat("Only the first %ld entries of this folder are looked at.",
                                          {static_cast<long>(treeListingLimit)}));
            if (node->kind == NodeKind::volume && node->volume)
                return qt(PanelHeaderTexts::freeOfTotalText(std::max<std::int64_t>(node->volume->available, 0),
                                                            std::max<std::int64_t>(node->volume->total, 0)));
            return {};
        default: return {};
    }
}

Qt::ItemFlags SidebarController::flags(const QModelIndex& index) const {
    const auto* node = static_cast<const SidebarNode*>(index.internalPointer());
    if (node == nullptr) return Qt::NoItemFlags;
    // Headers stay enabled but cannot be selected; a click on one still reaches open(), which
    // ignores it.
    if (node->kind == NodeKind::header) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace skerro
