/*
 * Fixes what each function-key tile shows and offers: label, command, caption, symbol, alternates
 * and accent colour. The lookups are free functions keyed by the key number, except
 * functionKeySymbol, which takes the command found by functionKeyInfo. Numbers without a tile must
 * give empty results instead of failing. Captions pass through the process-wide Localizer, so a
 * test that installs a translation has to remove it again before others run.
 */
#include <gtest/gtest.h>

#include "platform/Localizer.h"
#include "shell/FunctionKeyTable.h"

using namespace skerro;
using C = CommandID;

TEST(FunctionKeyTableTest, TilesStandInKeyOrderWithTheirLabelsCommandsCaptionsSymbolsAndAlternates) {
    struct Row {
        int key;
        const char* label;
        CommandID command;
        std::optional<std::string> caption;
        const char* symbol;
        std::vector<CommandID> alternates;
    };
    // The Alt+F4 tile has number 100, outside the run of 1 to 12, and stands last. F1 and Alt+F4
    // have no special caption, which is expressed as nullopt and not as an empty string. The order
    // of the alternates is part of the contract, because whole vectors are compared.
    const std::vector<Row> table{
        {1, "F1", C::help, std::nullopt, "questionmark.circle", {C::settings, C::customizeToolbar}},
        {2, "F2", C::renameInPlace, "Rename", "pencil.line", {C::multiRename, C::copyNames, C::properties}},
        {3, "F3", C::view, "View", "eye", {C::quickLook, C::quickView, C::properties}},
        {4, "F4", C::edit, "Edit", "square.and.pencil", {C::newFile, C::multiRename, C::openTerminal}},
        {5, "F5", C::copy, "Copy", "doc.on.doc", {C::pack, C::copyFullPaths, C::copyNames}},
        {6, "F6", C::move, "Move", "arrow.left.arrow.right", {C::renameInPlace, C::multiRename, C::makeSymlink}},
        {7, "F7", C::makeDirectory, "Folder", "folder.badge.plus", {C::search, C::findDuplicates, C::newFile}},
        {8, "F8", C::delete_, "Delete", "trash", {C::deletePermanently, C::unmarkAll, C::invertMarks}},
        {9, "F9", C::menuBar, "Menu", "line.3.horizontal", {C::pack, C::unpack, C::testArchive}},
        {10,
         "F10",
         C::compareDirectories,
         "Compare",
         "rectangle.split.2x1",
         {C::compareByContent, C::createChecksums, C::verifyChecksums}},
        {11,
         "F11",
         C::synchronizeDirectories,
         "Sync",
         "arrow.triangle.2.circlepath",
         {C::compareDirectories, C::toggleQueue, C::refresh}},
        {12, "F12", C::openTerminal, "Terminal", "terminal", {C::focusCommandLine, C::connect, C::newConnection}},
        {100, "Alt+F4", C::quit, std::nullopt, "power", {C::settings, C::help}},
    };
    const auto& order = functionKeyNumbers();
    // The sizes must agree before the loop, as it indexes order with positions taken from table.
    ASSERT_EQ(order.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(order[i], row.key);
        const FunctionKeyInfo info = functionKeyInfo(row.key);
        EXPECT_EQ(info.label, row.label);
        EXPECT_EQ(info.command, row.command);
        EXPECT_EQ(functionKeyCaption(row.key), row.caption);
        // The tiles for copy, makeDirectory and delete_ have no symbol override, so a change to
        // one of those commands' own symbols also changes its tile and must be repeated in this
        // table.
        EXPECT_EQ(functionKeySymbol(info.command), row.symbol);
        EXPECT_EQ(functionKeyAlternates(row.key), row.alternates);
    }
}

TEST(FunctionKeyTableTest, KeysOutsideTheTableHaveNothingAndShowMinus) {
    // The numbers lie just outside both ranges: 0 and 13 around the F keys, 99 and 101 around the
    // quit tile.
    for (int key : {0, 13, 99, 101, -1}) {
        SCOPED_TRACE(key);
        const FunctionKeyInfo info = functionKeyInfo(key);
        EXPECT_TRUE(info.label.empty());
        EXPECT_FALSE(info.command);
        EXPECT_FALSE(functionKeyCaption(key));
        EXPECT_TRUE(functionKeyAlternates(key).empty());
    }
    EXPECT_EQ(functionKeySymbol(std::nullopt), "minus");
    // The ten overrides belong to those commands only; every other command keeps its own symbol.
    for (CommandID command : allCommands()) {
        if (command == C::help || command == C::renameInPlace || command == C::view || command == C::edit ||
            command == C::move || command == C::menuBar || command == C::compareDirectories ||
            command == C::synchronizeDirectories || command == C::openTerminal || command == C::quit)
            continue;
        EXPECT_EQ(functionKeySymbol(command), symbolName(command)) << rawValue(command);
        // A command's own symbol must not be "minus" either, as that is what a tile without a
        // command shows.
        EXPECT_NE(functionKeySymbol(command), "minus") << rawValue(command);
    }
}

TEST(FunctionKeyTableTest, CaptionsAreLocalized) {
    // The table is shared by the whole process. The checks below use EXPECT, which carries on
    // after a failure, so the closing call that replaces the table is still reached; left in
    // place, the German text would make the F5 row of the first test fail.
    Localizer::shared().setTable("de", {{"Copy", "Kopieren"}});
    EXPECT_EQ(functionKeyCaption(5), "Kopieren");
    EXPECT_EQ(functionKeyCaption(6), "Move") << "a caption without translation keeps its English text";
    Localizer::shared().setTable("", {});
}

TEST(FunctionKeyTableTest, KaleidoAccentsFollowTheKeyWithTheQuitTileLast) {
    struct Case {
        int key;
        const char* color;
    };
    // Numbers below 1 take the colour of key 1 and do not wrap round or index out of range. Keys
    // 13 and 100 share the last colour, so the quit tile gets the accent that follows F12 despite
    // its high number.
    for (const Case& c : std::initializer_list<Case>{{1, "#2379C9"},
                                                     {0, "#2379C9"},
                                                     {-5, "#2379C9"},
                                                     {4, "#FF8D2C"},
                                                     {12, "#5D78CC"},
                                                     {13, "#3089A0"},
                                                     {100, "#3089A0"}}) {
        EXPECT_EQ(functionKeyKaleidoAccent(c.key), c.color) << "key " << c.key;
    }
}
