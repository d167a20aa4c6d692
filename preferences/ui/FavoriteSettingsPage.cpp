/*
 * Shows the favourite folders as rows with a name and a path field, and stores every edit, move,
 * addition and removal at once. Each operation works on a copy of the stored list and hands the
 * whole copy back to AppSettings. refresh() then compares the stored favourites with rows_, has
 * rebuild() recreate the rows if their order, number or kind has changed, and fills in the texts.
 * Because rows and favourites share one order, the positions reported by the list can be used on
 * the stored list directly.
 */
#include "preferences/ui/FavoriteSettingsPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "preferences/FavoriteFolder.h"
#include "preferences/ListEdits.h"
#include "settings/AppSettings.h"
#include "settings/FavoriteName.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"

namespace skerro {

namespace {

// Applies the change to the favourite with this id in a copy and stores the copy. The id stays
// valid when a drag has changed the positions; with an unknown id the list is stored as it was.
template <typename Change>
void editFavorite(AppSettings& settings, const Uuid& id, Change change) {
    std::vector<Favorite> favorites = settings.favorites();
    for (Favorite& favorite : favorites)
        if (favorite.id == id) change(favorite);
    settings.setFavorites(std::move(favorites));
}

}  // namespace

FavoriteSettingsPage::FavoriteSettingsPage(AppSettings& settings, QWidget* parent) : SettingsPage(settings, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    list_ = new SettingsList;
    list_->setAccessibleName(qt(localized("Favorites")));
    list_->allowMoves();
    // The list only reports the drag; the stored order is what changes. The ids then no longer
    // line up with rows_, so refresh() rebuilds the rows in the new order.
    list_->onMove = [this](const std::set<std::size_t>& sources, std::size_t destination) {
        std::vector<Favorite> favorites = this->settings().favorites();
        if (ListEdits::move(favorites, sources, destination)) this->settings().setFavorites(std::move(favorites));
    };
    list_->onDelete = [this](const std::set<std::size_t>& positions) {
        std::vector<Favorite> favorites = this->settings().favorites();
        if (ListEdits::removeAll(favorites, positions)) this->settings().setFavorites(std::move(favorites));
    };
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(makeButton(localized("Add Folder\u2026"), std::nullopt, [this] { addFolder(); }));
    buttons->addWidget(makeButton(localized("Remove Last"), std::nullopt, [this] { removeLast(); }));
    buttons->addStretch(1);
    layout->addLayout(buttons);
    startFollowingSettings();
}

// Cancelling the chooser leaves the favourites alone. So does a folder that favoriteForFolder
// cannot turn into a favourite, but then the user is told why.
void FavoriteSettingsPage::addFolder() {
    const auto folder = chooseFolder(localized("Add to Favorites"), std::nullopt);
    if (!folder) return;
    auto favorite = favoriteForFolder(*folder);
    if (!favorite) {
        showAlert(localized("This folder cannot be added to the favorites."),
                  localized("Its path contains characters that are not valid text."), AlertStyle::warning);
        return;
    }
    std::vector<Favorite> favorites = settings().favorites();
    favorites.push_back(std::move(*favorite));
    settings().setFavorites(std::move(favorites));
}

void FavoriteSettingsPage::removeLast() {
    std::vector<Favorite> favorites = settings().favorites();
    if (ListEdits::removeLast(favorites)) settings().setFavorites(std::move(favorites));
}

// Recreates the rows without their texts, which refresh() sets afterwards. rows_ points into
// widgets that clearing the list deletes, so the two are emptied together.
void FavoriteSettingsPage::rebuild() {
    list_->clear();
    rows_.clear();
    for (const Favorite& favorite : settings().favorites()) {
        Row row{favorite.id};
        auto* item = new QListWidgetItem(list_);
        auto* widget = new QWidget;
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(4, 2, 4, 2);
        row.name = new QLineEdit;
        row.name->setPlaceholderText(qt(localized("Name")));
        row.name->setAccessibleName(row.name->placeholderText());
        row.name->setFixedWidth(180);
        line->addWidget(row.name);
        // The label exists only for a favourite with a connection; for others row.network stays
        // null, and refresh() reads that null as "no connection".
        if (favorite.connectionID) {
            row.network = new QLabel;
            row.network->setPixmap(systemSymbolImage("network").pixmap(16, 16));
            line->addWidget(row.network);
        }
        row.path = new QLineEdit;
        row.path->setPlaceholderText(qt(localized("Path")));
        row.path->setAccessibleName(row.path->placeholderText());
        line->addWidget(row.path, 1);
        // The handlers keep their own copy of the id, as the favourite itself goes away when the
        // stored list is replaced.
        const Uuid id = favorite.id;
        AppSettings& store = settings();
        connect(row.name, &QLineEdit::textEdited, this, [&store, id](const QString& text) {
            editFavorite(store, id, [&](Favorite& each) { each.name = text.toStdString(); });
        });
        connect(row.path, &QLineEdit::textEdited, this, [&store, id](const QString& text) {
            editFavorite(store, id, [&](Favorite& each) { each.path = text.toStdString(); });
        });
        item->setSizeHint(widget->sizeHint());
        list_->setItemWidget(item, widget);
        rows_.push_back(row);
    }
}

void FavoriteSettingsPage::refresh() {
    const std::vector<Favorite>& favorites = settings().favorites();
    // Besides the ids, the presence of the network label is compared. A favourite that gains or
    // loses its connection under the same id therefore still gets a new row. Plain text edits pass
    // this test, so the field being typed in survives.
    bool same = rows_.size() == favorites.size();
    for (std::size_t i = 0; same && i < rows_.size(); ++i)
        same = rows_[i].id == favorites[i].id && (rows_[i].network != nullptr) == favorites[i].connectionID.has_value();
    if (!same) rebuild();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The field shows the name from shownFavoriteName, which need not be the stored one.
        // Showing it stores nothing, since only textEdited, the user's own typing, writes a name.
        setTextQuietly(rows_[i].name, shownFavoriteName(favorites[i]));
        setTextQuietly(rows_[i].path, favorites[i].path);
    }
}

}  // namespace skerro
