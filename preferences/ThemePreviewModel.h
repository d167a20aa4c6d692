#pragma once

#include <array>
#include <string>
#include <string_view>

#include "settings/ColorTheme.h"

namespace skerro {

// The sample file panel beside the colour editor: six fixed rows and how each is drawn with a theme.
// The colours are the theme's colour texts; the view resolves them (an unreadable one shows the label
// colour).
namespace ThemePreviewModel {

struct SampleRow {
    std::string_view name;
    std::string_view extension;  // empty for none
    std::string_view sizeText;   // shown as it stands; "<DIR>" marks a folder
    int index = 0;

    bool isFolder() const { return sizeText == "<DIR>"; }
    // The name in the interface's language (the parent entry and dot files as they are).
    std::string shownName() const;
    // The shown name, a dot and the extension; the name alone without an extension.
    std::string fullName() const;
};

inline constexpr std::string_view pathBarText = "/home/ostrel/*.*";
inline constexpr int cursorIndex = 2;

const std::array<SampleRow, 6>& sampleRows();

struct RowStyle {
    std::string textColor;
    std::string backgroundColor;
    bool framed = false;  // a 1-point outline in the theme's cursorBackground over the whole row
};

// The row's colours by the preview's precedence: marked rows, then the cursor row (filled cursor),
// then the first file-colour rule matching a file's full name, then hidden names, then the plain text.
RowStyle rowStyle(const ColorTheme& theme, const SampleRow& row);

}  // namespace ThemePreviewModel

}  // namespace skerro
