#pragma once

#include <functional>

#include <QHeaderView>

class QMenu;

namespace skerro {

// The column headers of a panel's file table. In Retro 95, Bea, Linux Desktop and Retro 3.1 it draws
// its own cells (face, edge strips, title, "▲" or "▼" on the sorted column); in every other style the
// platform draws them. Titles take the chrome's text colour in every style.
class ThemeTableHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit ThemeTableHeader(QWidget* parent = nullptr);

    // The header's context menu (shows and hides columns); none: no menu.
    std::function<QMenu*()> menuProvider;

    // Takes the chrome's text colour and the title font again, and repaints.
    void applyTheme();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace skerro
