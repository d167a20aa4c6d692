#pragma once

#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QTabBar;

namespace skerro {

class RetroToolbarButton;

// A strip of tab buttons in the theme's chrome that mirrors a tab bar: one button per tab, the button
// of the current tab drawn in the selection colour. The tab bar keeps the current index and is not
// placed anywhere by the strip; the owner shows the strip instead. Picking a button makes its tab
// current, calls the action, and restyles the strip. Main thread only.
class ToolTabs : public QWidget {
    Q_OBJECT

public:
    ToolTabs(QTabBar* control, std::function<void()> action, QWidget* parent = nullptr);

    // Restyles every button for the current chrome and the control's current tab: spacing, heights
    // and title size by chrome style, tile colours, corner radius and borders.
    void applyTheme();

    const std::vector<RetroToolbarButton*>& buttons() const { return buttons_; }

private:
    void choose(RetroToolbarButton* button);

    QPointer<QTabBar> control_;
    std::function<void()> action_;
    std::vector<RetroToolbarButton*> buttons_;  // in tab order; a button's tab index is its position
    QHBoxLayout* layout_;
};

}  // namespace skerro
