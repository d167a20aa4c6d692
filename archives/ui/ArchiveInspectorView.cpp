/*
 * Shows an archive as a folder tree, a table of the chosen folder and a details panel, and
 * previews single files from it. openArchive starts a background listing; finishListing puts the
 * result into model_, from which tree, table and texts are redrawn. Selections and double clicks
 * go into model_ first and then to the widgets. Listings and previews each have a request ID,
 * renewed for every request, so that late results of an earlier one are recognised and dropped.
 */
#include "archives/ui/ArchiveInspectorView.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "platform/Feedback.h"
#include "platform/ui/Preview.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/ThemePalette.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

// The key picks the cell text in reloadListing and marks the size column for right alignment.
// Header and cells both go through this list, so a new column needs only a key that
// ArchiveInspectorModel::cellText knows.
const std::vector<std::pair<std::string, std::pair<const char*, int>>>& listingColumns() {
    static const std::vector<std::pair<std::string, std::pair<const char*, int>>> columns = {
        {"file", {"Name", 260}}, {"ext", {"Erw.", 60}}, {"size", {"Größe", 110}}, {"date", {"Datum", 140}}};
    return columns;
}

// Changes one role on a copy of the widget's palette, so colours set earlier for other roles stay.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

}  // namespace

ArchiveInspectorView::ArchiveInspectorView(QWidget* parent) : QWidget(parent) {
    // A child widget fills itself with its Window colour only when this is set; the header and the
    // details panel need it for applyTheme's backgrounds too.
    setAutoFillBackground(true);
    header_ = new QWidget(this);
    header_->setAutoFillBackground(true);
    const std::vector<const char*> titles = {"ZIP-Inhalt", "Vorschau", "Details"};
    for (int mode = 0; mode < 3; ++mode) {
        auto* button = new QPushButton(QString::fromUtf8(titles[static_cast<std::size_t>(mode)]), header_);
        button->setCheckable(true);
        QFont font = button->font();
        font.setPointSize(12);
        font.setWeight(QFont::Medium);
        button->setFont(font);
        // The preview tab acts on the pane used last, which selectionFromTree_ remembers.
        // selectMode runs first and leaves the texts alone for mode 1, so the preview's own status
        // message is written last.
        connect(button, &QPushButton::clicked, this, [this, mode] {
            selectMode(mode);
            if (mode == 1) quickLookSelection(selectionFromTree_);
        });
        tabs_.push_back(button);
    }
    closeButton_ = new QToolButton(header_);
    closeButton_->setIcon(systemSymbolImage("xmark"));
    closeButton_->setAutoRaise(true);
    closeButton_->setToolTip(QString::fromUtf8("ZIP-Ansicht schließen"));
    closeButton_->setAccessibleName(QString::fromUtf8("ZIP-Ansicht schließen"));
    connect(closeButton_, &QToolButton::clicked, this, &ArchiveInspectorView::closeInspector);

    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(1);
    tree_->setHeaderLabels({QString::fromUtf8("Archivordner")});
    tree_->setIndentation(14);
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setTextElideMode(Qt::ElideMiddle);
    tree_->installEventFilter(this);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &ArchiveInspectorView::treeSelectionChanged);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { openTreeItem(item); });

    listing_ = new QTableWidget(0, static_cast<int>(listingColumns().size()), this);
    for (std::size_t i = 0; i < listingColumns().size(); ++i) {
        listing_->setHorizontalHeaderItem(static_cast<int>(i),
                                          new QTableWidgetItem(QString::fromUtf8(listingColumns()[i].second.first)));
        listing_->setColumnWidth(static_cast<int>(i), listingColumns()[i].second.second);
    }
    listing_->horizontalHeader()->setMinimumSectionSize(46);
    listing_->horizontalHeader()->setStretchLastSection(true);
    listing_->verticalHeader()->hide();
    listing_->verticalHeader()->setDefaultSectionSize(21);
    listing_->setAlternatingRowColors(true);
    listing_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listing_->setSelectionMode(QAbstractItemView::SingleSelection);
    listing_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listing_->setTextElideMode(Qt::ElideMiddle);
    listing_->installEventFilter(this);
    connect(listing_, &QTableWidget::itemSelectionChanged, this, &ArchiveInspectorView::listingSelectionChanged);
    connect(listing_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openListRow(row); });

    detailPanel_ = new QWidget(this);
    detailPanel_->setAutoFillBackground(true);
    detailIcon_ = new QLabel(detailPanel_);
    detailTitle_ = new QLabel(detailPanel_);
    // Names come from the archive, and a QLabel guesses its format by default: a name that looks
    // like HTML would be rendered instead of shown as it is.
    detailTitle_->setTextFormat(Qt::PlainText);
    detailTitle_->setWordWrap(true);
    QFont titleFont = detailTitle_->font();
    titleFont.setPointSize(13);
    titleFont.setWeight(QFont::DemiBold);
    detailTitle_->setFont(titleFont);
    detailText_ = new QLabel(detailPanel_);
    detailText_->setTextFormat(Qt::PlainText);
    detailText_->setWordWrap(true);
    detailText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detailText_->setFont(QFont("monospace", 11));
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);

    // These calls write to the tree, the tabs and the labels, so they come after all widgets
    // exist. No archive is open yet, but reloadTree dereferences model_.root(), so the model must
    // offer a root from the start.
    reloadTree();
    selectMode(0);
    applyTheme();
    hide();
}

// A preview extraction has no control to cancel; its callback finds the view gone and deletes the
// temporary folder itself.
ArchiveInspectorView::~ArchiveInspectorView() {
    if (listingControl_) listingControl_->cancel();
}

// Replaces what was shown for the previous archive before the background listing starts. The new
// preview ID makes extractions under way stale, and all panes are redrawn from the newly opened
// model until finishListing brings the entries.
void ArchiveInspectorView::openArchive(const fs::path& url, const std::optional<std::string>& displayName) {
    quickLookRequestID_ = Uuid::random();
    quickLook_.close();
    model_.open(url, displayName);
    tabs_[0]->setText(qt("ZIP-Inhalt: " + model_.displayName()));
    currentMode_ = 0;
    selectMode(0);
    selectionFromTree_ = false;
    reloadTree();
    reloadListing();
    refreshTexts();

    // A newer archive makes an older reading pointless: it stops at its next entry.
    if (listingControl_) listingControl_->cancel();
    listingControl_ = std::make_shared<OperationControl>();
    // The callback carries this copy and finishListing compares it with the member, so only the
    // newest request fills the view. The QPointer covers the other case, a view destroyed while
    // the listing ran.
    const Uuid requestID = requestID_ = Uuid::random();
    listingBusy_ = true;
    QPointer<ArchiveInspectorView> weak(this);
    BackgroundJob::call([url](OperationControl& control) { return ArchiveService::listEntries(url, &control); },
                        listingControl_, AfterCancel::drop,
                        [weak, requestID](CallResult<std::vector<ArchiveService::Entry>> result) {
                            if (!weak) return;
                            if (!result.succeeded())
                                weak->finishListing(requestID, errorDescription(result.error()));
                            else
                                weak->finishListing(requestID, std::move(result.value()));
                        });
}

// When archive A is opened and then B, a late result of A returns before listingBusy_ is touched,
// so B still counts as loading. An error changes only the texts; tree and table stay as
// openArchive drew them.
void ArchiveInspectorView::finishListing(const Uuid& requestID, const ListingResult& result) {
    if (requestID != requestID_) return;
    listingBusy_ = false;
    if (const auto* error = std::get_if<std::string>(&result)) {
        model_.fail(*error);
        refreshTexts();
        return;
    }
    model_.build(std::get<std::vector<ArchiveService::Entry>>(result));
    reloadTree();
    reloadListing();
    // The root is selected and listed; the status keeps the counts and the details the summary.
    if (QTreeWidgetItem* root = tree_->topLevelItem(0)) {
        // With signals on, treeSelectionChanged would call showFolder for the root. As that slot
        // does not run, its flag is set by hand below.
        tree_->blockSignals(true);
        tree_->setCurrentItem(root);
        tree_->blockSignals(false);
        selectionFromTree_ = true;
    }
    refreshTexts();
}

// Rebuilds all items from model_.root(). treeNodes_ is keyed by raw item pointers that clear()
// deletes, so both are emptied together, and signals are blocked so that no slot looks up an item
// while the map is incomplete.
void ArchiveInspectorView::reloadTree() {
    tree_->blockSignals(true);
    tree_->clear();
    treeNodes_.clear();
    const std::function<void(QTreeWidgetItem*, const std::shared_ptr<EmbeddedZIPNode>&)> add =
        [&](QTreeWidgetItem* item, const std::shared_ptr<EmbeddedZIPNode>& node) {
            item->setText(0, qt(model_.treeText(*node)));
            item->setToolTip(0, qt(node == model_.root() ? model_.displayName() : node->path));
            treeNodes_[item] = node;
            for (const auto& child : node->children) add(new QTreeWidgetItem(item), child);
        };
    auto* root = new QTreeWidgetItem(tree_);
    add(root, model_.root());
    root->setExpanded(true);
    for (int i = 0; i < root->childCount(); ++i)
        if (treeNodes_[root->child(i)]->isDirectory) root->child(i)->setExpanded(true);
    tree_->blockSignals(false);
}

// Row n shows visibleEntries()[n], and the slots use the row number as an index into that vector.
// The table must therefore not be sorted on its own and has to be refilled whenever the visible
// entries change.
void ArchiveInspectorView::reloadListing() {
    listing_->blockSignals(true);
    const auto& entries = model_.visibleEntries();
    listing_->clearContents();
    listing_->setRowCount(static_cast<int>(entries.size()));
    for (std::size_t row = 0; row < entries.size(); ++row) {
        for (std::size_t column = 0; column < listingColumns().size(); ++column) {
            auto* cell = new QTableWidgetItem(
                qt(ArchiveInspectorModel::cellText(*entries[row], listingColumns()[column].first)));
            cell->setToolTip(qt(entries[row]->path));
            if (listingColumns()[column].first == "size") cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            listing_->setItem(static_cast<int>(row), static_cast<int>(column), cell);
        }
    }
    listing_->blockSignals(false);
}

void ArchiveInspectorView::refreshTexts() {
    status_->setText(qt(model_.statusText()));
    detailTitle_->setText(qt(model_.detailTitle()));
    detailText_->setText(qt(model_.detailText()));
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    // The icon is a picture already drawn in the accent colour, which a palette change does not
    // recolour; applyTheme therefore calls this method again.
    detailIcon_->setPixmap(
        symbolPixmap(systemSymbolImage(model_.detailSymbol()), QSize(38, 38), devicePixelRatioF(), chrome.accent));
}

// A folder refills the table; a file only becomes the model's selection and leaves the table as it
// is. An empty selection still makes the tree the source for the preview tab.
void ArchiveInspectorView::treeSelectionChanged() {
    selectionFromTree_ = true;
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) return;
    const auto found = treeNodes_.find(selected.front());
    if (found == treeNodes_.end()) return;
    if (found->second->isDirectory) {
        model_.showFolder(found->second);
        reloadListing();
    } else {
        model_.select(found->second);
    }
    refreshTexts();
}

void ArchiveInspectorView::listingSelectionChanged() {
    selectionFromTree_ = false;
    const int row = listing_->currentRow();
    if (row < 0 || row >= static_cast<int>(model_.visibleEntries().size())) return;
    model_.select(model_.visibleEntries()[static_cast<std::size_t>(row)]);
    refreshTexts();
}

void ArchiveInspectorView::openTreeItem(QTreeWidgetItem* item) {
    const auto found = treeNodes_.find(item);
    // Files are ignored. A folder is shown even if it was selected already, when a click brings no
    // selection change.
    if (found == treeNodes_.end() || !found->second->isDirectory) return;
    item->setExpanded(!item->isExpanded());
    model_.showFolder(found->second);
    reloadListing();
    refreshTexts();
}

// Compares node pointers, not paths, so it finds only nodes of the tree as last built.
QTreeWidgetItem* ArchiveInspectorView::itemFor(const std::shared_ptr<EmbeddedZIPNode>& node) const {
    for (const auto& [item, candidate] : treeNodes_)
        if (candidate == node) return item;
    return nullptr;
}

void ArchiveInspectorView::openListRow(int row) {
    if (row < 0 || row >= static_cast<int>(model_.visibleEntries().size())) return;
    // A copy of the pointer, not a reference: setCurrentItem below can run treeSelectionChanged,
    // whose showFolder may change the visible entries while the node is still needed.
    const std::shared_ptr<EmbeddedZIPNode> node = model_.visibleEntries()[static_cast<std::size_t>(row)];
    if (!node->isDirectory) {
        model_.select(node);
        refreshTexts();
        return;
    }
    if (QTreeWidgetItem* item = itemFor(node)) {
        if (item->parent()) item->parent()->setExpanded(true);
        tree_->setCurrentItem(item);
    }
    // Repeats what treeSelectionChanged may just have done, because that slot does not run when
    // the item was already selected or none was found.
    model_.showFolder(node);
    reloadListing();
    refreshTexts();
}

void ArchiveInspectorView::selectMode(int mode) {
    currentMode_ = mode;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    for (int i = 0; i < 3; ++i) {
        QPushButton* tab = tabs_[static_cast<std::size_t>(i)];
        // A click toggles a checkable button, so clicking the active tab would uncheck it; setting
        // all three leaves exactly one checked.
        tab->setChecked(i == mode);
        setColour(tab, QPalette::ButtonText, i == mode ? chrome.accent : chrome.secondary);
    }
    if (mode != 1) {
        model_.select(model_.selectedEntry());
        refreshTexts();
    }
}

void ArchiveInspectorView::quickLookSelection(bool fromTree) {
    std::shared_ptr<EmbeddedZIPNode> node;
    if (fromTree) {
        const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
        if (!selected.isEmpty()) {
            const auto found = treeNodes_.find(selected.front());
            if (found != treeNodes_.end()) node = found->second;
        }
    } else {
        const int row = listing_->currentRow();
        if (row >= 0 && row < static_cast<int>(model_.visibleEntries().size()))
            node = model_.visibleEntries()[static_cast<std::size_t>(row)];
    }
    if (!node || node->isDirectory || !model_.archiveURL()) return Feedback::beep();
    // Makes an earlier extraction stale without stopping it; finishQuickLook deletes its folder
    // when it arrives.
    const Uuid requestID = quickLookRequestID_ = Uuid::random();
    status_->setText(qt("Schnellansicht wird vorbereitet: " + node->name + " …"));
    ++quickLooksPending_;
    QPointer<ArchiveInspectorView> weak(this);
    // The job gets copies of the URL, path and size, so it needs neither view nor node. Each
    // success brings a temporary folder that must be deleted or handed on: by finishQuickLook
    // while the view lives, otherwise by the last branch of the callback.
    BackgroundJob::call(
        [url = *model_.archiveURL(), path = node->path, size = node->size] {
            return ArchiveService::extractForQuickLook(path, url, size, ArchiveService::quickLookByteLimit);
        },
        nullptr, AfterCancel::deliver,
        [weak, requestID, name = node->name](CallResult<ArchiveService::QuickLookExtraction> result) {
            if (weak) {
                if (!result.succeeded())
                    weak->finishQuickLook(requestID, name, errorDescription(result.error()));
                else
                    weak->finishQuickLook(requestID, name, std::move(result.value()));
            } else if (result.succeeded()) {
                std::error_code ignored;
                fs::remove_all(result.value().temporaryDirectory, ignored);
            }
        });
}

// Stale results are counted down too, since each started extraction was counted up once. A stale
// folder is deleted here, a current one passes to the preview together with its file, and a
// failure brings none.
void ArchiveInspectorView::finishQuickLook(const Uuid& requestID, const std::string& name,
                                           const QuickLookResult& result) {
    --quickLooksPending_;
    const auto* extraction = std::get_if<ArchiveService::QuickLookExtraction>(&result);
    if (requestID != quickLookRequestID_) {
        if (extraction) {
            std::error_code ignored;
            fs::remove_all(extraction->temporaryDirectory, ignored);
        }
        return;
    }
    if (!extraction) {
        const std::string& description = std::get<std::string>(result);
        status_->setText(qt("Schnellansicht nicht möglich: " + description));
        showAlert("ZIP-Datei kann nicht angezeigt werden", description, AlertStyle::warning);
        return;
    }
    status_->setText(qt("Schnellansicht: " + name + " · Leertaste schließt Vorschau"));
    quickLook_.present(extraction->file, extraction->temporaryDirectory);
}

// The new ID keeps an extraction still running from opening a preview after the close. The view
// does not hide itself but leaves that to onClose.
void ArchiveInspectorView::closeInspector() {
    quickLookRequestID_ = Uuid::random();
    quickLook_.close();
    if (onClose) onClose();
}

bool ArchiveInspectorView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == tree_ || watched == listing_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The key is consumed here, as an item view would otherwise handle the space bar itself.
        // The pane that received it decides what is previewed, whatever selectionFromTree_ says.
        if (PreviewWindow::isPlainSpace(key->key(), key->modifiers())) {
            quickLookSelection(watched == tree_);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ArchiveInspectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// No Qt layout is used, so resizeEvent has to call this at each new size. The bounds at 0 keep
// sizes from going negative in a tiny window.
void ArchiveInspectorView::layOut() {
    const int w = std::max(0, width());
    const int h = std::max(0, height());
    header_->setGeometry(0, 0, w, 40);
    // The first tab takes 22 percent of the width within 170 to 300: a width of 600 gives 132,
    // raised to 170, and 2000 gives 440, cut to 300.
    const int first = std::clamp(static_cast<int>(0.22 * w), 170, 300);
    tabs_[0]->setGeometry(8, 7, first, 25);
    tabs_[1]->setGeometry(8 + first + 6, 7, 86, 25);
    tabs_[2]->setGeometry(8 + first + 6 + 86 + 6, 7, 76, 25);
    closeButton_->setGeometry(std::max(0, w - 39), 6, 28, 28);
    const int t = ArchiveInspectorModel::treeWidth(w);
    const int d = ArchiveInspectorModel::detailsWidth(w);
    // Leaves 43 above the panes and 24 below for the status: at a height of 500 they are 433 high
    // and end at 476, and the status starts at 479.
    const int b = std::max(0, h - 67);
    // 30 is the two outer margins of 8 plus the two gaps of 7, so the table takes what tree and
    // details leave.
    const int l = std::max(0, w - 30 - t - d);
    tree_->setGeometry(8, 43, t, b);
    listing_->setGeometry(8 + t + 7, 43, l, b);
    detailPanel_->setGeometry(8 + t + 7 + l + 7, 43, d, b);
    detailPanel_->setVisible(d > 0);
    detailIcon_->setGeometry(12, 13, 38, 38);
    detailTitle_->setGeometry(57, 10, std::max(0, d - 67), 43);
    detailText_->setGeometry(12, 65, std::max(0, d - 24), std::max(0, b - 77));
    status_->setGeometry(12, h - 21, std::max(0, w - 24), 17);
}

void ArchiveInspectorView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::Mid));
}

void ArchiveInspectorView::applyTheme() {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    setColour(this, QPalette::Window, chrome.background);
    setColour(header_, QPalette::Window, chrome.background);
    setColour(detailPanel_, QPalette::Window, chrome.raised);
    // The casts give the list one element type. The stripe moves away from the base colour in the
    // direction that has room: a dark grey of 40 is lightened to 46, a white one darkened to about
    // 240.
    for (QWidget* table : {static_cast<QWidget*>(tree_), static_cast<QWidget*>(listing_)}) {
        setColour(table, QPalette::Base, chrome.raised);
        // Striped rows stay near the background, so the theme's text reads on both.
        setColour(table, QPalette::AlternateBase,
                  chrome.raised.lightness() > 128 ? chrome.raised.darker(106) : chrome.raised.lighter(115));
        setColour(table, QPalette::Text, chrome.text);
    }
    setColour(detailTitle_, QPalette::WindowText, chrome.text);
    setColour(detailText_, QPalette::WindowText, chrome.secondary);
    setColour(status_, QPalette::WindowText, chrome.secondary);
    for (int i = 0; i < 3; ++i)
        setColour(tabs_[static_cast<std::size_t>(i)], QPalette::ButtonText,
                  i == currentMode_ ? chrome.accent : chrome.secondary);
    refreshTexts();
    update();
}

}  // namespace skerro
