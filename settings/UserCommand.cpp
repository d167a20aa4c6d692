/*
 * Builds the default user commands and converts commands to and from JSON. encodeCommand writes
 * the same four members that from_json requires, with the id as text, so a stored command can be
 * read back.
 */
#include "settings/UserCommand.h"

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "platform/Translatable.h"
#include "settings/JsonFields.h"

namespace skerro {

std::vector<UserCommand> UserCommand::defaultCommands() {
    // The title is translated when the list is built and is plain text from then on, so a stored
    // command keeps that language.
    auto command = [](const char* title, const char* line) {
        UserCommand entry;
        entry.title = localized(title);
        entry.command = line;
        entry.runInTerminal = true;
        return entry;
    };
    return {command(translatable("Open Terminal Here"), "cd %P"),
            command(translatable("Show disk usage"), "du -sh %S")};
}

namespace {

template <typename Json>
void encodeCommand(Json& json, const UserCommand& command) {
    json = Json::object();
    json["id"] = command.id.uuidString();
    json["title"] = command.title;
    json["command"] = command.command;
    json["runInTerminal"] = command.runInTerminal;
}

}  // namespace

void to_json(nlohmann::json& json, const UserCommand& command) { encodeCommand(json, command); }
void to_json(nlohmann::ordered_json& json, const UserCommand& command) { encodeCommand(json, command); }

void from_json(const nlohmann::json& json, UserCommand& command) {
    auto id = Uuid::fromString(jsonfields::requireString(json, "id"));
    // requireString checks only the JSON type; text that is no UUID is turned down here with the
    // same kind of exception.
    if (!id) jsonfields::fail("member id is not a UUID");
    command.id = *id;
    // A throw from here on leaves the command partly filled, so the caller should discard it.
    command.title = jsonfields::requireString(json, "title");
    command.command = jsonfields::requireString(json, "command");
    command.runInTerminal = jsonfields::requireBool(json, "runInTerminal");
}

}  // namespace skerro
