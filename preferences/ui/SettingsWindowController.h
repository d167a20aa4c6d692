#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "preferences/SettingsTab.h"
#include "settings/ui/ToolWindowController.h"

class QTabWidget;

namespace skerro {

class AppSettings;

// The page the settings window shows, shared by the window and everyone who opens it; in memory
// only (each launch starts at General). Main thread only.
class SettingsNavigation {
public:
    static SettingsNavigation& shared();

    SettingsTab tab() const { return tab_; }
    // Tells the observers when the page changes.
    void setTab(SettingsTab tab);
    void observe(std::function<void(SettingsTab)> observer) { observers_.push_back(std::move(observer)); }

private:
    SettingsTab tab_ = SettingsTab::general;
    std::vector<std::function<void(SettingsTab)>> observers_;
};

// The one settings window: a tab view of the nine pages over the settings object. Made at the first
// showSettings and kept for the rest of the run; closing only hides it.
class SettingsWindowController : public ToolWindowController {
public:
    explicit SettingsWindowController(AppSettings& settings);

    // The window's controller once it exists; null before the first showSettings.
    static SettingsWindowController* existing();

    // What "Open Skerro Recovery Center" runs; the application installs it at launch (the Recovery
    // Center lives in a folder above this one).
    static void setRecoveryCenterOpener(std::function<void()> opener);
    static void openRecoveryCenter();

    QWidget* page(SettingsTab tab) const;
    void applyTheme() override;

private:
    // Tests reach the widgets through tests/preferences/ui/SettingsWindowControllerTestAccess.h.
    friend struct SettingsWindowControllerTestAccess;
    friend void showSettings(std::optional<SettingsTab> tab);
    QTabWidget* tabs_ = nullptr;
    std::vector<std::pair<SettingsTab, QWidget*>> pages_;
};

// Opens the settings window, at `tab` when given (otherwise at the page last shown), brings it to the
// front and applies the current theme to it.
void showSettings(std::optional<SettingsTab> tab = std::nullopt);

}  // namespace skerro
