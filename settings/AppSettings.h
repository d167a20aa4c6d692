#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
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

// How a setting's getter hands out its value: numbers, Booleans and enumerations by value, the rest
// by reference.
template <typename Value>
using SettingRead = std::conditional_t<std::is_scalar_v<Value>, Value, const Value&>;

// The one table of the settings, in the order they are loaded and saved. Each row is written once:
// the value type, the name (the getter, the Setting case and the stored key "settings.<name>"), the
// setter and the default. The Setting cases, the members with their defaults, the getters and setters,
// the stored names and the walk that loads, saves, names and announces every setting all come from
// it. A row marked OWN_SETTER has a setter written by hand, since it does more than store the value.
// The JSON form of each value type is in AppSettings.cpp (encode / decode).
// clang-format off
#define SKERRO_APP_SETTINGS(ROW, OWN_SETTER) \
    /* panels list hidden files */ \
    ROW(bool, showHidden, setShowHidden, false) \
    /* a listing starts with the parent entry ".." */ \
    ROW(bool, showParentEntry, setShowParentEntry, true) \
    /* the command-line history survives a restart */ \
    ROW(bool, persistCommandHistory, setPersistCommandHistory, false) \
    /* the web preview runs JavaScript */ \
    ROW(bool, webJavaScript, setWebJavaScript, false) \
    /* the web preview loads external resources */ \
    ROW(bool, webExternalResources, setWebExternalResources, false) \
    /* the web preview reloads when the source file changes */ \
    ROW(bool, webAutoReload, setWebAutoReload, true) \
    /* the web preview may run the PHP development server */ \
    ROW(bool, webPHPAllowed, setWebPHPAllowed, false) \
    /* PHP interpreter; empty means found automatically */ \
    ROW(std::string, webPHPPath, setWebPHPPath, {}) \
    /* file actions play their sounds */ \
    ROW(bool, actionSounds, setActionSounds, true) \
    /* the basket drops entries copied successfully */ \
    ROW(bool, basketClearAfterCopy, setBasketClearAfterCopy, true) \
    /* the basket drops entries moved successfully */ \
    ROW(bool, basketClearAfterMove, setBasketClearAfterMove, true) \
    /* the basket drops its entries after a successful ZIP */ \
    ROW(bool, basketClearAfterZIP, setBasketClearAfterZIP, true) \
    /* that automatic removal is animated */ \
    ROW(bool, basketAnimateRemoval, setBasketAnimateRemoval, true) \
    /* moving to the Trash asks first (permanent deletion always asks) */ \
    ROW(bool, confirmDelete, setConfirmDelete, true) \
    /* a rename that changes the extension asks first */ \
    ROW(bool, confirmExtensionChange, setConfirmExtensionChange, true) \
    /* copy (F5) and move (F6) show their target dialog */ \
    ROW(bool, confirmCopyDialog, setConfirmCopyDialog, true) \
    /* F8 moves to the Trash and Shift+F8 deletes permanently; off, F8 deletes permanently */ \
    ROW(bool, f8MovesToTrash, setF8MovesToTrash, true) \
    /* sizes as exact bytes or readable units */ \
    ROW(SizeDisplay, sizeDisplay, setSizeDisplay, SizeDisplay::exact) \
    /* point size of the file lists */ \
    ROW(double, fontSize, setFontSize, 12) \
    /* what typing letters in a file list does */ \
    ROW(QuickSearchMode, quickSearchMode, setQuickSearchMode, QuickSearchMode::letters) \
    /* the edit command opens the external editor */ \
    ROW(bool, useExternalEditor, setUseExternalEditor, false) \
    /* the external editor application; on Linux the default opens files with the desktop's preferred application */ \
    ROW(std::string, externalEditorPath, setExternalEditorPath, defaultExternalEditorPath) \
    /* the main window shows the button bar of commands (toolbarItems) */ \
    ROW(bool, showToolbar, setShowToolbar, true) \
    /* the main window shows the function-key bar */ \
    ROW(bool, showFunctionKeys, setShowFunctionKeys, true) \
    /* the main window shows the command line */ \
    ROW(bool, showCommandLine, setShowCommandLine, true) \
    /* the main window shows the sidebar */ \
    ROW(bool, showSidebar, setShowSidebar, false) \
    /* the main window shows the quick-view pane */ \
    ROW(bool, showPreview, setShowPreview, false) \
    /* the main window shows the transfer queue pane */ \
    ROW(bool, showQueue, setShowQueue, false) \
    /* opening an archive shows it like a folder */ \
    ROW(bool, openArchivesAsFolders, setOpenArchivesAsFolders, true) \
    /* a single folder dropped onto a file list from another application is opened there instead of being transferred */ \
    ROW(bool, openExternalDroppedFolders, setOpenExternalDroppedFolders, true) \
    /* protected copies are verified */ \
    ROW(bool, safeCopyVerify, setSafeCopyVerify, true) \
    /* displaced files are backed up into the vault */ \
    ROW(bool, safeCopyBackup, setSafeCopyBackup, true) \
    /* records of completed protected operations stay in the journal */ \
    ROW(bool, safeCopyHistory, setSafeCopyHistory, true) \
    /* size limit of the backup vault in GiB */ \
    ROW(std::int64_t, vavoZorevLimitGB, setVavoZorevLimitGB, 10) \
    /* transfer jobs run at once (a value below 1 counts as 1) */ \
    ROW(std::int64_t, parallelTransfers, setParallelTransfers, 2) \
    /* favourite folders (the default made anew, with new ids) */ \
    ROW(std::vector<Favorite>, favorites, setFavorites, Favorite::defaultFavorites()) \
    /* user commands (the default made anew, with new ids) */ \
    ROW(std::vector<UserCommand>, userCommands, setUserCommands, UserCommand::defaultCommands()) \
    /* the user's shortcuts per command (see shortcuts()) */ \
    ROW(KeyBindings, keyBindings, setKeyBindings, {}) \
    /* command raw values of the toolbar in order; "-" is a separator */ \
    ROW(std::vector<std::string>, toolbarItems, setToolbarItems, defaultToolbarItems()) \
    /* interface language: empty follows the system, "de" German, "en" English; its setter also stores it for the next start (applyLanguageOverride) */ \
    OWN_SETTER(std::string, languageOverride, setLanguageOverride, {}) \
    /* the active colour theme; older stored themes are repaired when loaded */ \
    ROW(ColorTheme, theme, setTheme, ColorTheme::system()) \
    /* font family or font name of the file lists; empty means the system font */ \
    ROW(std::string, fontName, setFontName, {}) \
    /* date format pattern of the file lists; empty means the system format; its setter also applies it to listDateFormatter() */ \
    OWN_SETTER(std::string, dateFormat, setDateFormat, defaultDateFormat) \
    /* loaded and saved with the others; no feature reads it */ \
    ROW(bool, showMenuStrip, setShowMenuStrip, false) \
    /* panels show their bar of drive buttons */ \
    ROW(bool, showDriveButtons, setShowDriveButtons, true)
// clang-format on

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
#define SKERRO_SETTING_CASE(Type, name, setter, fallback) name,
    enum class Setting { SKERRO_APP_SETTINGS(SKERRO_SETTING_CASE, SKERRO_SETTING_CASE) };
#undef SKERRO_SETTING_CASE
#define SKERRO_SETTING_COUNT(Type, name, setter, fallback) +1
    static constexpr std::size_t settingCount = 0 SKERRO_APP_SETTINGS(SKERRO_SETTING_COUNT, SKERRO_SETTING_COUNT);
#undef SKERRO_SETTING_COUNT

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

    // Each setting's getter and setter, from the table: scalars are read by value, the rest by
    // reference. Writing tells the setting's observers, then saves every setting and posts
    // didChangeNotification.
#define SKERRO_SETTING_ACCESSORS(Type, name, setter, fallback) \
    SettingRead<Type> name() const { return name##_; }         \
    void setter(Type value);
    SKERRO_APP_SETTINGS(SKERRO_SETTING_ACCESSORS, SKERRO_SETTING_ACCESSORS)
#undef SKERRO_SETTING_ACCESSORS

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
    // Calls visit(setting, name, member pointer) for every row of the table, in Setting order.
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

#define SKERRO_SETTING_MEMBER(Type, name, setter, fallback) Type name##_ = fallback;
    SKERRO_APP_SETTINGS(SKERRO_SETTING_MEMBER, SKERRO_SETTING_MEMBER)
#undef SKERRO_SETTING_MEMBER
};

}  // namespace skerro
