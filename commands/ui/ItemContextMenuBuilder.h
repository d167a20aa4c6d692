#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/ItemContextMenu.h"
#include "core/FileItem.h"
#include "platform/MailComposer.h"
#include "platform/OpenWith.h"

class QMenu;
class QWidget;

namespace skerro {

class AppSettings;

// What the item context menu's entries do; the main window fills them in.
struct ItemContextMenuActions {
    // Runs a command entry, as its key would.
    std::function<void(CommandID)> perform;
    // Whether a command entry is enabled; none: all are.
    std::function<bool(CommandID)> isEnabled;
    // Enters the one package or ".app" folder in its panel; none: the entry is left out.
    std::function<void()> showPackageContents;
    // Puts the paths into the basket; none: "Add to Skerro Basket" is left out.
    std::function<void(const std::vector<std::filesystem::path>&)> addToBasket;
    // The applications for a file (at most 15) and opening the file with one; none: GIO's.
    std::function<std::vector<OpenWith::Application>(const std::filesystem::path&)> applications;
    std::function<void(const std::filesystem::path&, const std::string& identifier)> openWith;
    // The desktop's mail client (none: the "Share" submenu is left out) and handing it the files;
    // none: GIO's default handler of "mailto:" links and MailComposer::send.
    std::function<std::optional<MailComposer::MailClient>()> mailClient;
    std::function<void(const std::vector<std::filesystem::path>&)> sendByEmail;
};

// The menu for the items of a panel, built from itemContextMenuEntries: command entries with their
// symbol, the key shown beside the title (or the shortcut's text as tool tip) and the command's raw
// value as data; the menu's own entries run the actions. The caller pops it up and owns it.
QMenu* makeItemContextMenu(const std::vector<FileItem>& items, bool providerIsLocal, const AppSettings& settings,
                           ItemContextMenuActions actions, QWidget* parent = nullptr);

}  // namespace skerro
