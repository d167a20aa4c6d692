#include "panels/ui/FileTableView.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include "panels/PanelColumns.h"
#include "panels/ui/FileCellDelegate.h"
#include "panels/ui/FileTableModel.h"
#include "panels/ui/FileTableRows.h"
#include "panels/ui/FileTableViewDelegate.h"
#include "panels/ui/ThemeTableHeader.h"
#include "platform/Localizer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Workspace.h"
#include "settings/FileActionSound.h"
#include "settings/ui/FileActionSoundPlayback.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

constexpr int nameColumn = 0;

// The view's own selection: never anything. The panel keeps the marks, and a selection made by code
// (or by the view's standard handling) must not show as a highlight.
class NeverSelecting : public QItemSelectionModel {
public:
    using QItemSelectionModel::QItemSelectionModel;
    void select(const QModelIndex&, QItemSelectionModel::SelectionFlags) override {}
    void select(const QItemSelection&, QItemSelectionModel::SelectionFlags) override {}
};

}  // namespace

FileTableView::FileTableView(FileTableRows& rows, int side, QWidget* parent)
    : QTableView(parent), rows_(rows), side_(side) {
    header_ = new ThemeTableHeader(this);
    setHorizontalHeader(header_);
    model_ = new FileTableModel(rows_, *this, ThemePalette::shared(), this);
    setModel(model_);
    QItemSelectionModel* standard = selectionModel();
    setSelectionModel(new NeverSelecting(model_, this));
    delete standard;
    cellDelegate_ = new FileCellDelegate(*model_, this);
    setItemDelegate(cellDelegate_);

    // The panel keeps the marks; the view's own selection stays empty and is never drawn.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    // Drags are the table's own (the view's selection is never used); drops go to the panel.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    viewport()->setAutoFillBackground(false);

    // The six columns with their widths; the Size title sits on the right.
    header_->setMinimumSectionSize(28);
    header_->setStretchLastSection(false);
    for (std::size_t i = 0; i < PanelColumns::count; ++i)
        header_->resizeSection(static_cast<int>(i), PanelColumns::all()[i].width);
    connect(header_, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        const int minimum = PanelColumns::all()[static_cast<std::size_t>(logical)].minimumWidth;
        if (size > 0 && size < minimum) header_->resizeSection(logical, minimum);
        layoutSaveTimer_.start();
    });
    connect(header_, &QHeaderView::sectionMoved, this, [this] { layoutSaveTimer_.start(); });
    connect(header_, &QHeaderView::sortIndicatorChanged, this, [this](int logical, Qt::SortOrder order) {
        if (logical < 0 || logical >= static_cast<int>(PanelColumns::count) || restoringLayout_) return;
        if (onSortChange)
            onSortChange(
                {PanelColumns::all()[static_cast<std::size_t>(logical)].sortColumn, order == Qt::AscendingOrder});
    });
    header_->menuProvider = [this] { return makeColumnMenu(); };

    layoutSaveTimer_.setSingleShot(true);
    layoutSaveTimer_.setInterval(500);
    connect(&layoutSaveTimer_, &QTimer::timeout, this, [this] { saveColumnLayout(); });
    applyTheme();
}

FileTableView::~FileTableView() {
    if (layoutSaveTimer_.isActive()) saveColumnLayout();
}

// Rows.

QRect FileTableView::rowRect(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return {0, rowViewportPosition(row), viewport()->width(), rowHeight(row)};
}

int FileTableView::cursorRow() const { return rows_.cursorRow(); }

bool FileTableView::isActivePanel() const { return rows_.isActivePanel(); }

QRect FileTableView::cursorRect() const { return rowRect(cursorRow()); }

void FileTableView::restyleVisibleRows() {
    const int cursor = cursorRow();
    const bool active = isActivePanel();
    if (restyledActive_ != active) {
        // The cursor's look and every row's text colour follow the active state.
        viewport()->update();
    } else if (restyledCursorRow_ != cursor) {
        viewport()->update(rowRect(restyledCursorRow_));
        viewport()->update(rowRect(cursor));
    }
    restyledCursorRow_ = cursor;
    restyledActive_ = active;
}

void FileTableView::refreshVisibleRows() { viewport()->update(); }

void FileTableView::restyle() {
    restyleVisibleRows();
    if (onRestyle) onRestyle();
}

void FileTableView::moveCursorTo(int row) {
    if (row == cursorRow()) return;
    rows_.moveCursor(row);
    restyle();
    if (row < model_->rowCount()) scrollTo(model_->index(row, nameColumn));
}

// Drawing.

void FileTableView::paintBackground(QPainter& painter, const QRect& clip) const {
    const ThemePalette& palette = ThemePalette::shared();
    painter.fillRect(clip, palette.background);
    const int pitch = verticalHeader()->defaultSectionSize();
    if (!palette.theme.alternatingRows || pitch <= 0) return;
    // Stripes follow the rows and go on below the last one; only those inside the clip are drawn.
    const int offset = verticalOffset();
    int index = std::max(0, (clip.top() + offset) / pitch);
    for (; index * pitch - offset <= clip.bottom(); ++index) {
        if (index % 2 == 1)
            painter.fillRect(QRect(clip.left(), index * pitch - offset, clip.width(), pitch), palette.background2);
    }
}

void FileTableView::paintCursor(QPainter& painter) const {
    const QRect row = cursorRect();
    if (row.isEmpty()) return;
    const ThemePalette& palette = ThemePalette::shared();
    const bool active = isActivePanel();
    const QRectF bar = QRectF(row).adjusted(1, 0.5, -1, -0.5);
    if (active && !palette.theme.cursorAsFrame) {
        painter.fillRect(bar, palette.cursorBackground);
        return;
    }
    const QRectF frame = bar.adjusted(0.5, 0.5, -0.5, -0.5);
    QPen pen(active ? palette.cursorBackground : palette.inactiveCursor, 1);
    if (!active) {
        pen.setDashPattern({2, 2});
        pen.setDashOffset(0);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}

// The drop target's outline: the row a drop goes into, or the whole list.
void FileTableView::paintDropTarget(QPainter& painter) const {
    if (dropTarget_ == noDropTarget) return;
    const QRect area = dropTarget_ >= 0 ? rowRect(dropTarget_) : viewport()->rect();
    if (area.isEmpty()) return;
    QPen pen(ThemePalette::shared().cursorBackground, 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(area).adjusted(1, 1, -1, -1));
}

void FileTableView::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        paintBackground(painter, event->rect());
        paintCursor(painter);
    }
    model_->beginPaintPass();
    QTableView::paintEvent(event);
    model_->endPaintPass();
    QPainter painter(viewport());
    paintDropTarget(painter);
}

// Mouse, keys and focus.

void FileTableView::click(QMouseEvent* event, int clickCount) {
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    const int row = rowAt(event->position().toPoint().y());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool extend = modifiers & Qt::ShiftModifier;
    const bool toggle = modifiers & Qt::ControlModifier;

    // What the platform's extended selection does with the marks.
    if (row >= 0 && clickCount == 1) {
        if (extend) {
            rows_.markRange(markAnchor_ >= 0 ? markAnchor_ : std::max(cursorRow(), 0), row);
        } else if (toggle) {
            rows_.toggleMark(row);
            markAnchor_ = row;
        } else {
            markAnchor_ = row;
        }
    }
    if (row >= 0) {
        moveCursorTo(row);
        if (clickCount == 1) play(FileActionSound::click);
    }
    if (!extend && !toggle && clickCount == 1) rows_.clearMarks();
    if (commandDelegate != nullptr) commandDelegate->fileTableDidClick();
    restyle();
}

void FileTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    // The view's own press handling changes no marks and draws no current index.
    QTableView::mousePressEvent(event);
    pressedRow_ = rowAt(event->position().toPoint().y());
    pressedPosition_ = event->position().toPoint();
    click(event, 1);
}

void FileTableView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && pressedRow_ >= 0 &&
        (event->position().toPoint() - pressedPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        const int row = pressedRow_;
        pressedRow_ = -1;
        startFileDrag(row);
        return;
    }
    QTableView::mouseMoveEvent(event);
}

QMimeData* FileTableView::dragData(int row) {
    if (commandDelegate == nullptr) return nullptr;
    const std::vector<std::filesystem::path> files = commandDelegate->fileTableDraggedFiles(row);
    if (files.empty()) return nullptr;
    // Written as bytes, not through QUrl lists, so a name that is not UTF-8 reaches the target as it
    // is on disk.
    QByteArray list;
    for (const auto& file : files) list += Workspace::fileUrl(file).toEncoded() + "\r\n";
    auto* data = new QMimeData();
    data->setData(QStringLiteral("text/uri-list"), list);
    return data;
}

// The source offers copy and move; the target (or the user's keys there) picks one.
void FileTableView::startFileDrag(int row) {
    QMimeData* data = dragData(row);
    if (data == nullptr) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void FileTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    click(event, 2);
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0 && onDoubleClick) onDoubleClick(row);
}

void FileTableView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos().y());
    if (row >= 0) {
        moveCursorTo(row);
        if (!rows_.isMarked(row)) rows_.clearMarks();
    }
    QMenu* menu = commandDelegate != nullptr ? commandDelegate->fileTableMenu() : nullptr;
    if (menu == nullptr) return;
    if (menu->parent() == nullptr) menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void FileTableView::keyPressEvent(QKeyEvent* event) {
    if (commandDelegate != nullptr && commandDelegate->fileTableKeyDown(*event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Every key goes to the panel first: a window shortcut bound to a key the panel takes (Backspace in
// a quick search, a typed letter, a key of the shortcut table) waits for the key press instead, and
// Tab reaches the panel before Qt's focus chain (Tab switches panels, Meta+Tab steps through tabs).
bool FileTableView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && commandDelegate != nullptr &&
        commandDelegate->fileTableClaimsKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && commandDelegate != nullptr) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && commandDelegate->fileTableKeyDown(*key)) {
            key->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void FileTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (commandDelegate != nullptr) commandDelegate->fileTableDidBecomeFirstResponder();
}

std::pair<int, bool> FileTableView::dropPlace(const QPoint& position) const {
    const int row = rowAt(position.y());
    if (row < 0) return {model_->rowCount(), false};
    // The top few pixels of a row point between it and the row above.
    const bool onRow = position.y() - rowViewportPosition(row) >= std::min(4, rowHeight(row) / 4);
    return {row, onRow};
}

void FileTableView::setDropTarget(int row) {
    if (row == dropTarget_) return;
    dropTarget_ = row;
    viewport()->update();
}

void FileTableView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
    // Taken in so the moves that follow are seen: another row may take what this one refuses.
    if (!event->isAccepted() && event->mimeData() != nullptr && event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

void FileTableView::dragMoveEvent(QDragMoveEvent* event) {
    const auto [row, onRow] = dropPlace(event->position().toPoint());
    int target = noDropTarget;
    const Qt::DropAction action = commandDelegate != nullptr
                                      ? commandDelegate->fileTableValidateDrop(*event, row, onRow, target)
                                      : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        setDropTarget(noDropTarget);
        event->ignore();
        return;
    }
    setDropTarget(target);
    event->setDropAction(action);
    event->accept();
}

void FileTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTarget(noDropTarget);
    event->accept();
    if (onNavigationDropExit) onNavigationDropExit();
}

void FileTableView::dropEvent(QDropEvent* event) {
    setDropTarget(noDropTarget);
    const auto [row, onRow] = dropPlace(event->position().toPoint());
    if (commandDelegate == nullptr || !commandDelegate->fileTableAcceptDrop(*event, row, onRow)) {
        event->ignore();
        return;
    }
    // The source is told of a copy whatever happens next: a move is carried out by the panel's own
    // protected job after the user chose it, so no source may remove its items on its side.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The Name column takes whatever width the other columns leave; they keep theirs.
void FileTableView::fitNameColumn() {
    if (header_->isSectionHidden(nameColumn)) return;
    int others = 0;
    for (int column = 0; column < header_->count(); ++column)
        if (column != nameColumn && !header_->isSectionHidden(column)) others += header_->sectionSize(column);
    const int width = std::max(PanelColumns::all()[nameColumn].minimumWidth, viewport()->width() - others);
    if (width != header_->sectionSize(nameColumn)) header_->resizeSection(nameColumn, width);
}

bool FileTableView::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Resize) fitNameColumn();
    return handled;
}

// Columns and view modes.

void FileTableView::applyViewModeColumns(PanelViewMode mode, const SortDescriptorSpec& sort) {
    const bool showType = PanelColumns::showTypeColumn();
    for (std::size_t i = 0; i < PanelColumns::count; ++i) {
        if (auto visible = PanelColumns::isVisible(PanelColumns::all()[i].identifier, mode, showType))
            setColumnHidden(static_cast<int>(i), !*visible);
    }
    fitNameColumn();
    for (std::size_t i = 0; i < PanelColumns::count; ++i) {
        if (PanelColumns::all()[i].sortColumn == sort.column) {
            const QSignalBlocker quiet(header_);
            header_->setSortIndicator(static_cast<int>(i), sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
    }
    header_->viewport()->update();
}

void FileTableView::applyRowHeight(PanelViewMode mode, double fontSize) {
    const int height = PanelColumns::rowHeight(mode, fontSize, ThemePalette::shared().chromeStyle());
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
    model_->reload();
    restyledCursorRow_ = -1;
    restyle();
}

void FileTableView::applyTheme() {
    const ThemePalette& theme = ThemePalette::shared();
    model_->setPalette(theme);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, theme.background);
    setPalette(colors);
    header_->applyTheme();
    viewport()->update();
}

QMenu* FileTableView::makeColumnMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int visual = 0; visual < header_->count(); ++visual) {
        const int logical = header_->logicalIndex(visual);
        const PanelColumn& column = PanelColumns::all()[static_cast<std::size_t>(logical)];
        if (column.identifier == "name") continue;
        QAction* item = menu->addAction(qt(localized(std::string(column.title))));
        item->setCheckable(true);
        item->setChecked(!isColumnHidden(logical));
        item->setData(qt(column.identifier));
        const std::string identifier(column.identifier);
        connect(item, &QAction::triggered, this, [this, identifier] { toggleColumn(identifier); });
    }
    return menu;
}

void FileTableView::toggleColumn(std::string_view identifier) {
    const std::optional<std::size_t> index = PanelColumns::indexOf(identifier);
    if (!index) return;
    const int logical = static_cast<int>(*index);
    const bool visible = isColumnHidden(logical);  // flipped below
    setColumnHidden(logical, !visible);
    if (identifier == "type") PanelColumns::setShowTypeColumn(visible);
    fitNameColumn();
    // The Name cells drop or take back the extension with the Ext column.
    if (identifier == "ext") refreshVisibleRows();
    layoutSaveTimer_.start();
}

void FileTableView::saveColumnLayout() {
    layoutSaveTimer_.stop();
    const QByteArray state = header_->saveState();
    UserDefaults::standard().setData(PanelColumns::layoutAutosaveName(side_),
                                     std::vector<std::uint8_t>(state.begin(), state.end()));
}

bool FileTableView::restoreColumnLayout() {
    const auto state = UserDefaults::standard().data(PanelColumns::layoutAutosaveName(side_));
    if (!state || state->empty()) return false;
    const QByteArray bytes(reinterpret_cast<const char*>(state->data()), static_cast<qsizetype>(state->size()));
    // The saved state carries the sort indicator of its day; the tab's own sort decides, so the
    // restore must not reach the panel as a header click.
    restoringLayout_ = true;
    const bool restored = header_->restoreState(bytes);
    restoringLayout_ = false;
    fitNameColumn();
    layoutSaveTimer_.stop();
    return restored;
}

}  // namespace skerro
