/*
 * Turns a tree of MenuItem values into Qt menus and window shortcuts, and sends both kinds of
 * activation to the same host call. build makes the menus first and then binds the keys from the
 * stored model. Enabled states and check marks are not kept up to date in between: they are read
 * from the host when a menu is about to show, and the Start Menu's entries are fetched at that
 * moment too.
 */
#include "shell/ui/MainMenuBuilder.h"

#include <set>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "platform/TextHelpers.h"
#include "settings/ui/QtKeyShortcut.h"

namespace skerro {

namespace {

const char* const commandProperty = "skerroCommand";  // the raw value a command item carries
// Holds the item's MenuAction as an int, which validate reads back for items that carry no
// command.
const char* const actionProperty = "skerroMenuAction";

QString rawText(CommandID command) {
    const std::string_view raw = rawValue(command);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString menuText(const std::string& title) {
    // Titles read as written: "&" makes no mnemonic.
    return QString::fromStdString(sanitizedUTF8(title)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

MainMenuBuilder::MainMenuBuilder(QMainWindow& window, MainMenuHost& host) : window_(window), host_(host) {}

MainMenuBuilder::~MainMenuBuilder() {
    // The window is the parent of the shortcuts, so they would outlive the builder if not deleted
    // here. When the window has already destroyed one, its QPointer is null and the delete does
    // nothing.
    for (const QPointer<QShortcut>& shortcut : shortcuts_) delete shortcut.data();
}

void MainMenuBuilder::build(std::vector<MenuItem> model) {
    model_ = std::move(model);
    QMenuBar* bar = window_.menuBar();
    bar->clear();
    // Clearing the bar only takes the menus off it; they remain its children. Deletion waits for
    // the event loop because a rebuild may be running inside a signal from one of these menus.
    for (QMenu* menu : topMenus_) menu->deleteLater();
    topMenus_.clear();
    taggedMenus_.clear();
    startMenu_ = nullptr;
    for (const MenuItem& item : model_) {
        if (item.kind != MenuItem::Kind::submenu) continue;
        QMenu* menu = makeMenu(item, bar);
        bar->addMenu(menu);
        topMenus_.push_back(menu);
        if (item.tag != 0) taggedMenus_[item.tag] = menu;
        if (item.isStartMenu) {
            startMenu_ = menu;
            connect(menu, &QMenu::aboutToShow, this, &MainMenuBuilder::fillStartMenu);
        }
    }
    bindKeys();
}

QMenu* MainMenuBuilder::makeMenu(const MenuItem& item, QWidget* parent) {
    auto* menu = new QMenu(menuText(item.title), parent);
    menu->setToolTipsVisible(true);
    for (const MenuItem& entry : item.items) {
        if (entry.kind == MenuItem::Kind::separator)
            menu->addSeparator();
        else if (entry.kind == MenuItem::Kind::submenu)
            menu->addMenu(makeMenu(entry, menu));
        else
            makeAction(entry, menu);
    }
    // Submenus pass through makeMenu as well and get their own connection, so validate needs to
    // handle just one level.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validate(menu); });
    return menu;
}

QAction* MainMenuBuilder::makeAction(const MenuItem& item, QMenu* menu) {
    QString text = menuText(item.title);
    // The key shows in the menu's shortcut column; the binding itself is one of bindKeys' shortcuts,
    // so a disabled item never swallows its key.
    if (item.keyEquivalent) {
        const QKeySequence sequence = keySequence(*item.keyEquivalent);
        if (!sequence.isEmpty()) text += QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
    }
    QAction* action = menu->addAction(text);
    if (!item.toolTip.empty()) action->setToolTip(QString::fromStdString(sanitizedUTF8(item.toolTip)));
    action->setProperty(actionProperty, static_cast<int>(item.action));
    // Both branches fill data(), but only a command gets the property, so validate and
    // commandAction can tell a command from a represented object.
    if (item.command) {
        action->setProperty(commandProperty, rawText(*item.command));
        action->setData(rawText(*item.command));
    } else if (!item.representedObject.empty()) {
        action->setData(QString::fromStdString(item.representedObject));
    }
    if (item.action == MenuAction::none) action->setEnabled(false);
    // The item is captured by value: the Start Menu's items come from a temporary vector, and a
    // rebuild replaces model_ while old actions may still exist.
    connect(action, &QAction::triggered, this, [this, item] { host_.menuItemChosen(item); });
    return action;
}

void MainMenuBuilder::validate(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->menu()) continue;
        const QVariant raw = action->property(commandProperty);
        if (raw.isValid()) {
            const auto command = commandFromRawValue(raw.toString().toStdString());
            if (!command) continue;
            // No value means an item without a check mark, false an unticked one. Qt flips a
            // checkable action by itself on a click, and the next opening puts the host's answer
            // back.
            const std::optional<bool> mark = host_.commandCheckMark(*command);
            action->setCheckable(mark.has_value());
            if (mark) action->setChecked(*mark);
            action->setEnabled(host_.isCommandEnabled(*command));
            continue;
        }
        const auto kind = static_cast<MenuAction>(action->property(actionProperty).toInt());
        // Items with MenuAction::none stay disabled, as makeAction left them.
        if (kind != MenuAction::none) action->setEnabled(host_.isActionEnabled(kind));
    }
}

void MainMenuBuilder::fillStartMenu() {
    if (!startMenu_) return;
    // Drops the entries of the last opening, or at first those built from the model. Keys shown by
    // the new entries are not bound here, since bindKeys walks model_ alone.
    startMenu_->clear();
    for (const MenuItem& item : host_.startMenuItems()) {
        if (item.kind == MenuItem::Kind::separator)
            startMenu_->addSeparator();
        else
            makeAction(item, startMenu_);
    }
}

// One window shortcut per distinct key, for the first item in menu order that shows it.
void MainMenuBuilder::bindKeys() {
    // A rebuild may come from inside a shortcut's own signal (a toggle saves the settings).
    for (const QPointer<QShortcut>& shortcut : shortcuts_)
        if (shortcut) shortcut->deleteLater();
    shortcuts_.clear();
    // Two enabled shortcuts with the same key in one window would be ambiguous, and Qt then emits
    // activatedAmbiguously instead of activated; the set lets only the first through.
    std::set<QKeySequence> bound;
    // A queue of item lists, so outer levels come before nested ones: if a submenu of the first
    // menu and the second menu itself both use F5, the second menu's item gets the key. The
    // pointers lead into model_, which must not change during the walk.
    std::vector<const std::vector<MenuItem>*> lists = {&model_};
    while (!lists.empty()) {
        const std::vector<MenuItem>* list = lists.front();
        lists.erase(lists.begin());
        for (const MenuItem& item : *list) {
            if (item.kind == MenuItem::Kind::submenu) lists.push_back(&item.items);
            if (item.kind != MenuItem::Kind::item || !item.keyEquivalent) continue;
            const QKeySequence sequence = keySequence(*item.keyEquivalent);
            if (sequence.isEmpty() || !bound.insert(sequence).second) continue;
            auto* shortcut = new QShortcut(sequence, &window_);
            // Quitting works from every window of the program, the rest only in the main window.
            shortcut->setContext(item.action == MenuAction::terminate ? Qt::ApplicationShortcut : Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, item] { host_.menuItemChosen(item); });
            shortcuts_.push_back(shortcut);
        }
    }
}

// Tag 0 means untagged and is never found; if two top menus share a tag, the later one is
// returned.
QMenu* MainMenuBuilder::menuWithTag(int tag) const {
    auto found = taggedMenus_.find(tag);
    return found == taggedMenus_.end() ? nullptr : found->second;
}

QAction* MainMenuBuilder::commandAction(CommandID command) const {
    const QString raw = rawText(command);
    std::vector<QMenu*> menus = topMenus_;
    // Goes by index because menus grows inside the loop, which would invalidate iterators. Nested
    // menus join the end, so every top-level menu is searched before them.
    for (std::size_t n = 0; n < menus.size(); ++n) {
        for (QAction* action : menus[n]->actions()) {
            if (action->menu()) menus.push_back(action->menu());
            if (action->property(commandProperty).toString() == raw) return action;
        }
    }
    return nullptr;
}

}  // namespace skerro
