/*
 * Builds the settings window and keeps its visible tab in step with a shared navigation object. A
 * request from elsewhere goes through SettingsNavigation to the window's observer, which switches
 * the tab; a click on a tab travels the other way, from the tab widget back into the navigation.
 * showSettings is the entry point: it records the wanted tab, makes or reuses the single
 * controller, then colours and raises the window. Pages are built together in the constructor, so
 * switching tabs creates nothing.
 */
#include "preferences/ui/SettingsWindowController.h"

#include <algorithm>

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "engine/RecoveryCenterHook.h"
#include "platform/Localizer.h"
#include "platform/SystemKeyboardSettings.h"
#include "platform/Translatable.h"
#include "platform/ui/SystemSymbols.h"
#include "preferences/SettingsPageRows.h"
#include "preferences/ui/ColorSettingsPage.h"
#include "preferences/ui/CommandSettingsPage.h"
#include "preferences/ui/FavoriteSettingsPage.h"
#include "preferences/ui/KeyboardSettingsPage.h"
#include "preferences/ui/LayoutSettingsPage.h"
#include "preferences/ui/LegalPrivacyPage.h"
#include "preferences/ui/SettingsFormPage.h"
#include "preferences/ui/SettingsPage.h"
#include "preferences/ui/SoftwareUpdatePage.h"
#include "settings/AppSettings.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

// The holder is allocated once and never deleted, so the controller and its widgets are not torn
// down among the static destructors at exit, when the QApplication may already be gone.
std::shared_ptr<SettingsWindowController>& theController() {
    static auto* controller = new std::shared_ptr<SettingsWindowController>();
    return *controller;
}

// Pages are made without a parent; adding them to the tab widget gives them one, which then owns
// them. Pages and button actions keep a reference to the settings object, so it has to outlive
// them.
QWidget* makePage(SettingsTab tab, AppSettings& settings) {
    switch (tab) {
        case SettingsTab::general:
            return new SettingsFormPage(
                settings, SettingsPageRows::general(),
                {{translatable("Open Keyboard Settings"), [] { SystemKeyboardSettings::open(); }}});
        case SettingsTab::colors: return new ColorSettingsPage(settings);
        case SettingsTab::layout: return new LayoutSettingsPage(settings);
        case SettingsTab::operations:
            return new SettingsFormPage(
                settings, SettingsPageRows::operations(),
                {{"Open Skerro Recovery Center", [] { SettingsWindowController::openRecoveryCenter(); }},
                 {"Choose\u2026", [&settings] { chooseEditorApplication(settings); }}});
        case SettingsTab::keyboard: return new KeyboardSettingsPage(settings);
        case SettingsTab::commands: return new CommandSettingsPage(settings);
        case SettingsTab::favorites: return new FavoriteSettingsPage(settings);
        case SettingsTab::softwareUpdate: return makeSoftwareUpdatePage(nullptr);
        case SettingsTab::legalPrivacy:
            return new LegalPrivacyPage(settings,
                                        [](const std::string& topic) { ContextHelpWindowController::showHelp(topic); });
    }
    // Reached only by a value outside the cases above; an empty widget keeps the caller free of
    // null pages.
    return new QWidget;
}

}  // namespace

SettingsNavigation& SettingsNavigation::shared() {
    static auto* navigation = new SettingsNavigation();
    return *navigation;
}

// The early return ends the round trip between window and navigation: setTab calls the observer,
// the observer switches the tab widget, currentChanged calls setTab again, and that call finds the
// value already stored. For this the new value must be stored before the observers run.
void SettingsNavigation::setTab(SettingsTab tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    for (const auto& observer : observers_) observer(tab);
}

SettingsWindowController::SettingsWindowController(AppSettings& settings)
    : ToolWindowController(QString::fromStdString(localized("Settings")), QSize(820, 620)) {
    // Titled, closable and resizable; no minimise button.
    window()->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                             Qt::WindowMaximizeButtonHint);
    auto* content = new QWidget;
    content->setMinimumSize(760, 560);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    tabs_ = new QTabWidget;
    tabs_->setDocumentMode(false);
    // Every page's tab stays in sight: the window grows to fit them rather than hiding some behind
    // scroll arrows.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    for (SettingsTab tab : shownSettingsTabs()) {
        QWidget* page = makePage(tab, settings);
        // Keeps the tab beside its widget, so lookups go by page and do not depend on the tab's
        // index.
        pages_.emplace_back(tab, page);
        tabs_->addTab(page, systemSymbolImage(settingsTabSymbol(tab)),
                      // "&" would mark a mnemonic: "Legal & Privacy" shows its ampersand.
                      QString::fromStdString(localized(std::string(settingsTabLabel(tab)))).replace('&', "&&"));
    }
    layout->addWidget(tabs_);
    // A tab widget without scroll arrows clips the tabs that do not fit rather than growing: the
    // window is made wide enough for all of them.
    const int tabsWidth = tabs_->tabBar()->sizeHint().width() + 2 * 16 + 8;
    // The sum is the tab bar's wish, the layout's left and right margins of 16 and 8 pixels to
    // spare: a bar of 900 asks for 900 + 32 + 8 = 940. The minimum is only ever raised here, never
    // lowered.
    window()->setMinimumWidth(std::max(window()->minimumWidth(), tabsWidth));
    if (window()->width() < tabsWidth) window()->resize(tabsWidth, window()->height());
    installRootView(content);

    SettingsNavigation& navigation = SettingsNavigation::shared();
    auto select = [this](SettingsTab tab) {
        // A tab that has no page in this window gives null, and the page on view stays.
        if (QWidget* shown = page(tab)) tabs_->setCurrentWidget(shown);
    };
    // Selecting comes before the connection below. Adding the first tab already makes it current,
    // and a connection made earlier would have written that tab over the one the navigation holds.
    select(navigation.tab());
    // The observer captures this controller and is not taken off again, which relies on the
    // controller being kept for the rest of the run.
    navigation.observe(select);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        for (const auto& [tab, widget] : pages_)
            if (widget == tabs_->widget(index)) SettingsNavigation::shared().setTab(tab);
    });
}

void SettingsWindowController::setRecoveryCenterOpener(std::function<void()> opener) {
    RecoveryCenterHook::install(std::move(opener));
}

void SettingsWindowController::openRecoveryCenter() { RecoveryCenterHook::open(); }

SettingsWindowController* SettingsWindowController::existing() { return theController().get(); }

QWidget* SettingsWindowController::page(SettingsTab tab) const {
    for (const auto& [candidate, widget] : pages_)
        if (candidate == tab) return widget;
    return nullptr;
}

void SettingsWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    // Until the tab widget is made, only the base class's colours apply.
    if (!tabs_) return;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QPalette palette = tabs_->palette();
    palette.setColor(QPalette::Highlight, chrome.accent);
    palette.setColor(QPalette::Button, chrome.raised);
    palette.setColor(QPalette::ButtonText, chrome.text);
    tabs_->setPalette(palette);
    // The search goes through all descendants, so pages behind other tabs are recoloured too. Each
    // help label has a WindowText colour set on its own palette, which a change to the tab
    // widget's palette does not replace.
    for (QLabel* label : tabs_->findChildren<QLabel*>()) {
        if (!label->property(helpTextProperty).toBool()) continue;
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, chrome.secondary);
        label->setPalette(secondary);
    }
}

void showSettings(std::optional<SettingsTab> tab) {
    // Done before the controller is made, so a new window's constructor already starts at this
    // tab; an existing window is switched by its observer.
    if (tab) SettingsNavigation::shared().setTab(*tab);
    std::shared_ptr<SettingsWindowController>& controller = theController();
    const bool created = !controller;
    if (created) controller = std::make_shared<SettingsWindowController>(AppSettings::shared());
    // The palette is reloaded before either branch below colours the window, otherwise it would be
    // painted with the previous colours.
    ThemePalette::shared().reload();
    if (created) {
        // Registers, colours, follows the theme and centres: once, so the user's position stays.
        controller->present();
    } else {
        // The controller is put back into the list of open windows only if it is absent, so
        // showing a window that is already open does not list it twice.
        if (auto& open = ToolWindowController::openWindows();
            std::find(open.begin(), open.end(), controller) == open.end())
            open.push_back(controller);
        controller->applyTheme();
        controller->window()->show();
    }
    controller->window()->raise();
    controller->window()->activateWindow();
}

}  // namespace skerro
