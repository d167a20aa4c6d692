#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QMenu>
#include <QObject>
#include <QPointer>

#include "shell/MainMenuModel.h"

class QAction;
class QMainWindow;
class QShortcut;

namespace skerro {

// What the menu bar asks of the main window.
class MainMenuHost {
public:
    virtual ~MainMenuHost() = default;
    // An item was chosen from a menu, or its key equivalent was pressed.
    virtual void menuItemChosen(const MenuItem& item) = 0;
    // Asked for every command item when its menu opens.
    virtual bool isCommandEnabled(CommandID command) = 0;
    virtual std::optional<bool> commandCheckMark(CommandID command) = 0;
    // Asked for the other items when their menu opens.
    virtual bool isActionEnabled(MenuAction action) = 0;
    // The Start Menu's entries, asked each time it opens.
    virtual std::vector<MenuItem> startMenuItems() = 0;
};

// The main window's menu bar, built from the menu model. Key equivalents are shown in the menus and
// bound to the window as shortcuts that are always live: a key press reaches the host (and so the
// dispatcher, which beeps for a command that is not possible now) even while the item is disabled,
// and a focused text field keeps the keys it edits with (Ctrl+C, Ctrl+V, ...). Main thread only.
class MainMenuBuilder : public QObject {
    Q_OBJECT

public:
    MainMenuBuilder(QMainWindow& window, MainMenuHost& host);
    ~MainMenuBuilder() override;

    // Replaces every menu and key binding with those of the model.
    void build(std::vector<MenuItem> model);
    const std::vector<MenuItem>& model() const { return model_; }

    // The top-level menu with a tag (the Commands menu), or null.
    QMenu* menuWithTag(int tag) const;
    // The menu item of a command: its first in menu order, or null.
    QAction* commandAction(CommandID command) const;
    // The top-level menus in order.
    const std::vector<QMenu*>& menus() const { return topMenus_; }

private:
    // Tests reach the widgets through tests/shell/ui/MainMenuBuilderTestAccess.h.
    friend struct MainMenuBuilderTestAccess;
    QMenu* makeMenu(const MenuItem& item, QWidget* parent);
    QAction* makeAction(const MenuItem& item, QMenu* menu);
    void validate(QMenu* menu);
    void fillStartMenu();
    void bindKeys();

    QMainWindow& window_;
    MainMenuHost& host_;
    std::vector<MenuItem> model_;
    std::vector<QMenu*> topMenus_;
    std::map<int, QMenu*> taggedMenus_;
    QPointer<QMenu> startMenu_;
    std::vector<QPointer<QShortcut>> shortcuts_;
};

}  // namespace skerro
