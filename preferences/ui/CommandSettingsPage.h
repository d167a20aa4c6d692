#pragma once

#include <vector>

#include "platform/Uuid.h"
#include "preferences/ui/SettingsList.h"
#include "preferences/ui/SettingsPage.h"

class QCheckBox;
class QLineEdit;

namespace skerro {

// The Commands page: the Start menu's user commands, edited in place (title, command line, run in a
// terminal), added, removed from the end, or deleted with the Delete key.
class CommandSettingsPage : public SettingsPage {
public:
    explicit CommandSettingsPage(AppSettings& settings, QWidget* parent = nullptr);

    void refresh() override;

    struct Row {
        Uuid id;
        QLineEdit* title = nullptr;
        QLineEdit* command = nullptr;
        QCheckBox* terminal = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    void addCommand();
    void removeLast();

private:
    // Tests reach the widgets through tests/preferences/ui/CommandSettingsPageTestAccess.h.
    friend struct CommandSettingsPageTestAccess;
    void rebuild();

    SettingsList* list_ = nullptr;
    std::vector<Row> rows_;
};

}  // namespace skerro
