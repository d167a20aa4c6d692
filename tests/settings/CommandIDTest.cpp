/*
 * Holds the command list to its contract: position, raw value, title and symbol of the commands,
 * and the way back from raw value to command. Raw values are the stored form, so they are checked
 * for uniqueness, exact matching and their JSON spelling. Titles take another path, from the
 * English text through the shared Localizer, and the last test changes that shared table and puts
 * it back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "platform/Localizer.h"
#include "settings/CommandID.h"

using namespace skerro;

TEST(CommandIDTest, AllCommandsAreInDeclarationOrderWithUniqueRawValuesThatReadBack) {
    const auto& commands = allCommands();
    // Adding a command means raising this number; the loop below then checks the new entry as
    // well.
    ASSERT_EQ(commands.size(), 88u);
    EXPECT_EQ(commands.front(), CommandID::help);
    EXPECT_EQ(commands.back(), CommandID::customizeToolbar);
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        CommandID command = commands[i];
        EXPECT_EQ(ordinal(command), i);
        // insert reports false in second when the value is already there, so two commands with one
        // raw value fail at the later one.
        EXPECT_TRUE(seen.insert(rawValue(command)).second) << rawValue(command);
        // The result is an optional compared with a plain command: an empty one counts as unequal,
        // so a failed lookup fails here too.
        EXPECT_EQ(commandFromRawValue(rawValue(command)), command) << rawValue(command);
        EXPECT_FALSE(englishTitle(command).empty()) << rawValue(command);
        EXPECT_FALSE(symbolName(command).empty()) << rawValue(command);
    }
    // Stored identifiers that must never change, including the one that is a C++ keyword.
    EXPECT_EQ(rawValue(CommandID::delete_), "delete");
    // Fixed positions catch a command inserted or moved further up, which the index comparison in
    // the loop would accept as long as list and ordinals shift together.
    EXPECT_EQ(ordinal(CommandID::delete_), 9u);
    EXPECT_EQ(rawValue(CommandID::synchronizeDirectories), "synchronizeDirectories");
    EXPECT_EQ(ordinal(CommandID::hexEditor), 66u);
}

TEST(CommandIDTest, RawValuesAreMatchedExactly) {
    // Neither case nor surrounding blanks are forgiven, and "delete_" is the C++ spelling, while
    // the raw value is "delete".
    for (const char* text : {"Help", " help", "help ", "HELP", "-", "", "delete_", "Delete"})
        EXPECT_FALSE(commandFromRawValue(text).has_value()) << "'" << text << "'";
    EXPECT_EQ(commandFromRawValue("help"), CommandID::help);
}

TEST(CommandIDTest, JsonFormIsTheRawValueString) {
    EXPECT_EQ(nlohmann::json(CommandID::delete_).dump(), "\"delete\"");
    EXPECT_EQ(nlohmann::json::parse("[\"copy\",\"customizeToolbar\"]").get<std::vector<CommandID>>(),
              (std::vector<CommandID>{CommandID::copy, CommandID::customizeToolbar}));
    // The first two are JSON strings that name no command, the others are not strings. Both kinds
    // must throw and not yield some default command.
    for (const char* bad : {"\"delete_\"", "\"Copy\"", "3", "null", "{}"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<CommandID>(), nlohmann::json::exception) << bad;
}

TEST(CommandIDTest, TitlesAndSymbolsAreTheProgramsOwnTexts) {
    struct Case {
        CommandID command;
        const char* title;
        const char* symbol;
    };
    for (const Case& c : std::initializer_list<Case>{
             {CommandID::help, "Help", "command"},
             {CommandID::delete_, "Move to Trash", "trash"},
             {CommandID::toggleMark, "Select / Calculate Size", "command"},
             {CommandID::openTerminal, "Open Terminal Here", "terminal"},
             {CommandID::goToPath, "Go to Folder\u2026", "arrow.right.circle"},
             {CommandID::targetEqualsSource, "Target = Source", "equal.square"},
             {CommandID::hotlist, "Favorites (Hotlist)", "star"},
             {CommandID::createChecksums, "Create Checksums (SHA-256)", "number.square"},
             {CommandID::settings, "Settings\u2026", "gearshape"},
             {CommandID::customizeToolbar, "Customize Toolbar\u2026", "command"},
         }) {
        // title() asks the Localizer, so these rows expect English and depend on no translation
        // table being left installed by another test.
        EXPECT_EQ(title(c.command), c.title) << rawValue(c.command);
        EXPECT_EQ(symbolName(c.command), c.symbol) << rawValue(c.command);
    }
    // Commands that share a symbol.
    EXPECT_EQ(symbolName(CommandID::togglePreview), symbolName(CommandID::quickView));
    EXPECT_EQ(symbolName(CommandID::duplicate), symbolName(CommandID::newTab));
    EXPECT_EQ(symbolName(CommandID::hexEditor), symbolName(CommandID::verifyChecksums));
    EXPECT_EQ(symbolName(CommandID::connect), symbolName(CommandID::newConnection));
}

TEST(CommandIDTest, TitlesGoThroughTheStringTable) {
    // Only "Copy" is translated, so one table shows both the translated case and the fallback for
    // "Move".
    Localizer::shared().setTable("de", {{"Copy", "Kopieren"}});
    EXPECT_EQ(title(CommandID::copy), "Kopieren");
    EXPECT_EQ(title(CommandID::move), "Move") << "untranslated titles fall back to English";
    EXPECT_EQ(englishTitle(CommandID::copy), "Copy");
    // The Localizer is shared by the whole process; with the empty table later tests read English
    // titles again.
    Localizer::shared().setTable("en", {});
}
