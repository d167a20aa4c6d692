/*
 * Builds the built-in colour themes once, hands them out as a list and through named accessors,
 * and converts themes and their file-colour rules to and from JSON. Each maker function fills one
 * theme; builtInThemes() collects them in a fixed order on which the accessors rely. Encoding runs
 * through two templates that serve both JSON types, while decoding is strict and asks for the same
 * member names. A member added to ColorTheme therefore has to be added to the makers, the encoder
 * and the decoder together. Colour texts pass through unparsed.
 */
#include "settings/ColorTheme.h"

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "settings/JsonFields.h"

namespace skerro {

namespace {

// Each call draws a new random id, so two rules with the same mask and colour still compare
// unequal.
FileColorRule rule(const char* mask, const char* color) { return FileColorRule{Uuid::random(), mask, color}; }

// Leaves fileColors empty, so under this theme no name gets a colour of its own and the JSON form
// holds an empty array.
ColorTheme makeSystem() {
    ColorTheme theme;
    theme.name = "System";
    theme.background = "system:background";
    theme.background2 = "system:alternate";
    theme.alternatingRows = true;
    theme.text = "system:label";
    theme.markedText = "system:red";
    theme.cursorBackground = "system:selection";
    theme.cursorText = "system:selectionText";
    theme.inactiveCursor = "system:tertiaryLabel";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "system:accent";
    // The one fixed colour of this theme: it stays white whatever the accent colour behind it
    // turns out to be.
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "system:controlBackground";
    theme.headerInactiveText = "system:secondaryLabel";
    theme.hiddenText = "system:secondaryLabel";
    return theme;
}

ColorTheme makeHell() {
    ColorTheme theme;
    // The stored name, which displayName() compares letter for letter. A change here has to be
    // made there too.
    theme.name = "Hell";
    theme.background = "#FFFFFF";
    // Set although alternatingRows is off, so that a copy of the theme with the switch turned on
    // has a second row colour to show.
    theme.background2 = "#F2F2F2";
    theme.alternatingRows = false;
    theme.text = "#000000";
    theme.markedText = "#FF0000";
    theme.cursorBackground = "#C0D8F0";
    theme.cursorText = "#000000";
    theme.inactiveCursor = "#808080";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#3A6EA5";
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "#D4D0C8";
    theme.headerInactiveText = "#000000";
    theme.hiddenText = "#808080";
    // The order counts because the first match wins: backup.tar.gz ends in .gz, takes #800080 from
    // the second rule, and the third is of no account.
    theme.fileColors = {
        rule("*.app;*.command;*.sh;*.pkg", "#008000"),
        rule("*.zip;*.tar;*.gz;*.tgz;*.7z;*.rar;*.dmg", "#800080"),
        rule("*.jpg;*.jpeg;*.png;*.gif;*.heic;*.tif;*.tiff", "#0000C0"),
    };
    return theme;
}

ColorTheme makeDunkel() {
    ColorTheme theme;
    theme.name = "Dunkel";
    theme.background = "#1E1E1E";
    theme.background2 = "#252526";
    theme.alternatingRows = true;
    theme.text = "#D4D4D4";
    theme.markedText = "#FF6B6B";
    theme.cursorBackground = "#264F78";
    theme.cursorText = "#FFFFFF";
    theme.inactiveCursor = "#6A6A6A";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#0E639C";
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "#333333";
    theme.headerInactiveText = "#BBBBBB";
    theme.hiddenText = "#808080";
    theme.fileColors = {
        rule("*.app;*.sh;*.command", "#4EC9B0"),
        rule("*.zip;*.tar;*.gz;*.7z;*.dmg", "#C586C0"),
    };
    return theme;
}

ColorTheme makeNc() {
    ColorTheme theme;
    theme.name = "NC";
    theme.background = "#0000A8";
    // The same blue as background, so turning alternatingRows on would make no visible difference.
    theme.background2 = "#0000A8";
    theme.alternatingRows = false;
    theme.text = "#54FCFC";
    theme.markedText = "#FCFC54";
    theme.cursorBackground = "#00A8A8";
    theme.cursorText = "#000000";
    theme.inactiveCursor = "#54FCFC";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#00A8A8";
    theme.headerActiveText = "#000000";
    theme.headerInactiveBackground = "#0000A8";
    theme.headerInactiveText = "#54FCFC";
    theme.hiddenText = "#5454FC";
    theme.fileColors = {
        rule("*.app;*.sh;*.command", "#FCFCFC"),
    };
    return theme;
}

ColorTheme makeGlacierHell() {
    ColorTheme theme;
    theme.name = "Glacier Hell";
    theme.background = "#F6F8FD";
    theme.background2 = "#E4EBF5";
    theme.alternatingRows = true;
    theme.text = "#172638";
    theme.markedText = "#AC264A";
    theme.cursorBackground = "#79AAE8";
    theme.cursorText = "#0B264B";
    theme.inactiveCursor = "#8297B4";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#347AC7";
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "#BBC9DA";
    theme.headerInactiveText = "#233C58";
    theme.hiddenText = "#71849A";
    theme.fileColors = {
        rule("*.app;*.command;*.sh", "#236C3B"),
        rule("*.zip;*.tar;*.gz;*.7z;*.dmg", "#7F408E"),
    };
    return theme;
}

ColorTheme makeGlacierDunkel() {
    ColorTheme theme;
    theme.name = "Glacier Dunkel";
    theme.background = "#132136";
    theme.background2 = "#1C2D46";
    theme.alternatingRows = true;
    theme.text = "#E8F3FF";
    theme.markedText = "#FFB4CD";
    theme.cursorBackground = "#397AB3";
    theme.cursorText = "#FFFFFF";
    theme.inactiveCursor = "#7392B4";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#1B6099";
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "#2A3C56";
    theme.headerInactiveText = "#DAE9FF";
    theme.hiddenText = "#8299AF";
    theme.fileColors = {
        rule("*.app;*.command;*.sh", "#8DECC5"),
        rule("*.zip;*.tar;*.gz;*.7z;*.dmg", "#D6B2F4"),
    };
    return theme;
}

ColorTheme makeKaleido() {
    ColorTheme theme;
    theme.name = "Kaleido";
    theme.background = "#F4FBFF";
    theme.background2 = "#E1F6F1";
    theme.alternatingRows = true;
    theme.text = "#183452";
    theme.markedText = "#C51483";
    theme.cursorBackground = "#76D8FF";
    theme.cursorText = "#092A58";
    theme.inactiveCursor = "#7297B3";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#087BE0";
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "#B4F1E4";
    theme.headerInactiveText = "#184B69";
    theme.hiddenText = "#557E9D";
    theme.fileColors = {
        rule("*.app;*.command;*.sh", "#008E57"),
        rule("*.zip;*.tar;*.gz;*.7z;*.dmg", "#9B35C1"),
        rule("*.jpg;*.jpeg;*.png;*.gif;*.heic", "#D05E19"),
    };
    return theme;
}

ColorTheme makeRetro95() {
    ColorTheme theme;
    theme.name = "Retro 95";
    theme.background = "#FFFFFF";
    theme.background2 = "#FFFFFF";
    theme.alternatingRows = false;
    theme.text = "#000000";
    theme.markedText = "#800000";
    theme.cursorBackground = "#000080";
    theme.cursorText = "#FFFFFF";
    theme.inactiveCursor = "#808080";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#000080";
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "#C0C0C0";
    theme.headerInactiveText = "#000000";
    theme.hiddenText = "#808080";
    // *.exe has a colour only here and in Retro 3.1. A name ending in .7z matches neither rule and
    // gets no colour of its own.
    theme.fileColors = {
        rule("*.exe;*.app;*.command;*.sh", "#008000"),
        rule("*.zip;*.tar;*.gz;*.dmg", "#800080"),
    };
    return theme;
}

ColorTheme makeBea() {
    ColorTheme theme;
    theme.name = "Bea";
    theme.background = "#FFFFFF";
    theme.background2 = "#F4F4F0";
    theme.alternatingRows = false;
    theme.text = "#202020";
    theme.markedText = "#A64016";
    theme.cursorBackground = "#E8BD45";
    theme.cursorText = "#161616";
    theme.inactiveCursor = "#858585";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#E3BC44";
    theme.headerActiveText = "#29230D";
    theme.headerInactiveBackground = "#D6D6CE";
    theme.headerInactiveText = "#343434";
    theme.hiddenText = "#777777";
    theme.fileColors = {
        rule("*.app;*.sh;*.command", "#1F6584"),
        rule("*.zip;*.tar;*.gz;*.7z;*.dmg", "#8E671C"),
    };
    return theme;
}

ColorTheme makeLinuxDesktop() {
    ColorTheme theme;
    theme.name = "Linux Desktop";
    theme.background = "#FCFCFD";
    theme.background2 = "#F0F2F5";
    theme.alternatingRows = true;
    theme.text = "#242C35";
    theme.markedText = "#9B3253";
    theme.cursorBackground = "#3DA5DB";
    theme.cursorText = "#FFFFFF";
    theme.inactiveCursor = "#899CA9";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#317FAD";
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "#E2E6EB";
    theme.headerInactiveText = "#344452";
    theme.hiddenText = "#86949E";
    theme.fileColors = {
        rule("*.app;*.sh;*.command", "#197B74"),
        rule("*.zip;*.tar;*.gz;*.dmg", "#9164A5"),
    };
    return theme;
}

ColorTheme makeRetro31() {
    ColorTheme theme;
    theme.name = "Retro 3.1";
    theme.background = "#FFFFFF";
    theme.background2 = "#FFFFFF";
    theme.alternatingRows = false;
    theme.text = "#000000";
    theme.markedText = "#800000";
    theme.cursorBackground = "#008080";
    theme.cursorText = "#FFFFFF";
    theme.inactiveCursor = "#606060";
    theme.cursorAsFrame = false;
    theme.headerActiveBackground = "#000080";
    theme.headerActiveText = "#FFFFFF";
    theme.headerInactiveBackground = "#C0C0C0";
    theme.headerInactiveText = "#101010";
    theme.hiddenText = "#606060";
    theme.fileColors = {
        rule("*.app;*.exe;*.command;*.sh", "#005A36"),
        rule("*.zip;*.tar;*.gz;*.dmg", "#602060"),
    };
    return theme;
}
}  // namespace

// The list is built on the first call, so code that runs during static initialisation can already
// use it. It is const and never resized, which keeps the references given out by the accessors
// valid for the rest of the run.
const std::vector<ColorTheme>& ColorTheme::builtInThemes() {
    // The position of each theme is fixed by the accessors below: inserting one anywhere but at
    // the end shifts all later ones. The order also agrees with the numbers in ChromeStyle, Bea
    // being 8 in both.
    static const std::vector<ColorTheme> themes{
        makeSystem(),  makeHell(),    makeDunkel(), makeNc(),           makeGlacierHell(), makeGlacierDunkel(),
        makeKaleido(), makeRetro95(), makeBea(),    makeLinuxDesktop(), makeRetro31(),
    };
    return themes;
}

// The accessors trust the position and do not compare names, so a reordered list would quietly
// return another theme. Index 10, used by retro31(), is the last of the eleven.
const ColorTheme& ColorTheme::system() { return builtInThemes()[0]; }
const ColorTheme& ColorTheme::hell() { return builtInThemes()[1]; }
const ColorTheme& ColorTheme::dunkel() { return builtInThemes()[2]; }
const ColorTheme& ColorTheme::nc() { return builtInThemes()[3]; }
const ColorTheme& ColorTheme::glacierHell() { return builtInThemes()[4]; }
const ColorTheme& ColorTheme::glacierDunkel() { return builtInThemes()[5]; }
const ColorTheme& ColorTheme::kaleido() { return builtInThemes()[6]; }
const ColorTheme& ColorTheme::retro95() { return builtInThemes()[7]; }
const ColorTheme& ColorTheme::bea() { return builtInThemes()[8]; }
const ColorTheme& ColorTheme::linuxDesktop() { return builtInThemes()[9]; }
const ColorTheme& ColorTheme::retro31() { return builtInThemes()[10]; }

// Matches the exact stored name: a user's theme called "Hell" is shown as Light too, while "hell"
// comes back unchanged. The result is for display and must not be saved as the theme's name, since
// "Light" does not identify a built-in theme.
std::string ColorTheme::displayName(const std::string& name) {
    if (name == "Hell") return localized("Light");
    if (name == "Dunkel") return localized("Dark");
    if (name == "Glacier Hell") return localized("Glacier Light");
    if (name == "Glacier Dunkel") return localized("Glacier Dark");
    // Built-in names such as Kaleido and NC also end up here and are shown untranslated.
    return name;
}

namespace {

// One body for both JSON types, so their members cannot drift apart.
template <typename Json>
void encodeRule(Json& json, const FileColorRule& rule) {
    // Discards whatever the value held before, so that no older member survives beside the three
    // written here.
    json = Json::object();
    json["id"] = rule.id.uuidString();
    json["mask"] = rule.mask;
    json["color"] = rule.color;
}

// An ordered_json keeps the order of these lines, with name first; a plain json sorts by key, so
// alternatingRows comes first there. The keys must match those in from_json letter for letter,
// because it refuses a theme that lacks one.
template <typename Json>
void encodeTheme(Json& json, const ColorTheme& theme) {
    json = Json::object();
    json["name"] = theme.name;
    json["background"] = theme.background;
    json["background2"] = theme.background2;
    json["alternatingRows"] = theme.alternatingRows;
    json["text"] = theme.text;
    json["markedText"] = theme.markedText;
    json["cursorBackground"] = theme.cursorBackground;
    json["cursorText"] = theme.cursorText;
    json["inactiveCursor"] = theme.inactiveCursor;
    json["cursorAsFrame"] = theme.cursorAsFrame;
    json["headerActiveBackground"] = theme.headerActiveBackground;
    json["headerActiveText"] = theme.headerActiveText;
    json["headerInactiveBackground"] = theme.headerInactiveBackground;
    json["headerInactiveText"] = theme.headerInactiveText;
    json["hiddenText"] = theme.hiddenText;
    // Starts as an array because a default-made Json is null: a theme without rules, such as
    // System, would then be written as null and refused when read back.
    Json rules = Json::array();
    for (const FileColorRule& rule : theme.fileColors) {
        Json encoded;
        // Called directly so that the nested rule has the same JSON type, and with it the same
        // member order, as the theme around it.
        encodeRule(encoded, rule);
        rules.push_back(std::move(encoded));
    }
    json["fileColors"] = std::move(rules);
}

}  // namespace

// The library finds these plain overloads through the namespace of their argument; the templates
// behind them stay local to this source.
void to_json(nlohmann::json& json, const FileColorRule& rule) { encodeRule(json, rule); }
void to_json(nlohmann::ordered_json& json, const FileColorRule& rule) { encodeRule(json, rule); }

// Members are assigned as they are read: if color is missing, the rule already has its new id and
// mask when the exception leaves.
void from_json(const nlohmann::json& json, FileColorRule& rule) {
    auto id = Uuid::fromString(jsonfields::requireString(json, "id"));
    // The next line dereferences the optional, so it depends on fail() throwing and not returning.
    if (!id) jsonfields::fail("member id is not a UUID");
    rule.id = *id;
    // Mask and colour only have to be texts; whether they mean anything is not examined here.
    rule.mask = jsonfields::requireString(json, "mask");
    rule.color = jsonfields::requireString(json, "color");
}

void to_json(nlohmann::json& json, const ColorTheme& theme) { encodeTheme(json, theme); }
void to_json(nlohmann::ordered_json& json, const ColorTheme& theme) { encodeTheme(json, theme); }

// Fills the theme in place, so a failed read leaves a mixture: with "text" missing, name,
// background, background2 and alternatingRows are already new and the rest is still old. Discard
// the object after an exception. Since nothing has a default, a theme saved before a member was
// added no longer decodes.
void from_json(const nlohmann::json& json, ColorTheme& theme) {
    using namespace jsonfields;
    theme.name = requireString(json, "name");
    theme.background = requireString(json, "background");
    theme.background2 = requireString(json, "background2");
    theme.alternatingRows = requireBool(json, "alternatingRows");
    theme.text = requireString(json, "text");
    theme.markedText = requireString(json, "markedText");
    theme.cursorBackground = requireString(json, "cursorBackground");
    theme.cursorText = requireString(json, "cursorText");
    theme.inactiveCursor = requireString(json, "inactiveCursor");
    theme.cursorAsFrame = requireBool(json, "cursorAsFrame");
    theme.headerActiveBackground = requireString(json, "headerActiveBackground");
    theme.headerActiveText = requireString(json, "headerActiveText");
    theme.headerInactiveBackground = requireString(json, "headerInactiveBackground");
    theme.headerInactiveText = requireString(json, "headerInactiveText");
    theme.hiddenText = requireString(json, "hiddenText");
    // Collected aside so that fileColors changes as a whole: a bad third rule leaves the old list
    // in place, and a good read replaces the list where appending would mix old and new.
    std::vector<FileColorRule> rules;
    // get() first makes a default rule with a random id, which from_json then overwrites with the
    // stored one, so rule ids survive saving and loading.
    for (const auto& element : requireArray(json, "fileColors")) rules.push_back(element.get<FileColorRule>());
    theme.fileColors = std::move(rules);
}

}  // namespace skerro
