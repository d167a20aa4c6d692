/*
 * Checks which retro icon each command gets and how icons are looked up by base name and style.
 * Commands map to a smaller set of base names, and the style then selects the picture and its
 * size.
 */
#include <gtest/gtest.h>

#include <set>

#include "settings/ui/RetroIcons.h"
#include "settings/ui/ThemePalette.h"

using namespace skerro;

TEST(RetroIconsTest, EveryCommandHasItsIconInBothRetroStylesAndNoneElsewhere) {
    std::set<std::string> baseNames;
    for (CommandID command : allCommands()) {
        baseNames.insert(std::string(retroIconBaseName(command)));
        // Runs through the other styles as well, where the command icon has to be null.
        for (int style = 0; style <= 10; ++style) {
            const bool retro = style == ThemePalette::retro95Style || style == ThemePalette::retro31Style;
            EXPECT_EQ(retroCommandIcon(command, style).isNull(), !retro) << rawValue(command) << " in style " << style;
        }
    }
    // The set drops repeats, so this is the number of distinct icons, not of commands; a new base
    // name changes it.
    EXPECT_EQ(baseNames.size(), 36u);
    for (const std::string& name : baseNames) {
        EXPECT_EQ(retroIcon(name, ThemePalette::retro95Style).availableSizes(), QList<QSize>{QSize(32, 32)}) << name;
        EXPECT_EQ(retroIcon(name, ThemePalette::retro31Style).availableSizes(), QList<QSize>{QSize(16, 16)}) << name;
    }
}

TEST(RetroIconsTest, CommandsShareIconsByTheTable) {
    struct Case {
        CommandID command;
        const char* baseName;
    };
    for (const Case& c : std::initializer_list<Case>{
             {CommandID::sortByName, "list"},
             {CommandID::toggleQueue, "list"},
             {CommandID::copyFullPaths, "copy"},
             {CommandID::deletePermanently, "trash"},
             {CommandID::pasteFromClipboard, "move"},
             {CommandID::makeSymlink, "open"},
             {CommandID::verifyChecksums, "hex"},
             {CommandID::customizeToolbar, "settings"},
             {CommandID::markSameExtension, "plus"},
             {CommandID::goToPath, "forward"},
         }) {
        EXPECT_EQ(retroIconBaseName(c.command), c.baseName) << rawValue(c.command);
    }
    // The icon of a command is the image of its base name, loaded once.
    EXPECT_EQ(retroCommandIcon(CommandID::sortByName, 7).cacheKey(), retroIcon("list", 7).cacheKey());
    // Equal cache keys mean that two QIcon objects share their data, so a second load would show
    // up above. Here the same name in two styles must give separate icons.
    EXPECT_NE(retroIcon("list", 7).cacheKey(), retroIcon("list", 10).cacheKey());
    EXPECT_TRUE(retroIcon("no-such-icon", 7).isNull());
    EXPECT_TRUE(retroIcon("Retro95-copy", 7).isNull()) << "the prefix is the style's, not the caller's";
}
