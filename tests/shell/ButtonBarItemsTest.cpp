/*
 * Checks how the button bar is put together: stored toolbar strings become items, commands get
 * tints, a chrome style gives sizes and borders, and a tool tip joins a title with a shortcut. The
 * tests share no fixture and mostly walk through tables of cases. The tool tip test builds its own
 * settings on a temporary file, so it neither reads nor changes the shared ones.
 */
#include <gtest/gtest.h>

#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "settings/ChromeStyle.h"
#include "shell/ButtonBarItems.h"
#include "support/TempTree.h"

using namespace skerro;
using C = CommandID;

namespace {

// An empty optional gives a separator and a command gives a button, so expected lists read in the
// order of the bar.
std::vector<ButtonBarItem> items(std::initializer_list<std::optional<CommandID>> entries) {
    std::vector<ButtonBarItem> result;
    for (const auto& entry : entries) result.push_back({entry});
    return result;
}

}  // namespace

TEST(ButtonBarItemsTest, ToolbarItemsBecomeButtonsAndSeparatorsInOrder) {
    const auto separator = std::nullopt;
    struct Case {
        const char* name;
        std::vector<std::string> stored;
        std::vector<ButtonBarItem> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"empty", {}, {}},
             {"repeats", {"copy", "copy"}, items({C::copy, C::copy})},
             {"separators at the ends and in a row",
              {"-", "refresh", "-", "-", "back", "-"},
              items({separator, C::refresh, separator, separator, C::back, separator})},
             {"unknown values leave no gap",
              {"refresh", "Refresh", " back", "nothing", "back", ""},
              items({C::refresh, C::back})},
             {"the raw value of delete", {"delete"}, items({C::delete_})},
         }) {
        // Matching is exact: Refresh with a capital, back with a leading space and the empty
        // string are all dropped, so that row's six stored strings give two buttons.
        EXPECT_EQ(ButtonBarItem::fromToolbarItems(c.stored), c.expected) << c.name;
    }

    // The default list: 29 entries, 7 of them separators.
    const auto defaults = ButtonBarItem::fromToolbarItems(AppSettings::defaultToolbarItems());
    ASSERT_EQ(defaults.size(), 29u);
    EXPECT_EQ(defaults.front(), ButtonBarItem{C::refresh});
    EXPECT_TRUE(defaults[1].isSeparator());
    EXPECT_EQ(defaults.back(), ButtonBarItem{C::openTerminal});
    EXPECT_EQ(std::count_if(defaults.begin(), defaults.end(), [](const auto& i) { return i.isSeparator(); }), 7);
}

TEST(ButtonBarItemsTest, TintsFollowTheKindOfCommand) {
    struct Case {
        ToolbarTint tint;
        std::vector<CommandID> commands;
    };
    const std::vector<Case> table{
        {ToolbarTint::orange, {C::copy, C::move, C::pack, C::unpack, C::testArchive}},
        {ToolbarTint::red, {C::delete_, C::deletePermanently, C::disconnect}},
        {ToolbarTint::green, {C::parentDirectory, C::rootDirectory, C::homeDirectory, C::back, C::forward, C::refresh}},
        {ToolbarTint::purple, {C::markAll, C::invertMarks, C::markGroup, C::unmarkGroup, C::multiRename}},
        {ToolbarTint::yellow, {C::hotlist, C::addToHotlist}},
        {ToolbarTint::blue,
         {C::compareByContent, C::search, C::synchronizeDirectories, C::compareDirectories, C::findDuplicates}},
        {ToolbarTint::teal, {C::connect, C::newConnection}},
    };
    // The seven rows hold 5 + 3 + 6 + 5 + 2 + 5 + 2 = 28 commands. Together with the accent count
    // they must give commandCount, so a command that gets another tint without being listed here
    // makes the sum fall short.
    std::size_t tinted = 0;
    for (const Case& c : table) {
        for (CommandID command : c.commands) EXPECT_EQ(toolbarTint(command), c.tint) << rawValue(command);
        tinted += c.commands.size();
    }
    std::size_t accent = 0;
    for (CommandID command : allCommands()) accent += toolbarTint(command) == ToolbarTint::accent;
    EXPECT_EQ(tinted + accent, commandCount) << "every other command takes the accent colour";
}

TEST(ButtonBarItemsTest, SizesAndBordersFollowTheChromeStyle) {
    struct Case {
        int style;
        int button, bar, spacing;
        ButtonBarBezel bezel;
        bool bordered, whileInside, retroFace;
    };
    using B = ButtonBarBezel;
    // In each row exactly one of the three flags is true: a lasting border, a border while the
    // mouse is inside, or the retro face. The bar is 6 higher than its buttons in the two retro
    // styles and 10 higher in the others.
    for (const Case& c : std::initializer_list<Case>{
             {ChromeStyle::retro31, 26, 32, 2, B::unchanged, false, false, true},
             {ChromeStyle::retro95, 34, 40, 4, B::unchanged, false, false, true},
             {ChromeStyle::system, 36, 46, 4, B::unchanged, false, true, false},
             {ChromeStyle::nc, 36, 46, 4, B::unchanged, false, true, false},
             {ChromeStyle::kaleido, 36, 46, 4, B::rounded, true, false, false},
             {ChromeStyle::linuxDesktop, 36, 46, 4, B::rounded, true, false, false},
             {ChromeStyle::bea, 36, 46, 4, B::smallSquare, true, false, false},
         }) {
        SCOPED_TRACE(c.style);
        const auto m = ButtonBarMetrics::forStyle(c.style);
        EXPECT_EQ(m.buttonSize, c.button);
        EXPECT_EQ(m.barHeight, c.bar);
        EXPECT_EQ(m.spacing, c.spacing);
        EXPECT_EQ(m.bezel, c.bezel);
        EXPECT_EQ(m.bordered, c.bordered);
        EXPECT_EQ(m.borderOnlyWhileMouseInside, c.whileInside);
        EXPECT_EQ(m.retroFace, c.retroFace);
    }
}

TEST(ButtonBarItemsTest, ToolTipsNameTheCommandAndItsFirstShortcut) {
    // Locals are destroyed in reverse order, so the settings go before the defaults they were
    // built on, and the folder goes last.
    test::TempTree tree;
    UserDefaults defaults(tree.root() / "defaults.json");
    AppSettings settings(defaults);
    EXPECT_EQ(buttonBarToolTip(C::customizeToolbar, settings), "Customize Toolbar…") << "no shortcut: the title alone";

    // Refresh has two shortcuts and the tip shows the first, written Ctrl+R although it was
    // entered in lower case.
    settings.setKeyBindings(
        {{"refresh", {*KeyShortcut::fromText("ctrl+r"), *KeyShortcut::fromText("F2")}}, {"search", {}}});
    EXPECT_EQ(buttonBarToolTip(C::refresh, settings), "Refresh (Ctrl+R)");
    EXPECT_EQ(buttonBarToolTip(C::search, settings), "Find Files…") << "an empty binding removes the defaults";
}
