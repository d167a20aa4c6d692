/*
 * Asks the user for a mask, a path or a name and applies the answer to a panel or the settings; a
 * separate helper fills the clipboard. The three prompting functions share one path: run
 * TextFieldAlert, stop with nothing changed if it returns no value, then act. Nothing is stored
 * here, so the panel's current tab, the mask memory and the settings are read afresh on each call.
 */
#include "shell/ui/SelectionDialogs.h"

#include <QClipboard>
#include <QGuiApplication>

#include "commands/ui/TextFieldAlert.h"
#include "panels/PanelController.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "shell/FavoriteAddition.h"
#include "shell/GoToFolder.h"
#include "shell/GroupMaskMemory.h"

namespace skerro {

void SelectionDialogs::markGroup(PanelController& panel, bool select, UserDefaults& defaults) {
    const std::optional<std::string> mask =
        TextFieldAlert::run(localized(select ? "Select files" : translatable("Deselect files")),
                            localized("Mask, e.g. *.jpg;*.png | *.tmp"), GroupMaskMemory::lastMask(defaults));
    if (!mask) return;
    // Stored before marking, so the mask is remembered even if it matches nothing in this panel.
    GroupMaskMemory::remember(defaults, *mask);
    panel.markGroup(*mask, select);
}

void SelectionDialogs::goToFolder(PanelController& panel) {
    const std::optional<std::string> text =
        TextFieldAlert::run(localized("Go to Folder…"), "", GoToFolder::initialText(panel.tabs().current()));
    if (!text) return;
    const GoToFolder target = GoToFolder::resolve(*text, panel.tabs().current());
    switch (target.kind) {
        // A folder has no entry to put the cursor on, hence nullopt; the file case passes the name
        // to select.
        case GoToFolder::Kind::folder: panel.navigate(target.folder, target.provider, std::nullopt, true); break;
        case GoToFolder::Kind::file: panel.navigate(target.folder, target.provider, target.selecting, true); break;
        case GoToFolder::Kind::missing:
            showAlert(localized("The folder cannot be opened."),
                      localizedFormat("Item not found: %@", {sanitizedUTF8(target.expanded)}), AlertStyle::warning);
            break;
    }
}

void SelectionDialogs::addCurrentFolderToFavorites(PanelController& panel, AppSettings& settings,
                                                   const std::vector<ServerConnectionProfile>& savedConnections) {
    const FavoriteAddition addition =
        FavoriteAddition::check(panel.tabs().current(), settings.favorites(), savedConnections);
    // Checked before the prompt, so a folder that is refused never asks for a name.
    if (addition.outcome != FavoriteAddition::Outcome::askForName) {
        showAlert(FavoriteAddition::message(addition.outcome), "", AlertStyle::informational);
        return;
    }
    const std::optional<std::string> name =
        TextFieldAlert::run(localized("Add to Favorites"), addition.informativeText, addition.initialName);
    if (!name) return;
    const std::optional<Favorite> favorite = addition.favorite(*name);
    if (!favorite) return;
    // The setter takes the whole list, so the new entry goes onto a copy, which is read after the
    // prompt has closed.
    std::vector<Favorite> favorites = settings.favorites();
    favorites.push_back(*favorite);
    settings.setFavorites(std::move(favorites));  // saves every setting and tells the observers
}

void SelectionDialogs::copyLinesToPasteboard(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // The separator precedes each line but the first, so "a" and "b" give "a\nb" with no line
        // feed at the end.
        if (n > 0) text += '\n';
        text += lines[n];
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(sanitizedUTF8(text)));
}

}  // namespace skerro
