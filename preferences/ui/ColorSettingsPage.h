#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Uuid.h"
#include "preferences/ui/SettingsPage.h"

class QComboBox;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace skerro {

class ThemePreview;
struct ColorTheme;

// The Colors page: the theme choice, a colour well per theme colour, the file-type colour rules, the
// file lists' font and size, and the live preview beside them. Every edit replaces the stored theme.
class ColorSettingsPage : public SettingsPage {
public:
    explicit ColorSettingsPage(AppSettings& settings, QWidget* parent = nullptr);

    void refresh() override;

    // What the colour well of a theme field ("background", "cursorText" ...) shows.
    QPushButton* well(const std::string& field) const;
    // The rule rows' mask fields, wells and remove buttons, in list order.
    struct RuleRow {
        Uuid id;
        QWidget* widget = nullptr;
        class QLineEdit* mask = nullptr;
        QPushButton* well = nullptr;
        QPushButton* remove = nullptr;
    };
    const std::vector<RuleRow>& ruleRows() const { return ruleRows_; }

private:
    // Tests reach the widgets through tests/preferences/ui/ColorSettingsPageTestAccess.h.
    friend struct ColorSettingsPageTestAccess;
    struct Well {
        std::string ColorTheme::*field;
        QPushButton* button;
    };
    struct Toggle {
        bool ColorTheme::*field;
        QCheckBox* box;
    };
    void editTheme(const std::function<void(ColorTheme&)>& change);
    void rebuildRules();

    QComboBox* themePicker_ = nullptr;
    QComboBox* fontPicker_ = nullptr;
    QSlider* fontSize_ = nullptr;
    QLabel* fontSizeLabel_ = nullptr;
    ThemePreview* preview_ = nullptr;
    QVBoxLayout* rulesLayout_ = nullptr;
    std::vector<Well> wells_;
    std::vector<Toggle> toggles_;
    std::vector<RuleRow> ruleRows_;
};

// The display name of a theme: "Light" for "Hell" and so on, localized; other names as they are.
std::string themeDisplayName(const std::string& name);

// Opens the colour chooser (opaque colours only) on a colour text; the chosen colour as "#RRGGBB", or
// nothing when cancelled.
std::optional<std::string> chooseThemeColor(const std::string& current, const std::string& title);

}  // namespace skerro
