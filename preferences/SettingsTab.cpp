/*
 * Turns a settings page into its raw text, label and symbol name, and a raw text back into its
 * page. Forward lookups index one constant table by the enum's numeric value; the reverse lookup
 * walks the same table, so both directions agree. The order shown in the window is a separate
 * list, so a new page has to be entered in the enum, the table and that list.
 */
#include "preferences/SettingsTab.h"

#include "platform/Translatable.h"

namespace skerro {

namespace {

struct TabRow {
    SettingsTab tab;
    std::string_view rawValue;
    std::string_view label;
    std::string_view symbol;
};

// Declaration order.
constexpr TabRow tabRows[] = {
    {SettingsTab::general, "general", translatable("General"), "gearshape"},
    {SettingsTab::colors, "colors", translatable("Colors"), "paintpalette"},
    {SettingsTab::layout, "layout", translatable("Layout"), "rectangle.split.2x1"},
    {SettingsTab::operations, "operations", translatable("Operations"), "doc.on.doc"},
    {SettingsTab::keyboard, "keyboard", translatable("Keyboard"), "keyboard"},
    {SettingsTab::commands, "commands", translatable("Commands"), "terminal"},
    {SettingsTab::favorites, "favorites", translatable("Favorites"), "star"},
    {SettingsTab::legalPrivacy, "legalPrivacy", translatable("Legal & Privacy"), "hand.raised"},
    {SettingsTab::softwareUpdate, "softwareUpdate", translatable("Software Update"), "arrow.down.circle"},
};

// Indexes without a search, so tabRows must keep the enum's declaration order: softwareUpdate is 8
// and reads the ninth row.
const TabRow& row(SettingsTab tab) { return tabRows[static_cast<std::size_t>(tab)]; }

}  // namespace

std::string_view rawValue(SettingsTab tab) { return row(tab).rawValue; }

std::optional<SettingsTab> settingsTabFromRawValue(std::string_view text) {
    for (const TabRow& candidate : tabRows)
        if (candidate.rawValue == text) return candidate.tab;
    return std::nullopt;
}

const std::array<SettingsTab, 9>& shownSettingsTabs() {
    // Static storage keeps the returned reference valid after the call.
    static constexpr std::array<SettingsTab, 9> shown = {
        SettingsTab::general,    SettingsTab::colors,         SettingsTab::layout,
        SettingsTab::operations, SettingsTab::keyboard,       SettingsTab::commands,
        SettingsTab::favorites,  SettingsTab::softwareUpdate, SettingsTab::legalPrivacy,
    };
    return shown;
}

std::string_view settingsTabLabel(SettingsTab tab) { return row(tab).label; }
std::string_view settingsTabSymbol(SettingsTab tab) { return row(tab).symbol; }

}  // namespace skerro
