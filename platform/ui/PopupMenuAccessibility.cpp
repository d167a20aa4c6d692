#include "platform/ui/PopupMenuAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace skerro {

namespace {

// An open menu that nothing else leads to: a menu bar's menus and submenus are reached through the
// entry that opens them.
bool isOpenContextMenu(const QWidget* widget) {
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (menu == nullptr || !menu->isVisible()) return false;
    for (QObject* holder : menu->menuAction()->associatedObjects()) {
        const auto* holderWidget = qobject_cast<const QWidget*>(holder);
        if (holderWidget != nullptr && holderWidget != menu &&
            (qobject_cast<const QMenu*>(holderWidget) || qobject_cast<const QMenuBar*>(holderWidget)))
            return false;
    }
    return true;
}

QList<QWidget*> openContextMenus() {
    QList<QWidget*> menus;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (isOpenContextMenu(widget)) menus << widget;
    return menus;
}

// The application as Qt shows it, with the open context menus after its windows.
class ApplicationWithMenusAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + openContextMenus().size(); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const QList<QWidget*> menus = openContextMenus();
        return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index - windows))
                                              : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || child == nullptr) return window;
        const int menu = openContextMenus().indexOf(qobject_cast<QWidget*>(child->object()));
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
    }
    QAccessibleInterface* focusChild() const override {
        // An open menu has the keyboard, though the focus widget stays in the window below it.
        if (QWidget* popup = QApplication::activePopupWidget(); popup && isOpenContextMenu(popup))
            return QAccessible::queryAccessibleInterface(popup);
        return QAccessibleApplication::focusChild();
    }
};

QAccessibleInterface* applicationFactory(const QString&, QObject* object) {
    if (object != nullptr && object == qApp) return new ApplicationWithMenusAccessible;
    return nullptr;
}

}  // namespace

void makeContextMenusAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(applicationFactory);
        // An interface made for the application before the factory was there is made again through it.
        if (qApp != nullptr)
            if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(qApp);
                made != nullptr && dynamic_cast<ApplicationWithMenusAccessible*>(made) == nullptr)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        return true;
    }();
    (void)installed;
}

}  // namespace skerro
