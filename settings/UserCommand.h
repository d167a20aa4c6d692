#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Uuid.h"

namespace skerro {

// A shell command line of the Start Menu. The main window's command runner replaces the
// placeholders %P (the folder), %N (the file under the cursor), %S (the selected files) and
// %T (the target folder) when it starts the command.
struct UserCommand {
    Uuid id = Uuid::random();  // menus refer to the command by its text form
    std::string title;
    std::string command;
    bool runInTerminal = true;  // false: runs in the background without a terminal

    friend bool operator==(const UserCommand&, const UserCommand&) = default;

    // "Open Terminal Here" ("cd %P") and "Show disk usage" ("du -sh %S"), both in a terminal, each
    // with a new id; titles localized.
    static std::vector<UserCommand> defaultCommands();
};

void to_json(nlohmann::json& json, const UserCommand& command);
void to_json(nlohmann::ordered_json& json, const UserCommand& command);
// Requires all four members; throws nlohmann::json::exception otherwise.
void from_json(const nlohmann::json& json, UserCommand& command);

}  // namespace skerro
