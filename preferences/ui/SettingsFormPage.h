#pragma once

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "preferences/SettingsPageRows.h"
#include "preferences/ui/SettingsPage.h"

class QLabel;

namespace skerro {

// A grouped form built from a table of rows (SettingsPageRows): one group box per section, each
// row's control bound to its setting. Controls are named after their setting (the object name), help
// texts and buttons after their English label, so tests and refreshes find them.
class SettingsFormPage : public SettingsPage {
public:
    // `actions` are run by the buttons, by English label; "Choose…" of the editor row as well.
    using Actions = std::map<std::string_view, std::function<void()>>;
    SettingsFormPage(AppSettings& settings, const std::vector<SettingsPageRows::Row>& rows, Actions actions,
                     QWidget* parent = nullptr);

    void refresh() override;

private:
    struct Binding {
        const SettingsPageRows::Row* row = nullptr;
        QWidget* control = nullptr;
        QLabel* stepperLabel = nullptr;   // a stepper's label shows its value
        QWidget* chooseButton = nullptr;  // the editor row's "Choose…"
    };
    QWidget* makeControl(const SettingsPageRows::Row& row, Binding& binding);

    std::vector<Binding> bindings_;
    Actions actions_;
};

// The Operations page's "Choose…": a file dialog starting in /usr/bin that takes an executable or a
// ".desktop" file; the chosen path becomes the external editor. Cancelling changes nothing.
void chooseEditorApplication(AppSettings& settings);

}  // namespace skerro
