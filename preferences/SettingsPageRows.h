#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "settings/AppSettings.h"

namespace skerro {

// The form pages of the settings window as tables of rows: each row names its section, its control,
// its English label (the localization key) and the setting it edits. The window walks a table to
// build a page and to refresh it; nothing about a setting is written twice.
namespace SettingsPageRows {

enum class Control {
    toggle,     // a check box bound to a Boolean setting
    textField,  // saves at every keystroke
    picker,     // a pop-up of `choices`, stored as their values
    stepper,    // a spin box between minimum and maximum; the label is a format of the value
    help,       // a caption in the secondary colour
    note,       // a help text in the normal size
    button,     // runs the page's action named by the label
    editorPath  // the external editor's path field and its "Choose…" button, enabled by useExternalEditor
};

struct Choice {
    std::string_view label;
    std::string_view value;  // the stored text (a raw value, or a language code)
};

struct Row {
    std::string_view section;
    Control control = Control::toggle;
    std::string_view label;
    std::optional<AppSettings::Setting> setting;
    std::vector<Choice> choices;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
};

const std::vector<Row>& general();
// The form on the left of the Layout page; the button-bar editor beside it is a list of its own.
const std::vector<Row>& layout();
const std::vector<Row>& operations();

// The sections of a table in their order, each once.
std::vector<std::string_view> sections(const std::vector<Row>& rows);

}  // namespace SettingsPageRows

}  // namespace skerro
