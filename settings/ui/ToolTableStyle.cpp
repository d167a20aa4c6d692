/*
 * Writes the theme's chrome colours into an item view's palette and gives the view a proxy style
 * that reads the grid colour back out of it. The palette's Mid role links the two, so both must
 * keep using the same role. Table and tree headers get a font and palette of their own.
 */
#include "settings/ui/ToolTableStyle.h"

#include <QHeaderView>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTreeView>

#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

// Qt's styles derive the grid colour from the window colour; a tool table draws it in the border
// colour, which styleToolTable keeps in the palette's Mid role.
class ToolTableGridStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Without an option there is no palette to read, so the hint falls through to the base
        // style.
        if (hint == SH_Table_GridLineColor && option != nullptr)
            return static_cast<int>(option->palette.color(QPalette::Mid).rgba());
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void styleToolTable(QAbstractItemView* table) {
    if (table == nullptr) return;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();

    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, chrome.background);
    palette.setColor(QPalette::Window, chrome.background);
    palette.setColor(QPalette::AlternateBase, chrome.raised);
    palette.setColor(QPalette::Text, chrome.text);
    palette.setColor(QPalette::Highlight, chrome.selection);
    palette.setColor(QPalette::HighlightedText, contrastingSelectionTextColor());
    palette.setColor(QPalette::Mid, chrome.border);  // the grid lines
    table->setPalette(palette);
    // A repeated call finds the style already installed and only refreshes the palette, which the
    // style reads at every query, so proxies do not pile up.
    if (dynamic_cast<ToolTableGridStyle*>(table->style()) == nullptr) {
        auto* style = new ToolTableGridStyle();
        // QWidget::setStyle does not take ownership, so the view becomes the parent and deletes
        // the style with itself.
        style->setParent(table);
        table->setStyle(style);
    }

    // Stays null for a plain list, which has no column header.
    QHeaderView* header = nullptr;
    if (auto* tableView = qobject_cast<QTableView*>(table))
        header = tableView->horizontalHeader();
    else if (auto* treeView = qobject_cast<QTreeView*>(table))
        header = treeView->header();
    if (header != nullptr) {
        header->setFont(systemFont(12, QFont::DemiBold));
        QPalette headerPalette = header->palette();
        headerPalette.setColor(QPalette::ButtonText, chrome.secondary);
        headerPalette.setColor(QPalette::Button, chrome.raised);
        headerPalette.setColor(QPalette::Window, chrome.background);
        header->setPalette(headerPalette);
        header->viewport()->update();
    }
    table->viewport()->update();
}

}  // namespace skerro
