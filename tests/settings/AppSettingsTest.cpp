/*
 * Checks how AppSettings loads, migrates, repairs, stores and announces its values. Most tests
 * build settings over a private defaults file, change them through the setters, and then look at
 * the result from the other side: as raw stored text, through a second UserDefaults opened on the
 * same file, or through a new AppSettings that stands for the next program start. The three
 * migration flags decide what a load does, so a test either leaves them unset to get a first start
 * or sets them before building any settings. Notifications are followed with counters tied to one
 * settings object, and the last test alone works on the shared settings and the standard store.
 */
#include <gtest/gtest.h>

#include <set>
#include <type_traits>

#include "platform/Base64.h"
#include "platform/NotificationCenter.h"
#include "settings/AppSettings.h"
#include "settings/CommandID.h"
#include "settings/Formatters.h"
#include "support/TempTree.h"

using namespace skerro;
using nlohmann::json;
using Setting = AppSettings::Setting;

namespace {

// Settings over a private defaults file, and the raw stored texts.
class AppSettingsTest : public ::testing::Test {
protected:
    // These three members depend on their order: the file path is taken from the tree and the
    // defaults are opened on that path. Destruction runs backwards, so the defaults are gone
    // before the tree is. The framework builds a new fixture for each test, which keeps stored
    // values from leaking between tests.
    test::TempTree tree;
    std::filesystem::path file = tree.path("defaults.json");
    UserDefaults defaults{file};

    // The JSON text stored under a key, "<none>" when nothing is, "<not data>" for another kind of value.
    std::string stored(const std::string& key) {
        // Asked first because data() gives nothing both for a missing key and for a value of
        // another kind; without this check the two could not be told apart in a failure message.
        if (!defaults.hasKey(key)) return "<none>";
        auto data = defaults.data(key);
        if (!data) return "<not data>";
        return std::string(data->begin(), data->end());
    }
    // Writes the bytes as they are, past the encoding in AppSettings, so a test can plant cut-off
    // or mistyped JSON that no setter would produce.
    void store(const std::string& key, const std::string& text) {
        defaults.setData(key, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Flags set as after the first start, so that stored values are read as they are.
    void setMigrationFlags() {
        // The flags change what a load gives: over an empty store the font size is 12 and sizes
        // are exact when they are set, but 14 and human when they are not. Call this before
        // building an AppSettings, since the constructor is what runs the migrations.
        defaults.setBool(AppSettings::readableSizeMigrationFlag, true);
        defaults.setBool(AppSettings::fontMigrationFlag, true);
        defaults.setBool(AppSettings::basketDiscoverFlag, true);
    }
    std::set<std::string> storedKeys() {
        std::set<std::string> keys;
        // Kept in a variable because items() only refers to the object it is called on; called
        // directly on the returned temporary, the loop would walk a value that is already
        // destroyed.
        const json all = defaults.dictionaryRepresentation();
        for (const auto& [key, value] : all.items()) keys.insert(key);
        return keys;
    }
};

// Counts "SkerroDuvaneSettingsDidChange" from one settings object.
struct ChangeCounter {
    // Declared before the observation so that it is initialised before the callback can run and
    // outlives the registration.
    int count = 0;
    NotificationCenter::Observation observation;
    // The callback captures this, so a counter has to stay where it was built; a copy would go on
    // counting in the original object. Passing the settings object as the last argument limits the
    // counter to that sender, so other AppSettings in the same test do not add to it.
    explicit ChangeCounter(const AppSettings& settings, std::function<void()> onChange = {})
        : observation(NotificationCenter::shared().addObserver(
              "SkerroDuvaneSettingsDidChange",
              [this, onChange = std::move(onChange)](const Notification&) {
                  // Counted before onChange runs, so a delivery whose callback throws is counted
                  // too. The test with the throwing observer relies on that.
                  ++count;
                  if (onChange) onChange();
              },
              &settings)) {}
};

// The expected JSON texts below contain this id in the same upper-case spelling, so the two have
// to be changed together.
const Uuid fixedID = *Uuid::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");

}  // namespace

TEST_F(AppSettingsTest, AFreshStoreGivesTheDefaultsAndStoresOnlyTheMigratedSettings) {
    // Registered before the settings exist and without naming a sender, since a post made from
    // inside the constructor could not be caught by an observer added afterwards.
    int posts = 0;
    auto observation = NotificationCenter::shared().addObserver("SkerroDuvaneSettingsDidChange",
                                                                [&](const Notification&) { ++posts; });
    AppSettings settings(defaults);
    EXPECT_EQ(posts, 0) << "loading never posts the notification";
    // The exact set matters: three migrated settings and their three flags. Any further settings
    // key here would mean that loading had saved defaults the user never chose, which would then
    // stay fixed if a default changed later.
    EXPECT_EQ(storedKeys(), (std::set<std::string>{"settings.sizeDisplay", "settings.fontSize", "settings.showSidebar",
                                                   "ui.v2426.readableSizeMigration", "ui.v243.fontMigration",
                                                   "ui.v2435.skerroBasketDiscover"}));
    EXPECT_EQ(stored("settings.sizeDisplay"), R"("human")");
    EXPECT_EQ(stored("settings.fontSize"), "14");
    EXPECT_EQ(stored("settings.showSidebar"), "true");
    // Settings are stored as blobs of JSON text but the flags are not, so they are read with
    // object(); stored() would answer "<not data>" for them.
    for (const char* flag :
         {AppSettings::readableSizeMigrationFlag, AppSettings::fontMigrationFlag, AppSettings::basketDiscoverFlag})
        EXPECT_EQ(defaults.object(flag), json(true)) << flag << " is a plain Boolean";

    // The three migrated values, then the defaults of every other setting.
    EXPECT_EQ(settings.sizeDisplay(), SizeDisplay::human);
    EXPECT_EQ(settings.fontSize(), 14);
    EXPECT_TRUE(settings.showSidebar());
    EXPECT_FALSE(settings.showHidden());
    EXPECT_TRUE(settings.showParentEntry());
    EXPECT_FALSE(settings.persistCommandHistory());
    EXPECT_FALSE(settings.webJavaScript());
    EXPECT_FALSE(settings.webExternalResources());
    EXPECT_TRUE(settings.webAutoReload());
    EXPECT_FALSE(settings.webPHPAllowed());
    EXPECT_EQ(settings.webPHPPath(), "");
    EXPECT_TRUE(settings.actionSounds());
    EXPECT_TRUE(settings.basketClearAfterCopy() && settings.basketClearAfterMove() && settings.basketClearAfterZIP() &&
                settings.basketAnimateRemoval());
    EXPECT_TRUE(settings.confirmDelete() && settings.confirmExtensionChange() && settings.confirmCopyDialog());
    EXPECT_TRUE(settings.f8MovesToTrash());
    EXPECT_EQ(settings.quickSearchMode(), QuickSearchMode::letters);
    EXPECT_FALSE(settings.useExternalEditor());
    EXPECT_EQ(settings.externalEditorPath(), "/usr/bin/xdg-open");
    EXPECT_TRUE(settings.showToolbar() && settings.showFunctionKeys() && settings.showCommandLine());
    EXPECT_FALSE(settings.showPreview() || settings.showQueue() || settings.showMenuStrip());
    EXPECT_TRUE(settings.openArchivesAsFolders() && settings.openExternalDroppedFolders());
    EXPECT_TRUE(settings.safeCopyVerify() && settings.safeCopyBackup() && settings.safeCopyHistory());
    EXPECT_EQ(settings.vavoZorevLimitGB(), 10);
    EXPECT_EQ(settings.parallelTransfers(), 2);
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run on a
    // shorter one. The same holds for the other size checks in front of an index.
    ASSERT_EQ(settings.favorites().size(), 5u);
    EXPECT_EQ(settings.favorites()[4].path, "/usr/share/applications");
    ASSERT_EQ(settings.userCommands().size(), 2u);
    EXPECT_TRUE(settings.keyBindings().empty());
    ASSERT_EQ(settings.toolbarItems().size(), 29u);
    EXPECT_EQ(settings.toolbarItems().front(), "refresh");
    EXPECT_EQ(settings.toolbarItems().back(), "openTerminal");
    std::set<std::string> onToolbar;
    // Separators may repeat and are skipped. For the rest, insert() reports false in its second
    // member when the name is already in the set, which reveals a duplicate.
    for (const std::string& item : settings.toolbarItems()) {
        if (item == "-") continue;
        EXPECT_TRUE(commandFromRawValue(item).has_value()) << item << " is not a command";
        EXPECT_TRUE(onToolbar.insert(item).second) << item << " is on the toolbar twice";
    }
    EXPECT_EQ(settings.languageOverride(), "");
    EXPECT_EQ(settings.theme().name, "System");
    EXPECT_EQ(settings.fontName(), "");
    EXPECT_EQ(settings.dateFormat(), "dd.MM.yy HH:mm");
    EXPECT_TRUE(settings.showDriveButtons());
    EXPECT_EQ(listDateFormat(), "dd.MM.yy HH:mm");
}

// The table's rows seen from outside: each row's default as the table writes it (evaluated in the
// class's scope, where the table's defaults are named), made comparable (new ids set to nil).
struct SettingsTableRows : AppSettings {
    // Takes its argument by value, so clearing the ids changes a copy and not the settings being
    // compared.
    template <typename Value>
    static Value comparable(Value value) {
        // Default favorites and commands get new random ids each time they are built, so two
        // evaluations of the same default differ in nothing but the ids. The branch has to be if
        // constexpr: for a bool or a number the loop over elements would not compile.
        if constexpr (std::is_same_v<Value, std::vector<Favorite>> || std::is_same_v<Value, std::vector<UserCommand>>)
            for (auto& element : value) element.id = Uuid();
        return value;
    }

    // Calls check(setting, the row's default, its value in `settings`, its value in `reloaded`) per row.
    template <typename Check>
    static void walk(const AppSettings& settings, const AppSettings& reloaded, Check&& check) {
// Expands to one check() call for a row of the settings table. The default expression is evaluated
// here a second time, independently of the constructor, and the name serves both as the enumerator
// and as the getter.
#define SKERRO_TEST_ROW(Type, name, setter, fallback) \
    check(Setting::name, Type(fallback), settings.name(), reloaded.name());
        // The table takes two row macros; giving it the same one twice sends rows of either kind
        // through the same check.
        SKERRO_APP_SETTINGS(SKERRO_TEST_ROW, SKERRO_TEST_ROW)
#undef SKERRO_TEST_ROW
    }
};

TEST_F(AppSettingsTest, EveryRowLoadsItsDefaultFromAnEmptyFileAndRoundTripsThroughItsKey) {
    setMigrationFlags();  // an empty file as after the first start: no migration changes a value
    AppSettings fresh(defaults);
    // Needed because loading alone does not store the defaults; without it the reopened file would
    // lack the rows and the read-back would prove nothing.
    fresh.saveAll();
    // A second UserDefaults on the same path shows what reached the disk, not what the first
    // object still holds in memory.
    UserDefaults again(file);
    AppSettings reloaded(again);
    std::size_t rows = 0;
    SettingsTableRows::walk(fresh, reloaded,
                            [&](Setting setting, const auto& fallback, const auto& loaded, const auto& readBack) {
                                const std::string key = AppSettings::key(setting);
                                ++rows;
                                using Rows = SettingsTableRows;
                                EXPECT_TRUE(Rows::comparable(fallback) == Rows::comparable(loaded))
                                    << key << ": an empty file loads the default";
                                // Compared without clearing the ids: once stored, an id has to
                                // come back unchanged, whereas the comparison with the fallback
                                // above has to ignore it.
                                EXPECT_TRUE(readBack == loaded) << key << ": the stored value reads back equal";
                                EXPECT_EQ(stored(key), AppSettings::encodeSetting(loaded).value_or("<not encodable>"))
                                    << key << ": stored under its key in its JSON form";
                                EXPECT_EQ(AppSettings::settingNamed(AppSettings::name(setting)), setting) << key;
                            });
    // Guards the walk itself: if the table and the Setting count drift apart, some setting would
    // go unchecked without any other line failing.
    EXPECT_EQ(rows, AppSettings::settingCount);
    EXPECT_TRUE(reloaded.unreadableSettings().empty());
}

TEST_F(AppSettingsTest, EveryToolbarItemNamesACommandOrASeparator) {
    for (const std::string& item : AppSettings::defaultToolbarItems())
        EXPECT_TRUE(item == "-" || commandFromRawValue(item)) << item;
}

TEST_F(AppSettingsTest, SaveAllStoresEachSettingAsCompactJsonInTheSharedForm) {
    // No flags are set, so this is a first start: the font goes to 14 before setFontSize(12)
    // brings it back, and the "human" expected for sizeDisplay below comes from the migration and
    // not from a setter.
    AppSettings settings(defaults);
    settings.setFontSize(12);
    settings.setVavoZorevLimitGB(25);
    settings.setQuickSearchMode(QuickSearchMode::commandLine);
    settings.setWebPHPPath("/usr/bin/php \"8\"");
    // The empty list for "view" must be written as [] and not dropped, because it means that the
    // command has no shortcut, while a missing entry means that its default applies.
    settings.setKeyBindings({{"copy", {KeyShortcut{"F5", {}}}}, {"view", {}}});
    settings.setToolbarItems({"refresh", "-", "back"});
    // The unset optional at the end leaves no member in the JSON: the expected text has only id,
    // name and path.
    settings.setFavorites({Favorite{fixedID, "Home", "/home/me", std::nullopt}});
    settings.setUserCommands({UserCommand{fixedID, "List", "ls -l %S", false}});
    ColorTheme theme = ColorTheme::system();
    theme.name = "Mine";
    theme.fileColors = {FileColorRule{fixedID, "*.txt", "#abc"}};
    settings.setTheme(theme);

    struct Case {
        const char* key;
        const char* text;
    };
    for (
        const Case& c : std::initializer_list<Case>{
            {"settings.showHidden", "false"},
            {"settings.showParentEntry", "true"},
            {"settings.fontSize", "12"},  // a whole Double without a fraction
            {"settings.vavoZorevLimitGB", "25"},
            {"settings.parallelTransfers", "2"},
            {"settings.sizeDisplay", R"("human")"},
            {"settings.quickSearchMode", R"("commandLine")"},
            {"settings.webPHPPath", R"("/usr/bin/php \"8\"")"},
            {"settings.fontName", R"("")"},
            {"settings.dateFormat", R"("dd.MM.yy HH:mm")"},
            {"settings.keyBindings", R"({"copy":[{"key":"F5","modifiers":0}],"view":[]})"},
            {"settings.toolbarItems", R"(["refresh","-","back"])"},
            {"settings.favorites",
             R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Home","path":"/home/me"}])"},
            {"settings.userCommands",
             R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"List","command":"ls -l %S","runInTerminal":false}])"},
            {"settings.theme",
             R"({"name":"Mine","background":"system:background","background2":"system:alternate","alternatingRows":true,)"
             R"("text":"system:label","markedText":"system:red","cursorBackground":"system:selection",)"
             R"("cursorText":"system:selectionText","inactiveCursor":"system:tertiaryLabel","cursorAsFrame":false,)"
             R"("headerActiveBackground":"system:accent","headerActiveText":"#FFFFFF",)"
             R"("headerInactiveBackground":"system:controlBackground","headerInactiveText":"system:secondaryLabel",)"
             R"("hiddenText":"system:secondaryLabel","fileColors":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
             R"("mask":"*.txt","color":"#abc"}]})"},
        }) {
        // The comparison is on text, so member order and the absence of spaces count as well as
        // the values. Rows such as showHidden were never set above; they are present because each
        // setter saves the whole table.
        EXPECT_EQ(stored(c.key), c.text) << c.key;
    }
    std::size_t settingKeys = 0;
    // starts_with gives a bool that adds 0 or 1. The migration flags begin with "ui." and are
    // therefore left out of the count.
    for (const std::string& key : storedKeys()) settingKeys += key.starts_with("settings.");
    EXPECT_EQ(settingKeys, AppSettings::settingCount);

    // On disk the value is a data blob: base64 of the JSON text.
    json onDisk = json::parse(test::readFile(file));
    // In the file a blob is an object with the single text member "$data", which keeps it apart
    // from plain JSON values such as the flags.
    auto blob = base64Decode(onDisk.at("settings.fontSize").at("$data").get<std::string>());
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::string(blob->begin(), blob->end()), "12");
}

TEST_F(AppSettingsTest, DoublesAreWrittenInTheirShortestForm) {
    struct Case {
        double value;
        // No text means that encoding refuses the value: JSON has no form for NaN or infinity.
        std::optional<std::string> text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {12, "12"},
             {14.5, "14.5"},
             {0.1, "0.1"},
             {-3, "-3"},
             {1e20, "1e+20"},
             {std::nan(""), std::nullopt},
             {std::numeric_limits<double>::infinity(), std::nullopt},
         }) {
        EXPECT_EQ(AppSettings::encodeSetting(c.value), c.text) << c.value;
        // Reading back makes sense only where a text was produced. It also shows that the short
        // form loses nothing, for example 0.1 becomes "0.1" and returns as the same double.
        if (c.text) {
            EXPECT_EQ(AppSettings::decodeSetting<double>(*c.text), c.value) << *c.text;
        }
    }
}

TEST_F(AppSettingsTest, StoredSettingsReadBackIntoEqualValues) {
    std::vector<Favorite> favorites{Favorite{Uuid::random(), "Srv", "/srv", Uuid::random()}};
    std::vector<UserCommand> commands{UserCommand{Uuid::random(), "Edit", "vi %N", true}};
    KeyBindings bindings{{"copy", {}}, {"view", {KeyShortcut{"x", KeyShortcut::Modifiers::command()}}}};
    {
        // Runs in its own block so that the object is gone before the second one loads. As no
        // flags are set, this construction runs the migrations, and the later one must not run
        // them again.
        AppSettings settings(defaults);
        settings.setShowHidden(true);
        settings.setFontSize(15.5);
        settings.setSizeDisplay(SizeDisplay::exact);
        settings.setParallelTransfers(4);
        settings.setFavorites(favorites);
        settings.setUserCommands(commands);
        settings.setKeyBindings(bindings);
        settings.setTheme(ColorTheme::glacierDunkel());
        settings.setDateFormat("yyyy-MM-dd");
        EXPECT_EQ(listDateFormatter().pattern(), "yyyy-MM-dd") << "lists use a new format at once";
        // The opposite of what the sidebar migration stores, so a second run of it would show up
        // below as true. The exact size display set above plays the same part for its own
        // migration.
        settings.setShowSidebar(false);
    }
    AppSettings reloaded(defaults);
    EXPECT_TRUE(reloaded.showHidden());
    EXPECT_EQ(reloaded.fontSize(), 15.5);
    EXPECT_EQ(reloaded.sizeDisplay(), SizeDisplay::exact) << "the migration ran once only";
    EXPECT_FALSE(reloaded.showSidebar()) << "the sidebar migration ran once only";
    EXPECT_EQ(reloaded.parallelTransfers(), 4);
    EXPECT_EQ(reloaded.favorites(), favorites);
    EXPECT_EQ(reloaded.userCommands(), commands);
    EXPECT_EQ(reloaded.keyBindings(), bindings);
    EXPECT_EQ(reloaded.theme(), ColorTheme::glacierDunkel());
    EXPECT_EQ(reloaded.dateFormat(), "yyyy-MM-dd");
    EXPECT_EQ(listDateFormat(), "yyyy-MM-dd") << "loading applies the date format";
    EXPECT_EQ(listDateFormatter().pattern(), "yyyy-MM-dd");
}

TEST_F(AppSettingsTest, UndecodableValuesGiveTheDefault) {
    setMigrationFlags();
    struct Case {
        const char* key;
        const char* text;  // nullptr: a value that is not a data blob
    };
    // The texts fail in different ways: a wrong JSON type, as 1 for a Boolean; text that is cut
    // off, empty or followed by more; a fraction where an integer is due; a number above the
    // 64-bit limit of 9223372036854775807; an unknown or wrongly capitalised enum name; and an
    // object that lacks members.
    const std::vector<Case> cases{
        {"settings.showParentEntry", "1"},
        {"settings.showParentEntry", "tru"},
        {"settings.showParentEntry", nullptr},
        {"settings.showParentEntry", ""},
        {"settings.showParentEntry", "true false"},
        {"settings.fontSize", R"("16")"},
        {"settings.vavoZorevLimitGB", "10.5"},
        {"settings.vavoZorevLimitGB", "99999999999999999999"},
        {"settings.parallelTransfers", R"("2")"},
        {"settings.quickSearchMode", R"("words")"},
        {"settings.quickSearchMode", R"("Letters")"},
        {"settings.sizeDisplay", R"("bytes")"},
        {"settings.dateFormat", "null"},
        {"settings.favorites", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Home"})"},
        {"settings.userCommands", R"("cd %P")"},
        {"settings.keyBindings", R"({"copy":[{"key":"F5","modifiers":"0"}]})"},
        {"settings.keyBindings", R"([])"},
        {"settings.toolbarItems", R"(["refresh",)"},
        {"settings.theme", R"({"name":"Mine"})"},
    };
    // Built once from the untouched store, and used only to show that the ids of the default
    // commands are made anew on each load.
    AppSettings reference(defaults);
    for (const Case& c : cases) {
        std::string key = c.key;
        // A null text stores the plain string "false" in place of a blob. Even though it spells a
        // valid Boolean, it has to be refused because of its form, so the default true remains.
        if (c.text)
            store(key, c.text);
        else
            defaults.setString(key, "false");
        AppSettings settings(defaults);
        std::string what = key + " = " + (c.text ? c.text : "a text value");
        // The whole group is checked for each case, not just the damaged setting, so that one bad
        // value is seen not to disturb its neighbours.
        EXPECT_EQ(settings.showParentEntry(), true) << what;
        EXPECT_EQ(settings.fontSize(), 12) << what;
        EXPECT_EQ(settings.vavoZorevLimitGB(), 10) << what;
        EXPECT_EQ(settings.parallelTransfers(), 2) << what;
        EXPECT_EQ(settings.quickSearchMode(), QuickSearchMode::letters) << what;
        EXPECT_EQ(settings.sizeDisplay(), SizeDisplay::exact) << what;
        EXPECT_EQ(settings.dateFormat(), "dd.MM.yy HH:mm") << what;
        EXPECT_EQ(settings.favorites().size(), 5u) << what;
        ASSERT_EQ(settings.userCommands().size(), 2u) << what;
        EXPECT_EQ(settings.userCommands()[0].command, "cd %P") << what;
        EXPECT_NE(settings.userCommands()[0].id, reference.userCommands()[0].id) << what << ": defaults get new ids";
        EXPECT_TRUE(settings.keyBindings().empty()) << what;
        EXPECT_EQ(settings.toolbarItems().size(), 29u) << what;
        EXPECT_EQ(settings.theme(), ColorTheme::system()) << what;
        EXPECT_EQ(stored(key), c.text ? c.text : "<not data>") << what << ": nothing is written back";
        // Without this the next case would load two damaged values, and a failure could not be
        // tied to one of them.
        defaults.remove(key);
    }
}

// One bad element costs that element alone, and a setting that did not decode keeps its stored bytes
// across the saves of other settings until the user gives it a value; then the unreadable part is
// kept aside.
TEST_F(AppSettingsTest, AnUnreadableSettingOrListElementIsKeptByteForByteUntilTheUserReplacesIt) {
    setMigrationFlags();
    // Only the middle element is bad: its runInTerminal is the text "yes" instead of a Boolean.
    // The first and third must survive with their order kept.
    const std::string commands =
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"List","command":"ls -l %S","runInTerminal":false},)"
        R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","title":"Top","command":"top","runInTerminal":"yes"},)"
        R"({"id":"16FD2706-8BAF-433B-82EB-8C7FADA847DA","title":"Size","command":"du -sh %S","runInTerminal":true}])";
    // This text ends in the middle of an object, so no part of it can be used, unlike the two
    // lists, where single elements can be skipped.
    const std::string theme = R"({"name":"Mine","background":)";
    const std::string toolbar = R"(["refresh",1,"-"])";
    store("settings.userCommands", commands);
    store("settings.theme", theme);
    store("settings.toolbarItems", toolbar);
    {
        AppSettings settings(defaults);
        ASSERT_EQ(settings.userCommands().size(), 2u);
        EXPECT_EQ(settings.userCommands()[0].title, "List");
        EXPECT_EQ(settings.userCommands()[1].title, "Size");
        EXPECT_EQ(settings.toolbarItems(), (std::vector<std::string>{"refresh", "-"}));
        EXPECT_EQ(settings.theme(), ColorTheme::system());
        // The order expected here is not the one in which the values were stored above, where the
        // theme came before the toolbar.
        EXPECT_EQ(settings.unreadableSettings(),
                  (std::vector<Setting>{Setting::userCommands, Setting::toolbarItems, Setting::theme}));
        const std::optional<std::string> report = settings.unreadableReport();
        ASSERT_TRUE(report) << "the user is told";
        EXPECT_NE(report->find("\u201CuserCommands\u201D, \u201CtoolbarItems\u201D, \u201Ctheme\u201D"),
                  std::string::npos)
            << *report;
        // Each setter saves the whole table, so these two calls are where the decoded remainder,
        // two commands out of three, would overwrite the original text if unreadable settings were
        // not held back.
        settings.setShowHidden(true);
        settings.setFavorites({});
    }
    UserDefaults reread(file);
    const auto storedIn = [&](const std::string& key) {
        auto data = reread.data(key);
        return data ? std::string(data->begin(), data->end()) : std::string("<none>");
    };
    EXPECT_EQ(storedIn("settings.showHidden"), "true");
    EXPECT_EQ(storedIn("settings.userCommands"), commands) << "an unrelated save leaves it byte for byte";
    EXPECT_EQ(storedIn("settings.theme"), theme);
    EXPECT_EQ(storedIn("settings.toolbarItems"), toolbar);

    AppSettings again(reread);
    EXPECT_EQ(again.userCommands().size(), 2u) << "still the user's commands on the next start";
    // Assigning the value the setting already has still counts as the user's choice: it ends the
    // protection of the stored text and moves the unreadable part aside.
    again.setUserCommands(again.userCommands());
    again.setTheme(ColorTheme::system());
    const json written = json::parse(storedIn("settings.userCommands"));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1]["title"], "Size");
    // The part set aside goes under the setting's own key with "unreadable." in front, as a JSON
    // array. For a list it holds only the element that failed, here the one titled "Top".
    const json aside = json::parse(storedIn("unreadable.settings.userCommands"));
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0]["runInTerminal"], "yes") << "the bad element is kept aside";
    // Text that does not parse cannot be embedded as JSON, so the array holds it whole as one
    // string.
    EXPECT_EQ(json::parse(storedIn("unreadable.settings.theme")), json::array({theme}));
    EXPECT_EQ(storedIn("settings.toolbarItems"), toolbar) << "not given a value yet";

    // A store of its own is needed, because the fixture's file still contains the unreadable
    // toolbar.
    test::TempTree clean;
    UserDefaults cleanDefaults(clean.path("defaults.json"));
    EXPECT_EQ(AppSettings(cleanDefaults).unreadableReport(), std::nullopt);
}

// A value of another form than the stored blob, written into the file by hand, survives the saves of
// other settings and is kept aside once the user gives the setting a value.
TEST_F(AppSettingsTest, AStoredValueOfTheWrongFormIsKeptUntilTheUserReplacesIt) {
    struct Case {
        Setting setting;
        json stored;
    };
    const std::vector<Case> cases = {
        {Setting::dateFormat, 7},
        {Setting::favorites, 7},
        {Setting::theme, json::array({1, 2, 3})},
        {Setting::showHidden, "yes"},
        {Setting::keyBindings, json{{"$data", 5}}},
    };
    // This text becomes the complete file, so the flags have to be part of it; otherwise the first
    // load would migrate and write to the store before the comparison.
    json written = {{AppSettings::readableSizeMigrationFlag, true},
                    {AppSettings::fontMigrationFlag, true},
                    {AppSettings::basketDiscoverFlag, true}};
    for (const Case& c : cases) written[AppSettings::key(c.setting)] = c.stored;
    // Written straight to the file because the values must lack the "$data" wrapping that
    // setData() gives. The last case does have that member, but with a number where the base64
    // text belongs.
    tree.file("defaults.json", written.dump());
    {
        AppSettings settings(defaults);
        EXPECT_EQ(settings.dateFormat(), AppSettings::defaultDateFormat);
        EXPECT_EQ(settings.unreadableSettings().size(), cases.size()) << "the user is told";
        settings.setShowParentEntry(false);
    }
    UserDefaults reread(file);
    for (const Case& c : cases)
        EXPECT_EQ(reread.object(AppSettings::key(c.setting)), c.stored)
            << AppSettings::name(c.setting) << ": an unrelated save leaves it as it was";

    // These settings write through reread itself, so the checks below can ask the same object
    // without opening the file again.
    AppSettings again(reread);
    again.setDateFormat("yyyy-MM-dd");
    again.setFavorites({});
    again.setTheme(ColorTheme::system());
    again.setShowHidden(true);
    again.setKeyBindings({});
    for (const Case& c : cases) {
        SCOPED_TRACE(AppSettings::name(c.setting));
        // data() gives a value only for a blob, so this passes only once the handwritten value has
        // been replaced by an encoded one.
        EXPECT_TRUE(reread.data(AppSettings::key(c.setting))) << "the user's value is stored";
        const auto aside = reread.data("unreadable." + AppSettings::key(c.setting));
        ASSERT_TRUE(aside);
        // What was valid JSON is kept as it was inside the array, so 7 becomes [7] and not ["7"].
        EXPECT_EQ(json::parse(aside->begin(), aside->end()), json::array({c.stored}));
    }
}

TEST_F(AppSettingsTest, MigrationsRunOnceAndLaterChoicesStay) {
    struct Case {
        const char* what;
        std::optional<std::string> storedFont;
        bool fontFlag;
        double expectedFont;
    };
    // On a first start only a stored 12 or the lack of a readable number leads to 14; a 13 is
    // taken as the user's choice and stays. Once the flag is set, a stored 12 is kept and an empty
    // store gives the plain default of 12.
    for (const Case& c : std::initializer_list<Case>{
             {"stored 12, first start", "12", false, 14},
             {"stored 12 after the migration", "12", true, 12},
             {"stored 13, first start", "13", false, 13},
             {"nothing stored, first start", std::nullopt, false, 14},
             {"a text stored, first start", R"("12")", false, 14},
             {"nothing stored after the migration", std::nullopt, true, 12},
         }) {
        test::TempTree own;
        // Inside the loop this variable hides the fixture's store() function; after the loop the
        // name means the function again. Each row has its own file, so the flag set by one load
        // cannot affect the next row.
        UserDefaults store(own.path("d.json"));
        if (c.storedFont) store.setData("settings.fontSize", {c.storedFont->begin(), c.storedFont->end()});
        if (c.fontFlag) store.setBool(AppSettings::fontMigrationFlag, true);
        AppSettings settings(store);
        EXPECT_EQ(settings.fontSize(), c.expectedFont) << c.what;
        EXPECT_TRUE(store.boolean(AppSettings::fontMigrationFlag)) << c.what << ": the flag is set on every start";
    }

    // Sizes become readable once; choosing exact afterwards sticks.
    store("settings.sizeDisplay", R"("exact")");
    // Each temporary AppSettings in this part stands for one program start. This first one runs
    // the migrations on the fixture's store, which the loop above left alone.
    EXPECT_EQ(AppSettings(defaults).sizeDisplay(), SizeDisplay::human);
    EXPECT_EQ(stored("settings.sizeDisplay"), R"("human")");
    AppSettings(defaults).setSizeDisplay(SizeDisplay::exact);
    EXPECT_EQ(AppSettings(defaults).sizeDisplay(), SizeDisplay::exact);

    // The sidebar is shown once without reading the stored value; hiding it afterwards sticks.
    defaults.remove(AppSettings::basketDiscoverFlag);
    store("settings.showSidebar", "false");
    EXPECT_TRUE(AppSettings(defaults).showSidebar());
    EXPECT_EQ(stored("settings.showSidebar"), "true");
    AppSettings(defaults).setShowSidebar(false);
    EXPECT_FALSE(AppSettings(defaults).showSidebar());
}

TEST_F(AppSettingsTest, OlderStoredThemesAreRepaired) {
    setMigrationFlags();
    // Plants a theme without going through setTheme(), so that the repair is seen to happen in the
    // load. ordered_json keeps the members in the order in which to_json adds them, where plain
    // json would sort them by name.
    auto storeTheme = [&](const ColorTheme& theme) {
        nlohmann::ordered_json json;
        to_json(json, theme);
        store("settings.theme", json.dump());
    };
    FileColorRule userRule{fixedID, "*.log", "#123456"};

    ColorTheme beDesk = ColorTheme::bea();
    beDesk.name = "BeDesk";
    storeTheme(beDesk);
    EXPECT_EQ(AppSettings(defaults).theme().name, "Bea");
    // This rename changes the stored text as well, in contrast to the repairs in the table that
    // follows.
    EXPECT_EQ(json::parse(stored("settings.theme")).at("name"), "Bea") << "written back while loading";

    struct Case {
        const char* what;
        std::function<void(ColorTheme&)> change;
        std::string expectedName;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"old light colours",
              [](ColorTheme& t) {
                  t = ColorTheme::hell();
                  t.name = "Classic";
              },
              "Hell"},
             {"old NC colours",
              [](ColorTheme& t) {
                  t.background = "#0000A8";
                  t.headerActiveBackground = "#00A8A8";
                  t.name = "Norton";
              },
              "NC"},
             {"old glacier name", [](ColorTheme& t) { t.name = "Glacier"; }, "Glacier Hell"},
             {"old glacier colours",
              [](ColorTheme& t) {
                  t.background = "#F6F8FD";
                  t.headerActiveBackground = "#347AC7";
              },
              "Glacier Hell"},
             {"system colours under another name",
              [](ColorTheme& t) {
                  t = ColorTheme::system();
                  t.name = "Auto";
              },
              "System"},
         }) {
        // Each row starts from the dark theme and changes only part of it. In the row with the old
        // glacier name the dark colours stay, so there the name alone leads to the new one; in the
        // row after it the name stays dark and two colours decide.
        ColorTheme theme = ColorTheme::dunkel();
        c.change(theme);
        storeTheme(theme);
        // Taken after storing and before loading, so the comparison below detects any write made
        // by the load.
        std::string before = stored("settings.theme");
        EXPECT_EQ(AppSettings(defaults).theme().name, c.expectedName) << c.what;
        EXPECT_EQ(stored("settings.theme"), before) << c.what << ": repaired in memory only";
    }

    // The old Kaleido colours become the built-in theme's, keeping the user's rules.
    ColorTheme oldKaleido = ColorTheme::kaleido();
    oldKaleido.background = "#F4FAFF";
    oldKaleido.headerActiveBackground = "#007CCB";
    oldKaleido.text = "#000000";
    oldKaleido.fileColors = {userRule};
    storeTheme(oldKaleido);
    ColorTheme expectedKaleido = ColorTheme::kaleido();
    expectedKaleido.fileColors = {userRule};
    // Whole themes are compared, so the text colour set to black above has to give way too, while
    // the user's file rule is the one thing carried over.
    EXPECT_EQ(AppSettings(defaults).theme(), expectedKaleido);

    // The old Retro 3.1 greys and header become the current ones, pair by pair.
    ColorTheme oldRetro = ColorTheme::retro31();
    // Three pairs are made old here: the two backgrounds, the active header with its text, and the
    // cursor with its text.
    oldRetro.background = "#E8E8E8";
    oldRetro.background2 = "#E8E8E8";
    oldRetro.headerActiveBackground = "#A8C6E5";
    oldRetro.headerActiveText = "#101010";
    oldRetro.cursorBackground = "#000080";
    oldRetro.cursorText = "#FFFFFF";
    oldRetro.fileColors = {userRule};
    storeTheme(oldRetro);
    ColorTheme expectedRetro = ColorTheme::retro31();
    expectedRetro.fileColors = {userRule};
    EXPECT_EQ(AppSettings(defaults).theme(), expectedRetro);
    oldRetro.headerActiveText = "#FFFFFF";  // only half of the old pair: the header stays
    storeTheme(oldRetro);
    EXPECT_EQ(AppSettings(defaults).theme().headerActiveBackground, "#A8C6E5");

    // Steps 2 to 5 test colours only; an edited theme with other colours keeps its name.
    ColorTheme edited = ColorTheme::hell();
    // Starts from the same colours as the row named "Classic" above, which was renamed to "Hell".
    // The one header colour changed here is enough to break that match, so the user's name
    // survives.
    edited.name = "My Light";
    edited.headerActiveBackground = "#000000";
    storeTheme(edited);
    EXPECT_EQ(AppSettings(defaults).theme().name, "My Light");
}

TEST_F(AppSettingsTest, EachWriteSavesEverythingAndPostsOnce) {
    AppSettings settings(defaults);
    ChangeCounter changes(settings);
    settings.setShowHidden(true);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(stored("settings.showHidden"), "true");
    // Setters do not compare with the current value, so code that writes from inside an observer
    // cannot count on an unchanged value to stop the notifications.
    settings.setShowHidden(true);
    EXPECT_EQ(changes.count, 2) << "every write saves, also of an unchanged value";

    // The notification comes after the values are stored.
    std::string storedDuringNotification;
    // Reads the store from inside the delivery, which is the only moment that can show the order:
    // if the post came before the save, the old font name would be captured.
    ChangeCounter reader(settings, [&] { storedDuringNotification = stored("settings.fontName"); });
    settings.setFontName("Mono");
    EXPECT_EQ(storedDuringNotification, R"("Mono")");
}

TEST_F(AppSettingsTest, AWriteFromAnObserverOfTheSaveIsStoredAndAnnouncedOnceMore) {
    AppSettings settings(defaults);
    bool written = false;
    ChangeCounter changes(settings, [&] {
        // The write below leads to a second delivery, which arrives here again; this guard keeps
        // the test at one extra write. The next test leaves it out on purpose.
        if (written) return;
        written = true;
        settings.setShowQueue(true);  // a window that follows one setting with another
    });
    settings.setShowPreview(true);
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(stored("settings.showQueue"), "true") << "the observer's change must not be lost";
    EXPECT_TRUE(AppSettings(defaults).showQueue());
}

TEST_F(AppSettingsTest, AnObserverThatAlwaysWritesCannotMakeSavesEndless) {
    AppSettings settings(defaults);
    std::int64_t next = 3;
    ChangeCounter changes(settings, [&] { settings.setParallelTransfers(next++); });
    settings.setShowPreview(true);
    // Follow the numbers: setShowPreview leads to the first delivery, which writes 3; that write
    // leads to the second delivery, which writes 4; then delivery ends. The count is thus 2 and
    // the value 4, stored without a notification of its own.
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(settings.parallelTransfers(), 4);
    EXPECT_EQ(stored("settings.parallelTransfers"), "4") << "the change made during the second delivery is stored";
}

TEST_F(AppSettingsTest, AnObserverThatThrowsDoesNotStopLaterSaves) {
    AppSettings settings(defaults);
    bool fail = true;
    ChangeCounter changes(settings, [&] {
        if (fail) throw std::runtime_error("observer failed");
    });
    // The exception travels from the observer through the post and out of the setter, so a caller
    // of any setter can meet it.
    EXPECT_THROW(settings.setShowHidden(true), std::runtime_error);
    fail = false;
    settings.setShowHidden(false);
    // One count from the delivery that threw and one from the save after it. If the failed save
    // still counted as running, the second write would be treated as made from within it and this
    // notification would be missing.
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(stored("settings.showHidden"), "false");
}

TEST_F(AppSettingsTest, SettingObserversSeeTheNewValueBeforeItIsStored) {
    AppSettings settings(defaults);
    std::vector<std::string> seen;
    // The callback reads both sides at once: the getter already gives 20 while the store still has
    // the 14 left by the font migration. Such an observer must therefore use the getter and not
    // the stored text.
    auto fontObservation = settings.observe(Setting::fontSize, [&] {
        seen.push_back("fontSize " + std::to_string(static_cast<int>(settings.fontSize())) + ", stored " +
                       stored("settings.fontSize"));
    });
    auto allObservation =
        settings.observeAll([&](Setting setting) { seen.push_back(std::string(AppSettings::name(setting))); });
    settings.setFontSize(20);
    settings.setShowHidden(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"fontSize 20, stored 14", "fontSize", "showHidden"}));
    // Resetting an observation ends it, so the font change after both resets adds nothing and the
    // list stays at three entries.
    fontObservation.reset();
    allObservation.reset();
    settings.setFontSize(21);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(AppSettingsTest, SettingNamesAndKeys) {
    EXPECT_EQ(AppSettings::key(Setting::safeCopyVerify), "settings.safeCopyVerify");
    EXPECT_EQ(AppSettings::name(Setting::showHidden), "showHidden");
    EXPECT_EQ(AppSettings::name(Setting::showDriveButtons), "showDriveButtons");
    EXPECT_EQ(AppSettings::settingNamed("vavoZorevLimitGB"), Setting::vavoZorevLimitGB);
    // The lookup takes the bare name; the stored key with its "settings." prefix is not accepted.
    EXPECT_FALSE(AppSettings::settingNamed("settings.showHidden"));
}

TEST_F(AppSettingsTest, OtherCodeReadsStoredSettingsStraightFromTheDefaults) {
    AppSettings settings(defaults);
    // loadSetting() needs no AppSettings object: it takes the store, the name without prefix and
    // the value to fall back on.
    EXPECT_TRUE(AppSettings::loadSetting(defaults, "safeCopyVerify", true)) << "nothing stored yet";
    settings.setSafeCopyVerify(false);
    settings.setVavoZorevLimitGB(3);
    UserDefaults reopened(file);
    EXPECT_FALSE(AppSettings::loadSetting(reopened, "safeCopyVerify", true));
    // The type is spelled out because the literal 10 would otherwise make it an int, while this
    // setting is a 64-bit integer.
    EXPECT_EQ(AppSettings::loadSetting<std::int64_t>(reopened, "vavoZorevLimitGB", 10), 3);
    // The fallback is false, yet true comes back: this setting was never assigned, but the setters
    // above saved the whole table and its default along with it.
    EXPECT_TRUE(AppSettings::loadSetting(reopened, "safeCopyBackup", false));
    store("settings.safeCopyHistory", "\"no\"");
    EXPECT_TRUE(AppSettings::loadSetting(defaults, "safeCopyHistory", true));
}

TEST_F(AppSettingsTest, AValueThatCannotBeEncodedIsLeftUnwrittenWhileTheOthersAreWritten) {
    AppSettings settings(defaults);
    settings.setFavorites({Favorite{fixedID, "Home", "/home/me", std::nullopt}});
    std::string before = stored("settings.favorites");
    // The byte 0xFF cannot occur in UTF-8, so this name has no JSON text. The setter keeps it in
    // memory, while the store keeps the last list that could be encoded.
    settings.setFavorites({Favorite{fixedID, "Bad \xFF name", "/x", std::nullopt}});
    EXPECT_EQ(stored("settings.favorites"), before);
    // The bad favorite is still in memory during this save, so it also shows that one failing
    // setting does not stop the ones around it.
    settings.setFontName("Mono");
    EXPECT_EQ(stored("settings.fontName"), R"("Mono")");
}

TEST_F(AppSettingsTest, TheLanguageChoiceIsStoredForTheNextStart) {
    AppSettings settings(defaults);
    settings.setLanguageOverride("de");
    // Stored as a plain array of language codes and not as a blob, unlike the setting itself on
    // the next line.
    EXPECT_EQ(defaults.object("AppleLanguages"), json::array({"de"}));
    EXPECT_EQ(stored("settings.languageOverride"), R"("de")");
    // An empty choice removes the key altogether instead of leaving a list with an empty code.
    settings.setLanguageOverride("");
    EXPECT_FALSE(defaults.hasKey("AppleLanguages"));
    // Loading does not touch it.
    defaults.setObject("AppleLanguages", json::array({"en"}));
    store("settings.languageOverride", R"("de")");
    AppSettings reloaded(defaults);
    EXPECT_EQ(reloaded.languageOverride(), "de");
    // Only the setter writes this key. The load read "de" from the setting and left the differing
    // "en" in place.
    EXPECT_EQ(defaults.object("AppleLanguages"), json::array({"en"}));
}

TEST_F(AppSettingsTest, EffectiveShortcutsPreferTheUsersBindings) {
    AppSettings settings(defaults);
    using List = std::vector<KeyShortcut>;
    EXPECT_EQ(settings.shortcuts(CommandID::copy), (List{{"F5", {}}}));
    EXPECT_TRUE(settings.shortcuts(CommandID::customizeToolbar).empty());
    EXPECT_TRUE(settings.shortcutConflicts().empty()) << "the defaults share no shortcut";

    // An entry in the user's map replaces the defaults of its command completely, even when its
    // list is empty; a command without an entry, such as view, keeps its default of F3. The entry
    // for an unknown command is stored but leads to no conflict.
    settings.setKeyBindings({{"copy", {}},
                             {"customizeToolbar", {{"t", KeyShortcut::Modifiers::command()}}},
                             {"noSuchCommand", {{"F5", {}}}}});
    EXPECT_TRUE(settings.shortcuts(CommandID::copy).empty()) << "an empty list removes the defaults";
    EXPECT_EQ(settings.shortcuts(CommandID::customizeToolbar), (List{{"t", KeyShortcut::Modifiers::command()}}));
    EXPECT_EQ(settings.shortcuts(CommandID::view), (List{{"F3", {}}}));
    // Ctrl+T (command t) is also a default of newTab.
    auto conflicts = settings.shortcutConflicts();
    // Only the shared shortcut is reported. F5 is no conflict here although the map mentions it,
    // since copy has given it up.
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts.at(KeyShortcut{"t", KeyShortcut::Modifiers::command()}),
              (std::vector<CommandID>{CommandID::newTab, CommandID::customizeToolbar}));
}

TEST_F(AppSettingsTest, ConflictsListTheCommandsInDeclarationOrder) {
    AppSettings settings(defaults);
    KeyShortcut f5{"F5", {}};
    settings.setKeyBindings({{"view", {f5}}});
    auto conflicts = settings.shortcutConflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    // The order follows the CommandID declaration and not who took the shortcut first: view comes
    // first although F5 is the default of copy.
    EXPECT_EQ(conflicts.at(f5), (std::vector<CommandID>{CommandID::view, CommandID::copy}));

    // One command listing a shortcut twice conflicts with itself.
    settings.setKeyBindings({{"help", {f5, KeyShortcut{"F1", {}}, KeyShortcut{"F1", {}}}}, {"copy", {}}});
    // The new map replaces the former one entirely, so view is back on F3 and only help holds F5.
    // F1 is listed twice for help, which gives the same command twice in the result.
    conflicts = settings.shortcutConflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts.at(KeyShortcut{"F1", {}}), (std::vector<CommandID>{CommandID::help, CommandID::help}));
    EXPECT_FALSE(conflicts.contains(f5)) << "copy no longer uses F5";
}

TEST_F(AppSettingsTest, TheSharedSettingsLiveInTheStandardSuite) {
    // Unlike the rest, this test writes to the standard store and to an object that lives as long
    // as the process, so what it sets remains visible to tests that run later.
    AppSettings& shared = AppSettings::shared();
    EXPECT_EQ(&shared.defaults(), &UserDefaults::standard());
    EXPECT_EQ(&AppSettings::shared(), &shared);
    shared.setSizeDisplay(SizeDisplay::exact);
    // formatSize() without a mode has to follow the shared setting. Each step sets a mode and
    // compares with the call that names it, so the test does not depend on how 1000 is written
    // out.
    EXPECT_EQ(formatSize(1000), formatSize(1000, SizeDisplay::exact));
    shared.setSizeDisplay(SizeDisplay::human);
    EXPECT_EQ(formatSizeCompact(1000), formatSizeCompact(1000, SizeDisplay::human));
}
