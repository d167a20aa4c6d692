#pragma once

#include <functional>
#include <memory>

#include <QTableView>
#include <QTimer>

#include "core/FileItem.h"
#include "panels/PanelTab.h"

class QMenu;
class QMimeData;

namespace skerro {

class FileCellDelegate;
class FileTableModel;
class FileTableRows;
class FileTableViewDelegate;
class ThemeTableHeader;

// The file list of a panel: a table over the panel's rows whose cursor is the panel's own row index
// (`cursorRow`), apart from the marks, which show only through the text colour. The cursor is a bar,
// or a frame, drawn behind its row; the view's current index and selection are never drawn. Keys,
// clicks, context menus and focus reach the panel through its FileTableViewDelegate. The columns,
// their layout (kept under "OSTRELPanel" and the side) and the view modes are configured here.
class FileTableView : public QTableView {
    Q_OBJECT

public:
    FileTableView(FileTableRows& rows, int side, QWidget* parent = nullptr);
    ~FileTableView() override;

    FileTableViewDelegate* commandDelegate = nullptr;
    // After the table restyled its rows (the panel recolours their text).
    std::function<void()> onRestyle;
    // A drag left the table.
    std::function<void()> onNavigationDropExit;
    // A double click on a row (the panel opens the item).
    std::function<void(int row)> onDoubleClick;
    // A click on a column header changed the sort order.
    std::function<void(const SortDescriptorSpec& sort)> onSortChange;

    // The panel's cursor row and whether the panel is active, as the rows give them.
    int cursorRow() const;
    bool isActivePanel() const;
    // Repaints the rows whose cursor state changed since the last restyle: moving the cursor redraws two,
    // and the panel turning active or inactive redraws every visible row.
    void restyleVisibleRows();
    // Repaints every visible row (marks and colours changed); nothing is reloaded.
    void refreshVisibleRows();

    FileTableModel& fileModel() const { return *model_; }
    ThemeTableHeader& header() const { return *header_; }
    FileTableRows& rows() const { return rows_; }
    int side() const { return side_; }

    // Which columns the view mode shows and the tab's sort order as the header's indicator.
    void applyViewModeColumns(PanelViewMode mode, const SortDescriptorSpec& sort);
    // The row height of the mode, the font size and the chrome style; reloads the table.
    void applyRowHeight(PanelViewMode mode, double fontSize);
    // The theme's colours and the header's titles, and a repaint.
    void applyTheme();
    // The header's menu: one checkable item per column but Name, in the current column order.
    QMenu* makeColumnMenu();
    // Shows or hides a column; the Type column's choice is remembered.
    void toggleColumn(std::string_view identifier);
    // The column layout (order, widths, hidden columns) in the defaults; saved shortly after every
    // change and when the table goes.
    void saveColumnLayout();
    bool restoreColumnLayout();

    // The rectangle of the cursor's bar in the viewport (empty without a cursor).
    QRect cursorRect() const;

    // What a drag that starts on `row` carries: the files' "file:" URLs as a "text/uri-list" with
    // their names' bytes kept; none when the row gives no file. The caller owns it.
    QMimeData* dragData(int row);
    // The row a hovering drag would drop into: -1 for the whole list, noDropTarget for none.
    static constexpr int noDropTarget = -2;
    int dropTargetRow() const { return dropTarget_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Tab is a key for the panel (switch panels), not a step through the window's widgets.
    bool focusNextPrevChild(bool) override { return false; }
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    // No type-select: typed characters are the panel's (quick search, command line).
    void keyboardSearch(const QString&) override {}

private:
    void click(QMouseEvent* event, int clickCount);
    void moveCursorTo(int row);
    void restyle();
    void fitNameColumn();
    QRect rowRect(int row) const;
    void paintBackground(QPainter& painter, const QRect& clip) const;
    void paintCursor(QPainter& painter) const;
    void paintDropTarget(QPainter& painter) const;
    void startFileDrag(int row);
    // The row under a drag and whether it points onto the row.
    std::pair<int, bool> dropPlace(const QPoint& position) const;
    void setDropTarget(int row);

    FileTableRows& rows_;
    int side_;
    // The cursor row and active state last drawn, to repaint only what changed.
    int restyledCursorRow_ = -1;
    bool restyledActive_ = false;
    int markAnchor_ = -1;
    bool restoringLayout_ = false;
    int pressedRow_ = -1;
    QPoint pressedPosition_;
    int dropTarget_ = noDropTarget;  // -1: the whole table
    FileTableModel* model_ = nullptr;
    FileCellDelegate* cellDelegate_ = nullptr;
    ThemeTableHeader* header_ = nullptr;
    QTimer layoutSaveTimer_;
};

}  // namespace skerro
