/*
 * Fixes the JSON text of a user command by encoding one, comparing the text and decoding it back
 * to an equal value, and checks the built-in default list.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/UserCommand.h"

using namespace skerro;
using nlohmann::json;

TEST(UserCommandTest, JsonFormHoldsAllFourMembersInOrder) {
    UserCommand command{*Uuid::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E"), "Sizes", "du -sh %S", false};
    // ordered_json keeps members as they were added; plain json sorts them by key and would put
    // "command" first, so it could not show the order.
    nlohmann::ordered_json encoded;
    to_json(encoded, command);
    EXPECT_EQ(
        encoded.dump(),
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"Sizes","command":"du -sh %S","runInTerminal":false})");
    EXPECT_EQ(json::parse(encoded.dump()).get<UserCommand>(), command);
    // In turn: runInTerminal missing, a number in place of a bool, title missing, an id that is no
    // UUID. None of them may be filled in with a default.
    for (const char* bad : {
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"t","command":"c"})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"t","command":"c","runInTerminal":1})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","command":"c","runInTerminal":true})",
             R"({"id":"","title":"t","command":"c","runInTerminal":true})",
         }) {
        EXPECT_THROW(json::parse(bad).get<UserCommand>(), json::exception) << bad;
    }
}

TEST(UserCommandTest, DefaultsOpenATerminalAndShowDiskUsage) {
    auto commands = UserCommand::defaultCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].title, "Open Terminal Here");
    EXPECT_EQ(commands[0].command, "cd %P");
    EXPECT_EQ(commands[1].title, "Show disk usage");
    EXPECT_EQ(commands[1].command, "du -sh %S");
    EXPECT_TRUE(commands[0].runInTerminal && commands[1].runInTerminal);
    EXPECT_NE(commands[0].id, commands[1].id);
}
