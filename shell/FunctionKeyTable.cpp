/*
 * Holds the fixed table behind the function-key bar and answers lookups by key number. Label,
 * command, caption and alternates come from one row found by functionKeyNumbered(), and an unknown
 * number gives an empty answer. Symbols depend on the command instead of the key, and the Kaleido
 * colours have a list of their own that is indexed by number.
 */
#include "shell/FunctionKeyTable.h"

#include "platform/LocalizedInContext.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

namespace {

using C = CommandID;

// The catalogue's context of the captions, for a word that reads otherwise on a key.
constexpr std::string_view captionContext = "function key";

// The label and caption are views of string literals, so a label handed out through
// FunctionKeyInfo stays valid for the whole run.
struct FunctionKey {
    int number;
    std::string_view label;
    CommandID command;
    std::string_view caption;  // English; empty: none
    std::vector<CommandID> alternates;
};

// Built on first use and deliberately not destroyed, so pointers to its rows hold even while other
// static objects are being destroyed at exit.
const std::vector<FunctionKey>& functionKeys() {
    static const auto* keys = new std::vector<FunctionKey>{
        {1, "F1", C::help, "", {C::settings, C::customizeToolbar}},
        {2, "F2", C::renameInPlace, translatable("Rename"), {C::multiRename, C::copyNames, C::properties}},
        {3, "F3", C::view, translatable("View"), {C::quickLook, C::quickView, C::properties}},
        {4, "F4", C::edit, translatable("Edit"), {C::newFile, C::multiRename, C::openTerminal}},
        {5, "F5", C::copy, translatable("Copy"), {C::pack, C::copyFullPaths, C::copyNames}},
        {6, "F6", C::move, translatable("Move"), {C::renameInPlace, C::multiRename, C::makeSymlink}},
        {7, "F7", C::makeDirectory, translatable("Folder"), {C::search, C::findDuplicates, C::newFile}},
        // The key moves to the trash: its German caption must not read as deleting for good.
        {8,
         "F8",
         C::delete_,
         translatableInContext("function key", "Delete"),
         {C::deletePermanently, C::unmarkAll, C::invertMarks}},
        {9, "F9", C::menuBar, translatable("Menu"), {C::pack, C::unpack, C::testArchive}},
        {10,
         "F10",
         C::compareDirectories,
         translatable("Compare"),
         {C::compareByContent, C::createChecksums, C::verifyChecksums}},
        {11,
         "F11",
         C::synchronizeDirectories,
         translatable("Sync"),
         {C::compareDirectories, C::toggleQueue, C::refresh}},
        {12, "F12", C::openTerminal, translatable("Terminal"), {C::focusCommandLine, C::connect, C::newConnection}},
        {quitKeyNumber, "Alt+F4", C::quit, "", {C::settings, C::help}},
    };
    return *keys;
}

// The number is compared with each row and is not an index: the quit tile has number 100 but
// stands in the thirteenth row.
const FunctionKey* functionKeyNumbered(int number) {
    for (const FunctionKey& key : functionKeys())
        if (key.number == number) return &key;
    return nullptr;
}

}  // namespace

const std::array<int, 13>& functionKeyNumbers() {
    // Each number here needs a row in functionKeys(); without one its tile would get an empty
    // label and no command.
    static constexpr std::array<int, 13> numbers{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, quitKeyNumber};
    return numbers;
}

FunctionKeyInfo functionKeyInfo(int keyNumber) {
    const FunctionKey* key = functionKeyNumbered(keyNumber);
    if (key == nullptr) return {};
    return {key->label, key->command};
}

std::optional<std::string> functionKeyCaption(int keyNumber) {
    const FunctionKey* key = functionKeyNumbered(keyNumber);
    if (key == nullptr || key->caption.empty()) return std::nullopt;
    // The table keeps the English text and the translation is looked up on each call, so no
    // language is fixed when the table is built.
    return localizedInContext(captionContext, std::string(key->caption));
}

std::vector<CommandID> functionKeyAlternates(int keyNumber) {
    const FunctionKey* key = functionKeyNumbered(keyNumber);
    return key == nullptr ? std::vector<CommandID>{} : key->alternates;
}

// Commands outside the switch, such as copy on F5 or delete_ on F8, fall through to their general
// symbol name.
std::string_view functionKeySymbol(std::optional<CommandID> command) {
    if (!command) return "minus";
    switch (*command) {
        case C::help: return "questionmark.circle";
        case C::renameInPlace: return "pencil.line";
        case C::view: return "eye";
        case C::edit: return "square.and.pencil";
        case C::move: return "arrow.left.arrow.right";
        case C::menuBar: return "line.3.horizontal";
        case C::compareDirectories: return "rectangle.split.2x1";
        case C::synchronizeDirectories: return "arrow.triangle.2.circlepath";
        case C::openTerminal: return "terminal";
        case C::quit: return "power";
        default: return symbolName(*command);
    }
}

std::string_view functionKeyKaleidoAccent(int keyNumber) {
    static constexpr std::array<std::string_view, 13> colors{
        "#2379C9", "#9A42B2", "#267EB5", "#FF8D2C", "#1E9E72", "#1D90BC", "#1B9C81",
        "#D35A68", "#5573CE", "#9F57A9", "#168FBE", "#5D78CC", "#3089A0",
    };
    // Turns the key number into a row from 1 to 13, which keeps the index inside the array: 7
    // gives index 6 and "#1B9C81", 100 gives row 13, index 12 and "#3089A0", and 0 gives index 0.
    const int row = keyNumber < 1 ? 1 : keyNumber > 12 ? 13 : keyNumber;
    return colors[static_cast<std::size_t>(row - 1)];
}

}  // namespace skerro
