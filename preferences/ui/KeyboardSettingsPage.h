#pragma once

#include <vector>

#include "preferences/ui/SettingsPage.h"
#include "settings/CommandID.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace skerro {

// The Keyboard page: one row per command with its shortcuts as text, stored when the user presses
// Return in the row (the one place of the window that does not save at each keystroke), a filter by
// title, the button that restores every default shortcut and the line of conflicting shortcuts.
class KeyboardSettingsPage : public SettingsPage {
public:
    explicit KeyboardSettingsPage(AppSettings& settings, QWidget* parent = nullptr);

    void refresh() override;

    // For tests: a command's row field, the filter, the restore button, the conflict line.
    QLineEdit* field(CommandID command) const;
    // Whether the command's row is shown under the current filter.
    bool isListed(CommandID command) const;
    bool isInvalid(CommandID command) const;

private:
    // Tests reach the widgets through tests/preferences/ui/KeyboardSettingsPageTestAccess.h.
    friend struct KeyboardSettingsPageTestAccess;
    struct Row {
        CommandID command;
        QWidget* widget = nullptr;
        QLineEdit* field = nullptr;
        bool invalid = false;
    };
    void commit(Row& row);
    void load(Row& row);
    void showInvalid(Row& row, bool invalid);
    void applyFilter();

    QLineEdit* filter_ = nullptr;
    QPushButton* restore_ = nullptr;
    QLabel* conflicts_ = nullptr;
    std::vector<Row> rows_;
    Row* committing_ = nullptr;
};

}  // namespace skerro
