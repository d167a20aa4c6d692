#pragma once

#include "preferences/ui/ColorSettingsPage.h"

namespace skerro {

// The widgets of a ColorSettingsPage that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct ColorSettingsPageTestAccess {
    static QComboBox* themePicker(const ColorSettingsPage& page) { return page.themePicker_; }
    static QComboBox* fontPicker(const ColorSettingsPage& page) { return page.fontPicker_; }
    static QSlider* fontSizeSlider(const ColorSettingsPage& page) { return page.fontSize_; }
    static QLabel* fontSizeLabel(const ColorSettingsPage& page) { return page.fontSizeLabel_; }
    static ThemePreview* preview(const ColorSettingsPage& page) { return page.preview_; }
};

}  // namespace skerro
