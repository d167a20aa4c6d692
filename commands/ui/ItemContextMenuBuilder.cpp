/*
 * Builds the context menu for a set of file items from the entry list that itemContextMenuEntries
 * gives. Each entry becomes an action, a submenu or a separator, and its handler calls a hook from
 * ItemContextMenuActions. The handlers run long after the builder has returned, so they hold
 * copies of the hooks, paths and identifiers they need. Where a hook is empty, the entry is left
 * out, does nothing or falls back to the desktop's own service, depending on its kind.
 */
#include "commands/ui/ItemContextMenuBuilder.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

#include "platform/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/Log.h"
#include "platform/TextHelpers.h"
#include "platform/ui/PopupMenuAccessibility.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/QtKeyShortcut.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Upper bound for the "Open With" submenu, whichever source the applications come from.
constexpr std::size_t openWithLimit = 15;

QIcon applicationIcon(const std::string& iconName) {
    if (iconName.empty()) return {};
    // An icon name that starts with "/" is the path of an image file; anything else is looked up
    // in the icon theme.
    QIcon icon = iconName.front() == '/' ? QIcon(sanitizedQt(iconName)) : QIcon::fromTheme(sanitizedQt(iconName));
    if (icon.isNull()) return {};
    // Keeps just a 16 by 16 rendering, so a large image file doesn't set the size of the menu row.
    return QIcon(icon.pixmap(16, 16));
}

void fillOpenWith(QMenu* submenu, const fs::path& file, const ItemContextMenuActions& actions) {
    std::vector<OpenWith::Application> applications =
        actions.applications ? actions.applications(file) : OpenWith::applicationsFor(file, openWithLimit);
    // The desktop lookup is given the limit, but a list from the caller's hook can be of any
    // length: of 20 applications the first 15 stay, in their order.
    if (applications.size() > openWithLimit) applications.resize(openWithLimit);
    // A copy, because `actions` is a reference to the builder's parameter, which no longer exists
    // when the user picks an application.
    auto open = actions.openWith;
    for (const OpenWith::Application& application : applications) {
        QAction* action =
            submenu->addAction(applicationIcon(application.iconName), sanitizedQt(application.displayName));
        // The action's data is a cleaned text form of the identifier. The handler below captures
        // the identifier itself and starts the application with that.
        action->setData(sanitizedQt(application.identifier));
        QObject::connect(action, &QAction::triggered, submenu, [open, file, identifier = application.identifier] {
            // The desktop reports what the application does with the file; a start failure is only logged.
            try {
                // Exceptions stop inside this handler, as Qt doesn't support throwing one out of a
                // slot through its event loop.
                if (open)
                    open(file, identifier);
                else
                    OpenWith::open(file, identifier);
            } catch (const std::exception& error) {
                Log("commands").error("Open With failed: %@", {LogArg::privateValue(error.what())});
            }
        });
    }
}

}  // namespace

// The menu belongs to `parent`; with a null parent the caller has to delete it. Its actions use
// the menu or a submenu as the connection's context, so the handlers go away with it.
QMenu* makeItemContextMenu(const std::vector<FileItem>& items, bool providerIsLocal, const AppSettings& settings,
                           ItemContextMenuActions actions, QWidget* parent) {
    makeContextMenusAccessible();
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    for (const ItemContextMenuEntry& entry : itemContextMenuEntries(items, providerIsLocal, settings)) {
        using Kind = ItemContextMenuEntry::Kind;
        switch (entry.kind) {
            case Kind::separator: menu->addSeparator(); break;
            case Kind::command: {
                QString title = sanitizedQt(entry.title);
                if (entry.keyEquivalent) {
                    const QKeySequence sequence = keySequence(*entry.keyEquivalent);
                    // Qt menus set the text after a tab in the shortcut column, as in "Copy" + tab
                    // + "F5". The key is display text only: the action gets no shortcut of its own
                    // that could compete with the one handled elsewhere.
                    if (!sequence.isEmpty()) title += QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
                }
                QAction* action = menu->addAction(systemSymbolImage(entry.symbolName), title);
                // The command's raw value travels with the action, so an action can be identified
                // without its translated title.
                action->setData(QString::fromUtf8(rawValue(*entry.command).data(),
                                                  static_cast<qsizetype>(rawValue(*entry.command).size())));
                if (!entry.toolTip.empty()) action->setToolTip(sanitizedQt(entry.toolTip));
                // Asked once, while the menu is built; the state is not updated while the menu is
                // open. Without the hook the action stays enabled.
                if (actions.isEnabled) action->setEnabled(actions.isEnabled(*entry.command));
                const CommandID command = *entry.command;
                QObject::connect(action, &QAction::triggered, menu, [perform = actions.perform, command] {
                    if (perform) perform(command);
                });
                break;
            }
            case Kind::showPackageContents: {
                // Without a hook there is nothing this entry could do, so it is left out instead
                // of shown dead; the basket entry below does the same.
                if (!actions.showPackageContents) break;
                QAction* action = menu->addAction(systemSymbolImage(entry.symbolName), sanitizedQt(entry.title));
                QObject::connect(action, &QAction::triggered, menu, actions.showPackageContents);
                break;
            }
            case Kind::openWith: {
                QMenu* submenu = menu->addMenu(sanitizedQt(entry.title));
                // Applications are looked up for the first item and opened with that one alone. An
                // entry of this kind therefore needs at least one item, since front() on an empty
                // list is undefined.
                fillOpenWith(submenu, items.front().url, actions);
                break;
            }
            case Kind::addToBasket: {
                if (!actions.addToBasket) break;
                // The paths are copied now, so the action adds the files the menu was opened for,
                // even if the selection has changed since.
                std::vector<fs::path> urls;
                for (const FileItem& item : items) urls.push_back(item.url);
                QAction* action = menu->addAction(systemSymbolImage(entry.symbolName), sanitizedQt(entry.title));
                QObject::connect(action, &QAction::triggered, menu,
                                 [add = actions.addToBasket, urls = std::move(urls)] { add(urls); });
                break;
            }
            case Kind::share: {
                // Linux has no share picker: what the desktop offers is its mail client.
                const std::optional<MailComposer::MailClient> client =
                    actions.mailClient ? actions.mailClient() : MailComposer::defaultClient();
                // With no mail client the whole submenu is left out. The client is used for this
                // check alone; it is not passed on to the sending call.
                if (!client) break;
                std::vector<fs::path> urls;
                for (const FileItem& item : items) urls.push_back(item.url);
                QMenu* submenu = menu->addMenu(systemSymbolImage(entry.symbolName), sanitizedQt(entry.title));
                QAction* action = submenu->addAction(sanitizedQt(localized("Send by Email\u2026")));
                QObject::connect(
                    action, &QAction::triggered, submenu, [send = actions.sendByEmail, urls = std::move(urls)] {
                        // The mail client shows what it makes of the files; a start failure is
                        // only logged, as for Open With. Files the client cannot be given whole
                        // are refused with the reason.
                        try {
                            if (send)
                                send(urls);
                            else
                                MailComposer::send(urls);
                        } catch (const DuvaneError& error) {
                            // Just this kind opens an alert, with the payload as its explanation;
                            // other kinds go to the log, where the text is marked private because
                            // it may contain file names.
                            if (error.kind() == DuvaneError::Kind::unsupported)
                                showAlert(localized("The files could not be sent by email."), error.payload());
                            else
                                Log("commands").error("Send by Email failed: %@", {LogArg::privateValue(error.what())});
                        } catch (const std::exception& error) {
                            // Catches what is not a DuvaneError, so that nothing thrown while
                            // sending leaves the slot.
                            Log("commands").error("Send by Email failed: %@", {LogArg::privateValue(error.what())});
                        }
                    });
                break;
            }
        }
    }
    return menu;
}

}  // namespace skerro
