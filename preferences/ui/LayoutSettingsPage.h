#pragma once

#include <set>

#include "preferences/ui/SettingsList.h"
#include "preferences/ui/SettingsPage.h"
#include "settings/CommandID.h"

class QComboBox;
class QPushButton;

namespace skerro {

class SettingsFormPage;

// The Layout page: which bars and panes the main window shows, how file lists write dates and sizes
// (a table of rows), and the editor of the button bar's entries beside them.
class LayoutSettingsPage : public SettingsPage {
public:
    explicit LayoutSettingsPage(AppSettings& settings, QWidget* parent = nullptr);

    void refresh() override;

    // The row's remove button.
    QPushButton* removeButton(int row) const;
    // Adds the chosen command, a separator, removes the entry at a position, moves, restores.
    void add();
    void addSeparator();
    void remove(std::size_t position);
    void move(const std::set<std::size_t>& sources, std::size_t destination);
    void restoreDefaults();

private:
    // Tests reach the widgets through tests/preferences/ui/LayoutSettingsPageTestAccess.h.
    friend struct LayoutSettingsPageTestAccess;
    SettingsFormPage* form_ = nullptr;
    SettingsList* list_ = nullptr;
    QComboBox* picker_ = nullptr;
    std::vector<std::string> shown_;
};

}  // namespace skerro
