#pragma once

#include <functional>
#include <memory>

#include <QTableView>
#include <QTimer>

#include "core/FileItem.h"
#include "panels/PanelTab.h"

class QMenu;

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

    int cursorRow() const { return cursorRow_; }
    // Moves the cursor; the caller restyles (restyleVisibleRows, then onRestyle).
    void setCursorRow(int row) { cursorRow_ = row; }
    bool isActivePanel() const { return isActivePanel_; }
    void setActivePanel(bool active) { isActivePanel_ = active; }
    // Repaints the rows whose cursor state changed since the last restyle: moving the cursor redraws two.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    bool viewportEvent(QEvent* event) override;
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

    FileTableRows& rows_;
    int side_;
    int cursorRow_ = -1;
    bool isActivePanel_ = false;
    int restyledCursorRow_ = -1;
    bool restyledActive_ = false;
    int markAnchor_ = -1;
    FileTableModel* model_ = nullptr;
    FileCellDelegate* cellDelegate_ = nullptr;
    ThemeTableHeader* header_ = nullptr;
    QTimer layoutSaveTimer_;
};

}  // namespace skerro
