#pragma once

#include <functional>

#include <QStyledItemDelegate>

class QPainter;
class QRect;

namespace skerro {

// Paints the rows of a tool window's table or list in chrome colours: the background in the
// sidebar, raised (striped rows) or background colour, a selected row in the selection colour (in a
// sidebar a rounded selection inset by 2 pixels), and the text of a selected row in black or white,
// whichever reads on the selection. Qt paints rows through the view's item delegate, so this is one;
// set it with setItemDelegate. Colours are read from the palette at every paint.
class ToolThemeRow : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ToolThemeRow(QObject* parent = nullptr);

    // Which rows are drawn on the raised colour; none when empty.
    std::function<bool(const QModelIndex& index)> striped;
    // The rows belong to a sidebar list.
    bool isSidebar = false;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static void drawBackground(QPainter& painter, const QRect& bounds, bool striped, bool isSidebar);
    static void drawSelection(QPainter& painter, const QRect& bounds, bool isSidebar);
    // A selected row's cells write in light text exactly when the selection is dark.
    static bool selectionIsDark();

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace skerro
