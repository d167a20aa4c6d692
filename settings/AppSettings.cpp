/*
 * Turns each program setting into compact JSON and keeps its bytes in UserDefaults under
 * "settings." plus the setting's name, and keeps the live values as members. One macro table
 * drives everything: forEachDescriptor walks it for loading, saving, names and generic access by
 * type. The constructor loads every row, then runs one-time migrations; after that a setter
 * changes the member, calls takeOver, announces the change and ends in saveAll, which writes the
 * settings and posts a general notification. The set undecoded_ ties loading to saving: a setting
 * in it is skipped by storeAll, so its stored form survives until takeOver moves the unreadable
 * part to another key. For that reason takeOver has to run before the new value is stored.
 */
#include "settings/AppSettings.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <type_traits>
#include <utility>

#include "platform/Localizer.h"
#include "platform/Log.h"
#include "settings/Formatters.h"
#include "settings/JsonFields.h"

namespace skerro {

namespace {

const Log settingsLog("Settings");

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// Encoding: every value type of the settings to its JSON form. Records keep their members in
// declaration order, as other programs' stored files have them.
void encode(OrderedJson& json, bool value) { json = value; }
void encode(OrderedJson& json, std::int64_t value) { json = value; }
void encode(OrderedJson& json, double value) {
    if (!std::isfinite(value)) jsonfields::fail("a number that is not finite cannot be stored");
    // A whole value is written without a fraction: 12, not 12.0.
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0)
        json = static_cast<std::int64_t>(value);
    else
        json = value;
}
void encode(OrderedJson& json, const std::string& value) { json = value; }
// Both enums are stored as their raw text, which the matching decoders look up again, so changing
// a raw text makes values already stored undecodable.
void encode(OrderedJson& json, SizeDisplay value) { json = std::string(rawValue(value)); }
void encode(OrderedJson& json, QuickSearchMode value) { json = std::string(rawValue(value)); }
void encode(OrderedJson& json, const ColorTheme& value) { to_json(json, value); }
void encode(OrderedJson& json, const KeyBindings& value) {
    // Starting from an empty object matters when there are no bindings: a default-made JSON value
    // would be written as null, which the decoder refuses as not an object.
    json = OrderedJson::object();
    for (const auto& [command, shortcuts] : value) {
        // A command with no shortcuts is written as [] and not left out. shortcuts() reads a
        // present but empty entry as "no shortcut", whereas a missing entry brings the default
        // ones back.
        OrderedJson list = OrderedJson::array();
        for (const KeyShortcut& shortcut : shortcuts) {
            OrderedJson element;
            to_json(element, shortcut);
            list.push_back(std::move(element));
        }
        json[command] = std::move(list);
    }
}
template <typename Element>
void encode(OrderedJson& json, const std::vector<Element>& value) {
    json = OrderedJson::array();
    for (const Element& element : value) {
        OrderedJson encoded;
        // Strings are assigned directly; record types go through their own to_json, so a new
        // element type needs a to_json and a from_json to be usable in a list setting.
        if constexpr (std::is_same_v<Element, std::string>)
            encoded = element;
        else
            to_json(encoded, element);
        json.push_back(std::move(encoded));
    }
}

// Decoding: strict about JSON types; anything unexpected throws and the setting keeps its default.
void decode(const Json& json, bool& value) {
    if (!json.is_boolean()) jsonfields::fail("not a Boolean");
    value = json.get<bool>();
}
void decode(const Json& json, std::int64_t& value) {
    auto number = jsonfields::integerValue(json);
    if (!number) jsonfields::fail("not a whole number");
    value = *number;
}
void decode(const Json& json, double& value) {
    // Integers have to be accepted as well as fractions, because encode writes a whole double such
    // as 14.0 as 14.
    if (!json.is_number()) jsonfields::fail("not a number");
    value = json.get<double>();
}
void decode(const Json& json, std::string& value) {
    if (!json.is_string()) jsonfields::fail("not a string");
    value = json.get<std::string>();
}
// The text is decoded first, so a JSON value of another type fails there, and an unknown text
// fails at the lookup. In both cases the target is not touched.
void decode(const Json& json, SizeDisplay& value) {
    std::string text;
    decode(json, text);
    auto display = sizeDisplayFromRawValue(text);
    if (!display) jsonfields::fail("unknown size display " + text);
    value = *display;
}
void decode(const Json& json, QuickSearchMode& value) {
    std::string text;
    decode(json, text);
    auto mode = quickSearchModeFromRawValue(text);
    if (!mode) jsonfields::fail("unknown quick search mode " + text);
    value = *mode;
}
void decode(const Json& json, ColorTheme& value) { from_json(json, value); }
template <typename Element>
void decode(const Json& json, std::vector<Element>& value) {
    if (!json.is_array()) jsonfields::fail("not a list");
    // Elements collect in a local list that replaces the target only at the end, so a failing
    // element leaves the target as it was. Here one bad element fails the whole list;
    // decodeElements is the tolerant counterpart.
    std::vector<Element> elements;
    elements.reserve(json.size());
    for (const Json& element : json) {
        Element decoded;
        if constexpr (std::is_same_v<Element, std::string>)
            decode(element, decoded);
        else
            from_json(element, decoded);
        elements.push_back(std::move(decoded));
    }
    value = std::move(elements);
}
void decode(const Json& json, KeyBindings& value) {
    if (!json.is_object()) jsonfields::fail("not an object");
    KeyBindings bindings;
    // Each command's list is decoded strictly, so a single bad shortcut makes the whole set of
    // bindings fail. Command names are not checked here.
    for (const auto& [command, list] : json.items()) decode(list, bindings[command]);
    value = std::move(bindings);
}

// Decodes what can be decoded: a list keeps the elements that decode, in their order, and hands the
// others to `rejected`, so one bad element costs the user that element alone. Other values decode
// whole.
template <typename Element>
void decodeElements(const Json& json, std::vector<Element>& value, std::vector<Json>& rejected) {
    if (!json.is_array()) jsonfields::fail("not a list");
    std::vector<Element> elements;
    for (const Json& element : json) {
        // The try block sits inside the loop so that a failure ends one element and not the list.
        // For a list of strings, ["a", 5, "b"] gives the value ["a", "b"] and hands 5 to rejected.
        try {
            Element decoded;
            if constexpr (std::is_same_v<Element, std::string>)
                decode(element, decoded);
            else
                from_json(element, decoded);
            elements.push_back(std::move(decoded));
        } catch (const std::exception&) {
            // The element is kept in its original JSON form, since takeOver later writes it under
            // the key for unreadable parts.
            rejected.push_back(element);
        }
    }
    value = std::move(elements);
}
// Overload resolution picks the vector version above for lists, as it is the more specialised one,
// and this one for other types. Nothing is ever added to the rejected list here: the value decodes
// whole or the exception reaches the caller.
template <typename Value>
void decodeElements(const Json& json, Value& value, std::vector<Json>&) {
    decode(json, value);
}

// Ends a save even when an observer throws, so later saves are not refused for ever.
struct SavingGuard {
    // A reference to the flag in AppSettings, so the destructor clears the member itself on every
    // way out of saveAll.
    bool& saving;
    ~SavingGuard() { saving = false; }
};

}  // namespace

// Gives nothing when the value cannot be encoded, for example a double that is not finite.
// storeSetting then writes nothing, and the bytes stored earlier stay.
template <typename Value>
std::optional<std::string> AppSettings::encodeSetting(const Value& value) {
    try {
        OrderedJson json;
        encode(json, value);
        // Compact, no added whitespace; a text that is not UTF-8 makes dump() throw.
        return json.dump();
    } catch (const std::exception& error) {
        settingsLog.error("A setting cannot be encoded: %@", {LogArg::publicValue(error.what())});
        return std::nullopt;
    }
}

template <typename Value>
std::optional<Value> AppSettings::decodeSetting(std::string_view text) {
    // The last argument turns parse exceptions off: bad text gives a discarded value, which is
    // tested on the next line. Without that argument the parser would throw here, outside the try
    // block.
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        Value value{};
        decode(json, value);
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Falls back to the default both when nothing is stored and when the bytes do not decode, and does
// not tell the caller which it was. loadStored is the variant that records failures and keeps the
// readable elements of a list.
template <typename Value>
Value AppSettings::loadSetting(const UserDefaults& defaults, std::string_view name, Value defaultValue) {
    auto data = defaults.data("settings." + std::string(name));
    if (!data) return defaultValue;
    auto decoded = decodeSetting<Value>(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!decoded) return defaultValue;
    return std::move(*decoded);
}

template <typename Value>
void AppSettings::storeSetting(UserDefaults& defaults, const Value& value, std::string_view name) {
    auto text = encodeSetting(value);
    if (!text) return;
    defaults.setData("settings." + std::string(name), std::vector<std::uint8_t>(text->begin(), text->end()));
}

// The four templates are defined in this source file, so other source files can link only against
// the types instantiated here. A setting of a new type needs its own group of four lines: load,
// store, encode and decode.
template ColorTheme AppSettings::loadSetting<ColorTheme>(const UserDefaults&, std::string_view, ColorTheme);
template void AppSettings::storeSetting<ColorTheme>(UserDefaults&, const ColorTheme&, std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<ColorTheme>(const ColorTheme&);
template std::optional<ColorTheme> AppSettings::decodeSetting<ColorTheme>(std::string_view);
template KeyBindings AppSettings::loadSetting<KeyBindings>(const UserDefaults&, std::string_view, KeyBindings);
template void AppSettings::storeSetting<KeyBindings>(UserDefaults&, const KeyBindings&, std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<KeyBindings>(const KeyBindings&);
template std::optional<KeyBindings> AppSettings::decodeSetting<KeyBindings>(std::string_view);
template QuickSearchMode AppSettings::loadSetting<QuickSearchMode>(const UserDefaults&, std::string_view,
                                                                   QuickSearchMode);
template void AppSettings::storeSetting<QuickSearchMode>(UserDefaults&, const QuickSearchMode&, std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<QuickSearchMode>(const QuickSearchMode&);
template std::optional<QuickSearchMode> AppSettings::decodeSetting<QuickSearchMode>(std::string_view);
template SizeDisplay AppSettings::loadSetting<SizeDisplay>(const UserDefaults&, std::string_view, SizeDisplay);
template void AppSettings::storeSetting<SizeDisplay>(UserDefaults&, const SizeDisplay&, std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<SizeDisplay>(const SizeDisplay&);
template std::optional<SizeDisplay> AppSettings::decodeSetting<SizeDisplay>(std::string_view);
template bool AppSettings::loadSetting<bool>(const UserDefaults&, std::string_view, bool);
template void AppSettings::storeSetting<bool>(UserDefaults&, const bool&, std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<bool>(const bool&);
template std::optional<bool> AppSettings::decodeSetting<bool>(std::string_view);
template double AppSettings::loadSetting<double>(const UserDefaults&, std::string_view, double);
template void AppSettings::storeSetting<double>(UserDefaults&, const double&, std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<double>(const double&);
template std::optional<double> AppSettings::decodeSetting<double>(std::string_view);
template std::int64_t AppSettings::loadSetting<std::int64_t>(const UserDefaults&, std::string_view, std::int64_t);
template void AppSettings::storeSetting<std::int64_t>(UserDefaults&, const std::int64_t&, std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<std::int64_t>(const std::int64_t&);
template std::optional<std::int64_t> AppSettings::decodeSetting<std::int64_t>(std::string_view);
template std::string AppSettings::loadSetting<std::string>(const UserDefaults&, std::string_view, std::string);
template void AppSettings::storeSetting<std::string>(UserDefaults&, const std::string&, std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<std::string>(const std::string&);
template std::optional<std::string> AppSettings::decodeSetting<std::string>(std::string_view);
template std::vector<Favorite> AppSettings::loadSetting<std::vector<Favorite>>(const UserDefaults&, std::string_view,
                                                                               std::vector<Favorite>);
template void AppSettings::storeSetting<std::vector<Favorite>>(UserDefaults&, const std::vector<Favorite>&,
                                                               std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<std::vector<Favorite>>(const std::vector<Favorite>&);
template std::optional<std::vector<Favorite>> AppSettings::decodeSetting<std::vector<Favorite>>(std::string_view);
template std::vector<UserCommand> AppSettings::loadSetting<std::vector<UserCommand>>(const UserDefaults&,
                                                                                     std::string_view,
                                                                                     std::vector<UserCommand>);
template void AppSettings::storeSetting<std::vector<UserCommand>>(UserDefaults&, const std::vector<UserCommand>&,
                                                                  std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<std::vector<UserCommand>>(
    const std::vector<UserCommand>&);
template std::optional<std::vector<UserCommand>> AppSettings::decodeSetting<std::vector<UserCommand>>(std::string_view);
template std::vector<std::string> AppSettings::loadSetting<std::vector<std::string>>(const UserDefaults&,
                                                                                     std::string_view,
                                                                                     std::vector<std::string>);
template void AppSettings::storeSetting<std::vector<std::string>>(UserDefaults&, const std::vector<std::string>&,
                                                                  std::string_view);
template std::optional<std::string> AppSettings::encodeSetting<std::vector<std::string>>(
    const std::vector<std::string>&);
template std::optional<std::vector<std::string>> AppSettings::decodeSetting<std::vector<std::string>>(std::string_view);

// The instance is built on the first call, so that call also does the loading and the migrations.
// The language makes this construction happen once even if several threads arrive together.
AppSettings& AppSettings::shared() {
    static AppSettings settings(UserDefaults::standard());
    return settings;
}

// The table is filled once from the descriptor rows and then indexed by the enum value, so a
// lookup costs no search. The views point at string literals made by the macro and stay valid for
// the life of the program.
std::string_view AppSettings::name(Setting setting) {
    static const std::array<std::string_view, settingCount> names = [] {
        std::array<std::string_view, settingCount> table{};
        std::size_t rows = 0;
        forEachDescriptor([&](Setting each, std::string_view text, auto) {
            table[static_cast<std::size_t>(each)] = text;
            ++rows;
        });
        if (rows != settingCount) std::abort();  // every setting has its row
        return table;
    }();
    return names[static_cast<std::size_t>(setting)];
}

// The key under which the constructor looks for a setting, for example "settings.fontSize".
// storeSetting builds the same text from the bare name, so the two have to change together.
std::string AppSettings::key(Setting setting) { return "settings." + std::string(name(setting)); }

// Compares the exact spelling, including case, with each name in turn, and gives nothing for an
// unknown name.
std::optional<AppSettings::Setting> AppSettings::settingNamed(std::string_view text) {
    for (std::size_t i = 0; i < settingCount; ++i)
        if (name(static_cast<Setting>(i)) == text) return static_cast<Setting>(i);
    return std::nullopt;
}

std::vector<std::string> AppSettings::defaultToolbarItems() {
    return {"refresh",
            "-",
            "viewBrief",
            "viewFull",
            "viewThumbnails",
            "toggleHidden",
            "-",
            "invertMarks",
            "markGroup",
            "-",
            "back",
            "forward",
            "-",
            "pack",
            "unpack",
            "-",
            "connect",
            "disconnect",
            "-",
            "search",
            "multiRename",
            "synchronizeDirectories",
            "compareByContent",
            "-",
            "newTab",
            "hotlist",
            "togglePreview",
            "toggleQueue",
            "openTerminal"};
}

// Calls visit once for each row with the enum value, the name as text and a pointer to the member.
// The pointer's type differs from row to row, so a visitor must be a generic lambda that compiles
// for every setting type.
template <typename Visitor>
void AppSettings::forEachDescriptor(Visitor&& visit) {
    // Loading, saving, the names and the generic accessors all walk the table, in its order.
#define SKERRO_SETTING_DESCRIPTOR(Type, name, setter, fallback) \
    visit(Setting::name, std::string_view(#name), &AppSettings::name##_);
    // The list macro takes two row macros: the first for settings with a generated setter, the
    // second for those whose setter is written by hand. Both kinds are treated alike here.
    SKERRO_APP_SETTINGS(SKERRO_SETTING_DESCRIPTOR, SKERRO_SETTING_DESCRIPTOR)
#undef SKERRO_SETTING_DESCRIPTOR
}

template <typename Visitor>
void AppSettings::visitSettings(Visitor&& visit) {
    // Binds each member pointer to this object, so the visitor gets a reference to the live value
    // and can change it.
    forEachDescriptor([&](Setting setting, std::string_view, auto member) { visit(setting, this->*member); });
}

// Has three outcomes: nothing stored leaves the member at its default; a value that reads
// completely replaces it; anything else also enters the setting in undecoded_. For a partly
// readable list the member gets the good elements, and the others wait in keptAside_.
template <typename Value>
void AppSettings::loadStored(Setting setting, Value& member) {
    const auto data = defaults_.data(key(setting));
    if (!data) {
        // A value of another form (written by hand, or by another program) is kept as it is until
        // the user gives the setting a value, as a value that does not decode is.
        if (defaults_.hasKey(key(setting))) {
            settingsLog.error("A stored setting cannot be read: %@", {LogArg::publicValue(std::string(name(setting)))});
            undecoded_.insert(setting);
        }
        return;
    }
    const Json json = Json::parse(data->begin(), data->end(), nullptr, false);
    std::vector<Json> rejected;
    try {
        if (json.is_discarded()) jsonfields::fail("not JSON");
        // Decoding goes into a separate value, so an exception on the way leaves the member with
        // its default.
        Value value{};
        decodeElements(json, value, rejected);
        member = std::move(value);
    } catch (const std::exception& error) {
        settingsLog.error("A stored setting cannot be read: %@", {LogArg::publicValue(std::string(name(setting)))});
        undecoded_.insert(setting);
        return;
    }
    if (!rejected.empty()) {
        settingsLog.error("Parts of a stored setting cannot be read: %@",
                          {LogArg::publicValue(std::string(name(setting)))});
        undecoded_.insert(setting);
        // Only the refused elements are kept here, because the readable ones are already in the
        // member and will be stored with it.
        keptAside_[setting] = std::move(rejected);
    }
}

void AppSettings::takeOver(Setting setting) {
    // Settings that were read completely leave here at once. Removing the entry also lets storeAll
    // write the setting again, so a setter that skipped this call would change the value in memory
    // while storeAll kept passing it over.
    if (undecoded_.erase(setting) == 0) return;
    // What could not be read is about to be replaced: it moves to a key of its own, added to what an
    // earlier replacement put there, so nothing the user had is lost.
    const std::string asideKey = "unreadable." + key(setting);
    Json aside = Json::array();
    if (const auto earlier = defaults_.data(asideKey)) {
        Json parsed = Json::parse(earlier->begin(), earlier->end(), nullptr, false);
        if (parsed.is_array()) aside = std::move(parsed);
    }
    // What is put aside depends on how reading failed. A partly readable list adds just its
    // refused elements, so 5 from ["a", 5, "b"]; bytes that failed as a whole are added as one
    // string; a value that is not stored as bytes is added in its file form. The last two read the
    // setting's old entry, which is why the new value must not be stored yet.
    if (auto rejected = keptAside_.find(setting); rejected != keptAside_.end()) {
        for (Json& element : rejected->second) aside.push_back(std::move(element));
        keptAside_.erase(rejected);
    } else if (const auto data = defaults_.data(key(setting))) {
        aside.push_back(std::string(data->begin(), data->end()));
    } else if (const auto stored = defaults_.object(key(setting))) {
        aside.push_back(UserDefaults::toFileForm(*stored));
    }
    try {
        // The replace handler puts a substitute character in place of bytes that are not UTF-8.
        // With the default handler dump() would throw on them, and nothing would be put aside.
        const std::string text = aside.dump(-1, ' ', false, Json::error_handler_t::replace);
        defaults_.setData(asideKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::exception& error) {
        settingsLog.error("Unreadable parts of a setting cannot be kept: %@", {LogArg::publicValue(error.what())});
    }
}

// Reports the state at start-up: giving a setting a new value later does not take it off this
// list.
std::vector<AppSettings::Setting> AppSettings::unreadableSettings() const {
    return std::vector<Setting>(unreadableAtLoad_.begin(), unreadableAtLoad_.end());
}

// Joins up to two paragraphs with a blank line: one when UserDefaults names a copy of an
// unreadable settings file, one when single settings failed to load. With neither there is no
// report. The settings appear under their internal names, in quotation marks and separated by
// commas.
std::optional<std::string> AppSettings::unreadableReport() const {
    std::string names;
    for (Setting setting : unreadableAtLoad_) {
        if (!names.empty()) names += ", ";
        names += "\u201C" + std::string(name(setting)) + "\u201D";
    }
    const std::optional<std::filesystem::path> copy = defaults_.unreadableCopy();
    if (names.empty() && !copy) return std::nullopt;
    std::string text;
    if (copy)
        text = localizedFormat(
            "The settings file could not be read and was kept as \u201C%@\u201D; the defaults are "
            "in use.",
            {copy->string()});
    if (!names.empty()) {
        if (!text.empty()) text += "\n\n";
        text += localizedFormat(
            "These settings could not be read completely: %@. What could be read is in use; the "
            "rest stays stored unchanged until you change the setting.",
            {names});
    }
    return text;
}

AppSettings::AppSettings(UserDefaults& defaults) : defaults_(defaults) {
    // The flags and migrated values below reach the file in one write.
    UserDefaults::BatchWrite batch(defaults_);
    visitSettings([&](Setting setting, auto& member) { loadStored(setting, member); });
    // The copy has to be taken before the migrations, because their takeOver calls remove entries
    // from undecoded_. Otherwise an unreadable size display, for example, would be missing from
    // the report.
    unreadableAtLoad_ = undecoded_;

    // The migrations store directly and do not go through the setters, so no notification is sent
    // and saveAll does not run while the object is being built. The flag makes this change happen
    // once; a display chosen afterwards is kept.
    if (!defaults_.boolean(readableSizeMigrationFlag)) {
        sizeDisplay_ = SizeDisplay::human;
        takeOver(Setting::sizeDisplay);
        storeSetting(defaults_, sizeDisplay_, name(Setting::sizeDisplay));
        defaults_.setBool(readableSizeMigrationFlag, true);
    }
    // Only a size of exactly 12 is raised, to 14; a size of 13 stays 13.
    if (fontSize_ == 12 && !defaults_.boolean(fontMigrationFlag)) {
        fontSize_ = 14;
        takeOver(Setting::fontSize);
        storeSetting(defaults_, fontSize_, name(Setting::fontSize));
    }
    // The flag is set even when the size was not 12. Someone who has 13 now and picks 12 later
    // therefore keeps 12 at the next start.
    if (!defaults_.boolean(fontMigrationFlag)) defaults_.setBool(fontMigrationFlag, true);
    // The sidebar is shown once so that users discover the basket; later choices stay.
    if (!defaults_.boolean(basketDiscoverFlag)) {
        showSidebar_ = true;
        takeOver(Setting::showSidebar);
        defaults_.setBool(basketDiscoverFlag, true);
        storeSetting(defaults_, showSidebar_, name(Setting::showSidebar));
    }
    // Runs after loading, since it inspects the loaded theme. Apart from the first renaming it
    // changes the theme in memory only, and the result is stored by the next storeAll.
    migrateTheme();

    setListDateFormat(dateFormat_);
    applyDateFormatSetting();
}

// Repairs themes stored by older versions: renamed built-in themes, and colours that were changed later.
void AppSettings::migrateTheme() {
    ColorTheme& theme = theme_;
    if (theme.name == "BeDesk") {
        theme.name = "Bea";
        takeOver(Setting::theme);
        storeSetting(defaults_, theme, name(Setting::theme));
    }
    // From here on some themes are recognised by a pair of colours, whatever name was stored with
    // them. A theme of the user's own that has both colours gets the built-in name too.
    if (theme.background == "#FFFFFF" && theme.headerActiveBackground == "#3A6EA5") theme.name = "Hell";
    if (theme.background == "#0000A8" && theme.headerActiveBackground == "#00A8A8") theme.name = "NC";
    if (theme.name == "Glacier" || (theme.background == "#F6F8FD" && theme.headerActiveBackground == "#347AC7"))
        theme.name = "Glacier Hell";
    if (theme.background == "system:background" && theme.headerActiveBackground == "system:accent")
        theme.name = "System";
    if (theme.name == "Kaleido" && theme.background == "#F4FAFF" && theme.headerActiveBackground == "#007CCB") {
        // The file colour rules are moved out first because the next assignment replaces the whole
        // theme. They are then put back, so the rules survive while the other colours are renewed.
        std::vector<FileColorRule> rules = std::move(theme.fileColors);
        theme = ColorTheme::kaleido();
        theme.fileColors = std::move(rules);
    }
    // Each colour is replaced only while it still has the old value, so one changed by the user
    // stays. The active header's background and text are tested and replaced as a pair; for the
    // cursor the text colour is part of the test but is not changed.
    if (theme.name == "Retro 3.1") {
        const ColorTheme& retro = ColorTheme::retro31();
        if (theme.background == "#E8E8E8") theme.background = retro.background;
        if (theme.background2 == "#E8E8E8") theme.background2 = retro.background2;
        if (theme.headerActiveBackground == "#A8C6E5" && theme.headerActiveText == "#101010") {
            theme.headerActiveBackground = retro.headerActiveBackground;
            theme.headerActiveText = retro.headerActiveText;
        }
        if (theme.cursorBackground == "#000080" && theme.cursorText == "#FFFFFF")
            theme.cursorBackground = retro.cursorBackground;
    }
}

// The common path of the generated setters and the generic accessors. The member changes first so
// that observers see the new value, and takeOver runs before saveAll so that the old stored form
// is still there to be put aside. Equal values are not filtered out: setting the same value again
// also announces and saves.
template <typename Value>
void AppSettings::assign(Value& member, Value value, Setting setting) {
    member = std::move(value);
    takeOver(setting);
    announce(setting);
    saveAll();
}

// Posts twice: under the setting's own name for observe(), and under the name shared by all
// settings for observeAll(). The setting travels along as the payload.
void AppSettings::announce(Setting setting) {
    changes_.post(std::string(name(setting)), this, setting);
    changes_.post("", this, setting);
}

NotificationCenter::Observation AppSettings::observe(Setting setting, std::function<void()> handler) {
    return changes_.addObserver(std::string(name(setting)),
                                [handler = std::move(handler)](const Notification&) { handler(); });
}

NotificationCenter::Observation AppSettings::observeAll(std::function<void(Setting)> handler) {
    return changes_.addObserver("", [handler = std::move(handler)](const Notification& notification) {
        // The cast throws unless the payload is exactly a Setting, so whatever is posted to
        // changes_ under this name must carry one, as announce does.
        handler(std::any_cast<Setting>(notification.userInfo));
    });
}

#define SKERRO_SETTING_SETTER(Type, name, setter, fallback) \
    void AppSettings::setter(Type value) { assign(name##_, std::move(value), Setting::name); }
#define SKERRO_OWN_SETTER(Type, name, setter, fallback)
// Generates one setter for each ordinary row and nothing for the rows with a setter of their own.
// Those setters are written out below, because their values also have to be applied elsewhere.
SKERRO_APP_SETTINGS(SKERRO_SETTING_SETTER, SKERRO_OWN_SETTER)
#undef SKERRO_OWN_SETTER
#undef SKERRO_SETTING_SETTER

template <typename Visitor>
void AppSettings::visitSetting(Setting wanted, Visitor&& visit) const {
    // Walks the whole table and calls the visitor for the one matching row. The visitor is still
    // compiled for every member type, which is why the callers below choose with if constexpr.
    forEachDescriptor([&](Setting setting, std::string_view, auto member) {
        if (setting == wanted) visit(this->*member);
    });
}

// Gives false for a setting that is not a Boolean, which a caller cannot tell from a stored false.
bool AppSettings::boolValue(Setting setting) const {
    bool value = false;
    visitSetting(setting, [&](const auto& member) {
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, bool>) value = member;
    });
    return value;
}

// Does nothing when the setting is not a Boolean: no value changes, and nothing is announced or
// saved.
void AppSettings::setBoolValue(Setting setting, bool value) {
    visitSettings([&](Setting candidate, auto& member) {
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, bool>)
            if (candidate == setting) assign(member, value, setting);
    });
}

// Only 64-bit integer settings count. A setting of type double is not converted and gives 0, as do
// the other types.
std::int64_t AppSettings::integerValue(Setting setting) const {
    std::int64_t value = 0;
    visitSetting(setting, [&](const auto& member) {
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::int64_t>) value = member;
    });
    return value;
}

void AppSettings::setIntegerValue(Setting setting, std::int64_t value) {
    visitSettings([&](Setting candidate, auto& member) {
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::int64_t>)
            if (candidate == setting) assign(member, value, setting);
    });
}

// The two enum settings give their raw text, the same form in which they are stored; settings that
// are neither text nor one of these enums give an empty string.
std::string AppSettings::textValue(Setting setting) const {
    std::string value;
    visitSetting(setting, [&](const auto& member) {
        using Member = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<Member, std::string>)
            value = member;
        else if constexpr (std::is_same_v<Member, QuickSearchMode> || std::is_same_v<Member, SizeDisplay>)
            value = std::string(rawValue(member));
    });
    return value;
}

void AppSettings::setTextValue(Setting setting, std::string value) {
    // These two do more than store the text.
    if (setting == Setting::languageOverride) return setLanguageOverride(std::move(value));
    if (setting == Setting::dateFormat) return setDateFormat(std::move(value));
    visitSettings([&](Setting candidate, auto& member) {
        using Member = std::decay_t<decltype(member)>;
        // Leaves the visitor for this row only; the walk goes on to the next one. At most one row
        // matches, so the text can be moved from below.
        if (candidate != setting) return;
        if constexpr (std::is_same_v<Member, std::string>) {
            assign(member, std::move(value), setting);
        } else if constexpr (std::is_same_v<Member, QuickSearchMode>) {
            // An unknown raw text is ignored: the old mode stays, and nothing is announced or
            // saved. The size display below behaves the same way.
            if (auto mode = quickSearchModeFromRawValue(value)) assign(member, *mode, setting);
        } else if constexpr (std::is_same_v<Member, SizeDisplay>) {
            if (auto display = sizeDisplayFromRawValue(value)) assign(member, *display, setting);
        }
    });
}

// Follows the order of assign, with the languages entry updated before saveAll. Observers of the
// general notification that saveAll posts therefore find that entry up to date.
void AppSettings::setLanguageOverride(std::string value) {
    languageOverride_ = std::move(value);
    takeOver(Setting::languageOverride);
    announce(Setting::languageOverride);
    applyLanguageOverride();
    saveAll();
}

void AppSettings::setDateFormat(std::string value) {
    dateFormat_ = std::move(value);
    takeOver(Setting::dateFormat);
    announce(Setting::dateFormat);
    // The formatters get the new format before saveAll posts its general notification, so a list
    // redrawn in answer to it shows dates in the new form. The constructor makes the same two
    // calls for the loaded format.
    setListDateFormat(dateFormat_);
    applyDateFormatSetting();
    saveAll();
}

// Writes every setting and not just the changed one, which is also how theme repairs made in
// memory reach the store. The batch joins these writes into one.
void AppSettings::storeAll() {
    UserDefaults::BatchWrite batch(defaults_);
    // A setting that did not decode keeps its stored bytes until the user gives it a value.
    visitSettings([&](Setting setting, const auto& member) {
        if (!undecoded_.contains(setting)) storeSetting(defaults_, member, name(setting));
    });
}

// An observer that changes a setting during delivery comes back in here, finds saving_ set, leaves
// a mark and returns; the outer call then stores and notifies again. One outer call thus makes at
// most three stores and two general notifications.
void AppSettings::saveAll() {
    if (saving_) {
        // Written by an observer of the notification being delivered: saved once that delivery is over.
        savePending_ = true;
        return;
    }
    saving_ = true;
    SavingGuard guard{saving_};
    // A mark left by a save that ended in an exception is dropped here without loss, since the
    // next line stores all current values anyway.
    savePending_ = false;
    // Storing comes before the notification, so an observer that reads the stored settings finds
    // the new values.
    storeAll();
    NotificationCenter::shared().post(didChangeNotification, this);
    if (savePending_) {
        // Cleared before the second round, so that the test after it sees only changes made during
        // the second delivery.
        savePending_ = false;
        storeAll();
        NotificationCenter::shared().post(didChangeNotification, this);
        // Observers that write on every notification would otherwise go on for ever: a change made
        // during this second delivery is still stored, but not announced again.
        if (savePending_) {
            savePending_ = false;
            storeAll();
        }
    }
}

// Without an override the entry is removed altogether; otherwise it becomes a list of one, so "de"
// is stored as ["de"].
void AppSettings::applyLanguageOverride() {
    if (languageOverride_.empty())
        defaults_.remove(languagesKey);
    else
        defaults_.setObject(languagesKey, nlohmann::json::array({languageOverride_}));
}

// An entry in the user's bindings replaces the defaults for that command completely, even when its
// list is empty; the two are not merged. A command found in neither place has no shortcuts.
std::vector<KeyShortcut> AppSettings::shortcuts(CommandID command) const {
    auto bound = keyBindings_.find(std::string(rawValue(command)));
    if (bound != keyBindings_.end()) return bound->second;
    const auto& defaults = defaultKeyBindings();
    auto found = defaults.find(command);
    return found == defaults.end() ? std::vector<KeyShortcut>{} : found->second;
}

// Turns the table round, from shortcut to the commands using it, and keeps the shortcuts with at
// least two entries. It works on the shortcuts in effect, so a user's binding can conflict with
// another command's default. The commands of an entry are in the order of allCommands().
std::unordered_map<KeyShortcut, std::vector<CommandID>> AppSettings::shortcutConflicts() const {
    std::unordered_map<KeyShortcut, std::vector<CommandID>> users;
    for (CommandID command : allCommands())
        for (const KeyShortcut& shortcut : shortcuts(command)) users[shortcut].push_back(command);
    std::erase_if(users, [](const auto& entry) { return entry.second.size() < 2; });
    return users;
}

}  // namespace skerro
