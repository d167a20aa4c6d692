/*
 * Decides the colours of the preview's fixed sample rows from a theme, without drawing anything.
 * rowStyle combines a text colour and a background, each chosen by its own precedence. Nothing is
 * cached between calls, so an edited theme takes effect the next time a row is styled.
 */
#include "preferences/ThemePreviewModel.h"

#include "core/WildcardMask.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro::ThemePreviewModel {

std::string SampleRow::shownName() const {
    if (name.starts_with(".")) return std::string(name);
    return localized(std::string(name));
}

std::string SampleRow::fullName() const {
    if (extension.empty()) return shownName();
    return shownName() + "." + std::string(extension);
}

const std::array<SampleRow, 6>& sampleRows() {
    static constexpr std::array<SampleRow, 6> rows = {{
        {"..", "", "<DIR>", 0},
        {translatable("Documents"), "", "<DIR>", 1},
        {translatable("Report"), "pdf", "48.213", 2},
        {translatable("Holiday"), "jpg", "2.104.112", 3},
        {translatable("Project"), "zip", "912.004", 4},
        {".profile", "", "1.204", 5},
    }};
    return rows;
}

namespace {

std::string textColor(const ColorTheme& theme, const SampleRow& row) {
    if (row.index == 3 || row.index == 4) return theme.markedText;
    // With the cursor drawn as a frame, row 2 goes on to the file-colour rules like an ordinary
    // file.
    if (row.index == cursorIndex && !theme.cursorAsFrame) return theme.cursorText;
    if (!row.isFolder()) {
        // Masks see the localized name: "*.pdf" matches in any language, but a mask on "Report"
        // depends on the translation.
        const std::string fullName = row.fullName();
        // Compiled anew at every draw: the rules change while the user types a mask.
        for (const FileColorRule& rule : theme.fileColors)
            if (WildcardMask(rule.mask).matches(fullName)) return rule.color;
    }
    if (row.name.starts_with(".")) return theme.hiddenText;
    return theme.text;
}

std::string backgroundColor(const ColorTheme& theme, const SampleRow& row) {
    if (row.index == cursorIndex) return theme.cursorAsFrame ? theme.background : theme.cursorBackground;
    // Rows 1, 3 and 5 take the second background when rows alternate; the cursor row has already
    // returned.
    return row.index % 2 == 1 && theme.alternatingRows ? theme.background2 : theme.background;
}

}  // namespace

RowStyle rowStyle(const ColorTheme& theme, const SampleRow& row) {
    return {textColor(theme, row), backgroundColor(theme, row), row.index == cursorIndex && theme.cursorAsFrame};
}

}  // namespace skerro::ThemePreviewModel
