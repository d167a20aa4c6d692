#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ColorTheme.h"
#include "settings/CommandID.h"
#include "settings/Favorite.h"
#include "settings/KeyShortcut.h"
#include "settings/QuickSearchMode.h"
#include "settings/SizeDisplay.h"
#include "settings/UserCommand.h"

namespace skerro {

// The user's shortcuts: command raw value to its list; an entry replaces the command's defaults,
// even when its list is empty.
using KeyBindings = std::map<std::string, std::vector<KeyShortcut>>;

// The settings of the application. Each setting is stored in the user defaults under "settings." and its
// name, as a data blob holding the compact JSON text of its value; a missing or unreadable value gives
// the default, and a list keeps the elements that decode. A setting that did not decode (wholly or in
// part), or is stored as another form than a data blob, keeps its stored value until it is given a
// value; then what could not be read moves to
// "unreadable.settings.<name>". Writing a setting tells the observers of that setting, then saves every setting and
// posts "SkerroDuvaneSettingsDidChange" with this object. Main thread only; no lock.
class AppSettings {
public:
    // Every setting, in the order they are loaded and saved.
    enum class Setting {
        showHidden,
        showParentEntry,
        persistCommandHistory,
        webJavaScript,
        webExternalResources,
        webAutoReload,
        webPHPAllowed,
        webPHPPath,
        actionSounds,
        basketClearAfterCopy,
        basketClearAfterMove,
        basketClearAfterZIP,
        basketAnimateRemoval,
        confirmDelete,
        confirmExtensionChange,
        confirmCopyDialog,
        f8MovesToTrash,
        sizeDisplay,
        fontSize,
        quickSearchMode,
        useExternalEditor,
        externalEditorPath,
        showToolbar,
        showFunctionKeys,
        showCommandLine,
        showSidebar,
        showPreview,
        showQueue,
        openArchivesAsFolders,
        openExternalDroppedFolders,
        safeCopyVerify,
        safeCopyBackup,
        safeCopyHistory,
        vavoZorevLimitGB,
        parallelTransfers,
        favorites,
        userCommands,
        keyBindings,
        toolbarItems,
        languageOverride,
        theme,
        fontName,
        dateFormat,
        showMenuStrip,
        showDriveButtons,
    };
    static constexpr std::size_t settingCount = 45;

    static constexpr const char* didChangeNotification = "SkerroDuvaneSettingsDidChange";
    // The one-time migration flags, plain Booleans in the same store.
    static constexpr const char* readableSizeMigrationFlag = "ui.v2426.readableSizeMigration";
    static constexpr const char* fontMigrationFlag = "ui.v243.fontMigration";
    static constexpr const char* basketDiscoverFlag = "ui.v2435.skerroBasketDiscover";
    // Holds the chosen interface language as a list of one language code; read at the next start.
    static constexpr const char* languagesKey = "AppleLanguages";
    static constexpr const char* defaultExternalEditorPath = "/usr/bin/xdg-open";
    static constexpr const char* defaultDateFormat = "dd.MM.yy HH:mm";

    // The settings of the process, over the standard user defaults; made on first use.
    static AppSettings& shared();

    // Loads every setting and runs the one-time migrations and the repair of older stored themes.
    // Neither saves all settings nor posts the notification.
    explicit AppSettings(UserDefaults& defaults);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    UserDefaults& defaults() const { return defaults_; }

    static std::string_view name(Setting setting);
    // "settings." followed by the name.
    static std::string key(Setting setting);
    static std::optional<Setting> settingNamed(std::string_view name);

    // panels list hidden files
    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool value);
    // a listing starts with the parent entry ".."
    bool showParentEntry() const { return showParentEntry_; }
    void setShowParentEntry(bool value);
    // the command-line history survives a restart
    bool persistCommandHistory() const { return persistCommandHistory_; }
    void setPersistCommandHistory(bool value);
    // the web preview runs JavaScript
    bool webJavaScript() const { return webJavaScript_; }
    void setWebJavaScript(bool value);
    // the web preview loads external resources
    bool webExternalResources() const { return webExternalResources_; }
    void setWebExternalResources(bool value);
    // the web preview reloads when the source file changes
    bool webAutoReload() const { return webAutoReload_; }
    void setWebAutoReload(bool value);
    // the web preview may run the PHP development server
    bool webPHPAllowed() const { return webPHPAllowed_; }
    void setWebPHPAllowed(bool value);
    // PHP interpreter; empty means found automatically
    const std::string& webPHPPath() const { return webPHPPath_; }
    void setWebPHPPath(std::string value);
    // file actions play their sounds
    bool actionSounds() const { return actionSounds_; }
    void setActionSounds(bool value);
    // the basket drops entries copied successfully
    bool basketClearAfterCopy() const { return basketClearAfterCopy_; }
    void setBasketClearAfterCopy(bool value);
    // the basket drops entries moved successfully
    bool basketClearAfterMove() const { return basketClearAfterMove_; }
    void setBasketClearAfterMove(bool value);
    // the basket drops its entries after a successful ZIP
    bool basketClearAfterZIP() const { return basketClearAfterZIP_; }
    void setBasketClearAfterZIP(bool value);
    // that automatic removal is animated
    bool basketAnimateRemoval() const { return basketAnimateRemoval_; }
    void setBasketAnimateRemoval(bool value);
    // moving to the Trash asks first (permanent deletion always asks)
    bool confirmDelete() const { return confirmDelete_; }
    void setConfirmDelete(bool value);
    // a rename that changes the extension asks first
    bool confirmExtensionChange() const { return confirmExtensionChange_; }
    void setConfirmExtensionChange(bool value);
    // copy (F5) and move (F6) show their target dialog
    bool confirmCopyDialog() const { return confirmCopyDialog_; }
    void setConfirmCopyDialog(bool value);
    // F8 moves to the Trash and ⇧F8 deletes permanently; off, F8 deletes permanently
    bool f8MovesToTrash() const { return f8MovesToTrash_; }
    void setF8MovesToTrash(bool value);
    // sizes as exact bytes or readable units
    SizeDisplay sizeDisplay() const { return sizeDisplay_; }
    void setSizeDisplay(SizeDisplay value);
    // point size of the file lists
    double fontSize() const { return fontSize_; }
    void setFontSize(double value);
    // what typing letters in a file list does
    QuickSearchMode quickSearchMode() const { return quickSearchMode_; }
    void setQuickSearchMode(QuickSearchMode value);
    // the edit command opens the external editor
    bool useExternalEditor() const { return useExternalEditor_; }
    void setUseExternalEditor(bool value);
    // the external editor application; on Linux the default opens files with the desktop's preferred
    // application
    const std::string& externalEditorPath() const { return externalEditorPath_; }
    void setExternalEditorPath(std::string value);
    // the main window shows the button bar of commands (toolbarItems)
    bool showToolbar() const { return showToolbar_; }
    void setShowToolbar(bool value);
    // the main window shows the function-key bar
    bool showFunctionKeys() const { return showFunctionKeys_; }
    void setShowFunctionKeys(bool value);
    // the main window shows the command line
    bool showCommandLine() const { return showCommandLine_; }
    void setShowCommandLine(bool value);
    // the main window shows the sidebar
    bool showSidebar() const { return showSidebar_; }
    void setShowSidebar(bool value);
    // the main window shows the quick-view pane
    bool showPreview() const { return showPreview_; }
    void setShowPreview(bool value);
    // the main window shows the transfer queue pane
    bool showQueue() const { return showQueue_; }
    void setShowQueue(bool value);
    // opening an archive shows it like a folder
    bool openArchivesAsFolders() const { return openArchivesAsFolders_; }
    void setOpenArchivesAsFolders(bool value);
    // a single folder dropped onto a file list from another application is opened there instead of being transferred
    bool openExternalDroppedFolders() const { return openExternalDroppedFolders_; }
    void setOpenExternalDroppedFolders(bool value);
    // protected copies are verified
    bool safeCopyVerify() const { return safeCopyVerify_; }
    void setSafeCopyVerify(bool value);
    // displaced files are backed up into the vault
    bool safeCopyBackup() const { return safeCopyBackup_; }
    void setSafeCopyBackup(bool value);
    // records of completed protected operations stay in the journal
    bool safeCopyHistory() const { return safeCopyHistory_; }
    void setSafeCopyHistory(bool value);
    // size limit of the backup vault in GiB
    std::int64_t vavoZorevLimitGB() const { return vavoZorevLimitGB_; }
    void setVavoZorevLimitGB(std::int64_t value);
    // transfer jobs run at once (a value below 1 counts as 1)
    std::int64_t parallelTransfers() const { return parallelTransfers_; }
    void setParallelTransfers(std::int64_t value);
    // favourite folders
    const std::vector<Favorite>& favorites() const { return favorites_; }
    void setFavorites(std::vector<Favorite> value);
    // user commands
    const std::vector<UserCommand>& userCommands() const { return userCommands_; }
    void setUserCommands(std::vector<UserCommand> value);
    // the user's shortcuts per command (see shortcuts())
    const KeyBindings& keyBindings() const { return keyBindings_; }
    void setKeyBindings(KeyBindings value);
    // command raw values of the toolbar in order; "-" is a separator
    const std::vector<std::string>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::string> value);
    // interface language: empty follows the system, "de" German, "en" English; also stored by
    // applyLanguageOverride for the next start
    const std::string& languageOverride() const { return languageOverride_; }
    void setLanguageOverride(std::string value);
    // the active colour theme; older stored themes are repaired when loaded
    const ColorTheme& theme() const { return theme_; }
    void setTheme(ColorTheme value);
    // font family or font name of the file lists; empty means the system font
    const std::string& fontName() const { return fontName_; }
    void setFontName(std::string value);
    // date format pattern of the file lists; empty means the system format; applied to
    // listDateFormatter() when loaded and when written
    const std::string& dateFormat() const { return dateFormat_; }
    void setDateFormat(std::string value);
    // loaded and saved with the others; no feature reads it
    bool showMenuStrip() const { return showMenuStrip_; }
    void setShowMenuStrip(bool value);
    // panels show their bar of drive buttons
    bool showDriveButtons() const { return showDriveButtons_; }
    void setShowDriveButtons(bool value);

    // One setting through its descriptor, for pages built as tables of rows: Booleans, whole numbers and
    // texts (the enumerations as their raw values). Writing goes through the setting's own setter, so
    // it saves and announces as any other write; a value of the wrong type, or a raw value no case
    // has, is ignored. Reading a setting of another type gives the type's empty value.
    bool boolValue(Setting setting) const;
    void setBoolValue(Setting setting, bool value);
    std::int64_t integerValue(Setting setting) const;
    void setIntegerValue(Setting setting, std::int64_t value);
    std::string textValue(Setting setting) const;
    void setTextValue(Setting setting, std::string value);

    // The settings whose stored value could not be read, wholly or in part, when this object was made,
    // so the user can be told once.
    std::vector<Setting> unreadableSettings() const;
    // What the user is told once at start about settings that could not be read (those above, and a
    // settings file moved aside as unreadable); nothing when all could be read.
    std::optional<std::string> unreadableReport() const;

    // Stores every setting and posts "SkerroDuvaneSettingsDidChange" with this object. A setting written
    // by an observer while the notification is delivered is saved and announced once more afterwards.
    void saveAll();

    // Stores the interface language under "AppleLanguages" (a list of one code), or removes the key when
    // languageOverride is empty. It takes effect at the next start (applyPreferredLanguage).
    void applyLanguageOverride();

    // The command's shortcuts: its keyBindings entry when there is one (also an empty list), otherwise
    // its defaults, otherwise none.
    std::vector<KeyShortcut> shortcuts(CommandID command) const;
    // Every shortcut effective for more than one command, with those commands in declaration order
    // (a command that lists a shortcut twice appears twice).
    std::unordered_map<KeyShortcut, std::vector<CommandID>> shortcutConflicts() const;

    // Tells `handler` after `setting` was given a new value and before it is saved. The handler must
    // not outlive this object.
    [[nodiscard]] NotificationCenter::Observation observe(Setting setting, std::function<void()> handler);
    // The same for every setting; the handler gets the one that changed.
    [[nodiscard]] NotificationCenter::Observation observeAll(std::function<void(Setting)> handler);

    // The load and store of one stored setting by name, for every value type of the settings. Other code
    // may read a stored setting straight from the defaults with loadSetting and the same default.
    template <typename Value>
    static Value loadSetting(const UserDefaults& defaults, std::string_view name, Value defaultValue);
    template <typename Value>
    static void storeSetting(UserDefaults& defaults, const Value& value, std::string_view name);

    // The compact JSON text of a value, or nothing when it cannot be encoded (a text that is not UTF-8,
    // a number that is not finite); and the value of a JSON text, or nothing when it does not decode.
    template <typename Value>
    static std::optional<std::string> encodeSetting(const Value& value);
    template <typename Value>
    static std::optional<Value> decodeSetting(std::string_view json);

    static std::vector<std::string> defaultToolbarItems();

private:
    // Calls visit(setting, name, member pointer) for every setting, in Setting order.
    template <typename Visitor>
    static void forEachDescriptor(Visitor&& visit);
    template <typename Visitor>
    void visitSettings(Visitor&& visit);
    template <typename Visitor>
    void visitSetting(Setting setting, Visitor&& visit) const;
    template <typename Value>
    void assign(Value& member, Value value, Setting setting);
    template <typename Value>
    void loadStored(Setting setting, Value& member);
    void takeOver(Setting setting);
    void announce(Setting setting);
    void storeAll();
    void migrateTheme();

    UserDefaults& defaults_;
    bool saving_ = false;
    bool savePending_ = false;  // a setting was written while a save was under way
    NotificationCenter changes_;
    std::set<Setting> undecoded_;  // stored bytes kept until the setting is given a value
    std::set<Setting> unreadableAtLoad_;
    std::map<Setting, std::vector<nlohmann::json>> keptAside_;  // list elements that did not decode

    bool showHidden_ = false;
    bool showParentEntry_ = true;
    bool persistCommandHistory_ = false;
    bool webJavaScript_ = false;
    bool webExternalResources_ = false;
    bool webAutoReload_ = true;
    bool webPHPAllowed_ = false;
    std::string webPHPPath_;
    bool actionSounds_ = true;
    bool basketClearAfterCopy_ = true;
    bool basketClearAfterMove_ = true;
    bool basketClearAfterZIP_ = true;
    bool basketAnimateRemoval_ = true;
    bool confirmDelete_ = true;
    bool confirmExtensionChange_ = true;
    bool confirmCopyDialog_ = true;
    bool f8MovesToTrash_ = true;
    SizeDisplay sizeDisplay_ = SizeDisplay::exact;
    double fontSize_ = 12;
    QuickSearchMode quickSearchMode_ = QuickSearchMode::letters;
    bool useExternalEditor_ = false;
    std::string externalEditorPath_ = defaultExternalEditorPath;
    bool showToolbar_ = true;
    bool showFunctionKeys_ = true;
    bool showCommandLine_ = true;
    bool showSidebar_ = false;
    bool showPreview_ = false;
    bool showQueue_ = false;
    bool openArchivesAsFolders_ = true;
    bool openExternalDroppedFolders_ = true;
    bool safeCopyVerify_ = true;
    bool safeCopyBackup_ = true;
    bool safeCopyHistory_ = true;
    std::int64_t vavoZorevLimitGB_ = 10;
    std::int64_t parallelTransfers_ = 2;
    std::vector<Favorite> favorites_;        // default made by the constructor (new ids)
    std::vector<UserCommand> userCommands_;  // default made by the constructor (new ids)
    KeyBindings keyBindings_;
    std::vector<std::string> toolbarItems_ = defaultToolbarItems();
    std::string languageOverride_;
    ColorTheme theme_ = ColorTheme::system();
    std::string fontName_;
    std::string dateFormat_ = defaultDateFormat;
    bool showMenuStrip_ = false;
    bool showDriveButtons_ = true;
};

}  // namespace skerro
