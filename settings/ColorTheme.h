#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Uuid.h"

namespace skerro {

// Gives names that match a wildcard mask a colour of their own; the first matching rule of a theme wins.
struct FileColorRule {
    Uuid id = Uuid::random();
    std::string mask;   // a wildcard mask text ("*.zip;*.tar")
    std::string color;  // a colour text (see ThemeColor.h)

    friend bool operator==(const FileColorRule&, const FileColorRule&) = default;
};

// The colours in which the file panels are drawn, as colour texts ("#RGB", "#RRGGBB" or "system:" and a
// name), and the theme's file-colour rules. Stored whole as the `theme` setting.
struct ColorTheme {
    std::string name;  // the built-in themes are recognised by their name
    std::string background;
    std::string background2;  // every other row, when alternatingRows is on
    bool alternatingRows = false;
    std::string text;
    std::string markedText;
    std::string cursorBackground;
    std::string cursorText;
    std::string inactiveCursor;  // the cursor bar of the panel that is not active
    bool cursorAsFrame = false;  // the cursor is a frame instead of a filled bar
    std::string headerActiveBackground;
    std::string headerActiveText;
    std::string headerInactiveBackground;
    std::string headerInactiveText;
    std::string hiddenText;
    std::vector<FileColorRule> fileColors;

    friend bool operator==(const ColorTheme&, const ColorTheme&) = default;

    // The eleven built-in themes in the order the settings window lists them: System, Hell, Dunkel, NC,
    // Glacier Hell, Glacier Dunkel, Kaleido, Retro 95, Bea, Linux Desktop, Retro 3.1. Built once; their
    // rules get fresh ids in every run, so compare built-in themes by name.
    static const std::vector<ColorTheme>& builtInThemes();
    static const ColorTheme& system();
    static const ColorTheme& hell();
    static const ColorTheme& dunkel();
    static const ColorTheme& nc();
    static const ColorTheme& glacierHell();
    static const ColorTheme& glacierDunkel();
    static const ColorTheme& kaleido();
    static const ColorTheme& retro95();
    static const ColorTheme& bea();
    static const ColorTheme& linuxDesktop();
    static const ColorTheme& retro31();

    // The name the settings window shows: "Light", "Dark", "Glacier Light" and "Glacier Dark" for the
    // stored names Hell, Dunkel, Glacier Hell and Glacier Dunkel; any other name as it is.
    static std::string displayName(const std::string& name);
};

void to_json(nlohmann::json& json, const FileColorRule& rule);
void to_json(nlohmann::ordered_json& json, const FileColorRule& rule);
// Requires "id" (a UUID text), "mask" and "color".
void from_json(const nlohmann::json& json, FileColorRule& rule);

// Every one of the sixteen members is written, in declaration order.
void to_json(nlohmann::json& json, const ColorTheme& theme);
void to_json(nlohmann::ordered_json& json, const ColorTheme& theme);
// Requires all sixteen members with their JSON types; other members are ignored. There are no
// per-member defaults: anything missing throws nlohmann::json::exception.
void from_json(const nlohmann::json& json, ColorTheme& theme);

}  // namespace skerro
