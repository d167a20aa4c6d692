/*
 * Builds the right-click menu as a flat list of plain entries, from top to bottom in the order
 * they are shown. Entries for commands take their title, symbol and shortcut from the command
 * table and the settings, while the menu's own entries carry a fixed title and symbol. Which of
 * them appear depends on the number and kind of the items and on whether the panel is local.
 * Commands that are always listed are added even for an empty selection.
 */
#include "commands/ItemContextMenu.h"

#include "archives/ArchiveService.h"
#include "core/PathRoutines.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

using C = CommandID;
using Entry = ItemContextMenuEntry;

Entry commandEntry(CommandID command, const AppSettings& settings) {
    Entry entry;
    entry.kind = Entry::Kind::command;
    entry.command = command;
    entry.title = title(command);
    entry.symbolName = std::string(symbolName(command));
    const std::vector<KeyShortcut> shortcuts = settings.shortcuts(command);
    // Only the first shortcut is considered: if a menu cannot show it, its text becomes the tool
    // tip, even when a later shortcut could be shown.
    if (!shortcuts.empty()) {
        if (shortcuts.front().keyEquivalent())
            entry.keyEquivalent = shortcuts.front();
        else
            entry.toolTip = shortcuts.front().menuText();
    }
    return entry;
}

Entry ownEntry(Entry::Kind kind, const char* title, const char* symbol = "") {
    Entry entry;
    entry.kind = kind;
    entry.title = localized(title);
    entry.symbolName = symbol;
    return entry;
}

Entry separator() {
    Entry entry;
    entry.kind = Entry::Kind::separator;
    return entry;
}

}  // namespace

std::string pathExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    // The last dot decides: "a.tar.gz" gives "gz", while ".profile" and "name." give nothing.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::vector<ItemContextMenuEntry> itemContextMenuEntries(const std::vector<FileItem>& items, bool providerIsLocal,
                                                         const AppSettings& settings) {
    std::vector<Entry> menu;
    auto add = [&](CommandID command) { menu.push_back(commandEntry(command, settings)); };
    const bool one = items.size() == 1;
    // Stays null for none or several items, which drops each entry below that needs exactly one.
    const FileItem* item = one ? &items.front() : nullptr;
    const bool isApp = item != nullptr && isApplicationBundleName(item->name);

    add(C::openItem);
    if (providerIsLocal && item && item->isDirectory && !item->isParentLink && (item->isPackage || isApp))
        menu.push_back(
            ownEntry(Entry::Kind::showPackageContents, translatable("Show Package Contents"), "shippingbox"));
    // Offered for a file or for a package folder that is not an application. An application folder
    // gets Show Package Contents above but not this entry.
    if (providerIsLocal && item && (!item->isDirectory || (item->isPackage && !isApp && !item->isParentLink)))
        menu.push_back(ownEntry(Entry::Kind::openWith, translatable("Open With")));
    add(C::view);
    add(C::edit);
    if (providerIsLocal && item && !item->isParentLink) {
        // Matches hexDecision: an application folder opens its main executable, a plain file opens
        // itself, and other folders and packages get no entry.
        if (item->isDirectory && isApp) {
            add(C::hexEditor);
            // Replaces the title of the entry just added, so it must directly follow the add.
            menu.back().title = localized("Hex Editor \u2013 Main Executable");
        } else if (!item->isDirectory && !item->isPackage) {
            add(C::hexEditor);
        }
    }
    add(C::quickLook);
    menu.push_back(separator());
    for (CommandID command : {C::copy, C::duplicate, C::move, C::renameInPlace, C::delete_}) add(command);
    if (providerIsLocal && !items.empty())
        menu.push_back(ownEntry(Entry::Kind::addToBasket, translatable("Add to Skerro Basket"), "basket"));
    menu.push_back(separator());
    for (CommandID command : {C::copyToClipboard, C::cutToClipboard, C::pasteFromClipboard, C::copyFullPaths})
        add(command);
    menu.push_back(separator());
    add(C::pack);
    // One archive among the items is enough to offer both commands for the whole selection.
    const bool anyArchive = std::any_of(items.begin(), items.end(), [](const FileItem& each) {
        return ArchiveService::archiveKind(each.url).has_value();
    });
    if (anyArchive) {
        add(C::unpack);
        add(C::testArchive);
    }
    add(C::createChecksums);
    const bool anyChecksumFile = std::any_of(items.begin(), items.end(), [](const FileItem& each) {
        // The extension is compared in lower case, so "SUMS.SHA256" counts too.
        return (!each.isDirectory || each.isPackage) && lowercased(pathExtension(each.name)) == "sha256";
    });
    if (anyChecksumFile) add(C::verifyChecksums);
    add(C::multiRename);
    menu.push_back(separator());
    for (CommandID command : {C::showInFinder, C::openTerminal, C::properties}) add(command);
    if (providerIsLocal && !items.empty())
        menu.push_back(ownEntry(Entry::Kind::share, translatable("Share"), "square.and.arrow.up"));
    return menu;
}

}  // namespace skerro
