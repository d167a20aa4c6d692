#pragma once

#include <vector>

#include "platform/Uuid.h"
#include "preferences/ui/SettingsList.h"
#include "preferences/ui/SettingsPage.h"

class QLabel;
class QLineEdit;

namespace skerro {

// The Favorites page: the favourite folders, renamed and re-pointed in place, reordered by dragging,
// added through the folder chooser, removed from the end or deleted with the Delete key.
class FavoriteSettingsPage : public SettingsPage {
public:
    explicit FavoriteSettingsPage(AppSettings& settings, QWidget* parent = nullptr);

    void refresh() override;

    struct Row {
        Uuid id;
        QLineEdit* name = nullptr;
        QLabel* network = nullptr;  // only for a favourite on a server
        QLineEdit* path = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    void addFolder();
    void removeLast();

private:
    // Tests reach the widgets through tests/preferences/ui/FavoriteSettingsPageTestAccess.h.
    friend struct FavoriteSettingsPageTestAccess;
    void rebuild();

    SettingsList* list_ = nullptr;
    std::vector<Row> rows_;
};

}  // namespace skerro
