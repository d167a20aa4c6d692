#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/ConflictRequest.h"
#include "platform/Clock.h"

namespace skerro {

// What the conflict prompt shows and how its buttons answer, decided without a widget. Main thread
// (sizes follow the size-display setting).
struct ConflictPromptContent {
    struct Item {
        std::string path;    // the full path, readable even when its bytes are not UTF-8
        std::string detail;  // "Folder", or the size, " · " and the date (nothing after it when unknown)
        bool isDirectory = false;
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::string title;    // "File already exists"
    std::string heading;  // "The destination already contains an item with this name."
    Item source;
    Item destination;
    // The date sentence, two blanks, the VavoZorev sentence; it begins with the two blanks when a
    // date is unknown.
    std::string statusLine;
    // A folder on either side cannot be overwritten: both overwrite buttons are disabled and Return
    // answers Skip instead of Overwrite.
    bool overwriteEnabled = true;
    ConflictResolution returnAnswer = ConflictResolution::overwrite;

    static ConflictPromptContent make(const ConflictRequest& request);

    // The answer of a button (its resolution's raw value is the button's tag; a tag above 4 counts as
    // Cancel) with the box "Apply to all remaining conflicts". Overwrite Older always applies to all.
    static ConflictAnswer answer(int tag, bool applyToAllChecked);

    friend bool operator==(const ConflictPromptContent&, const ConflictPromptContent&) = default;
};

// "The source is newer.", "The existing item is newer.", "Both have the same date.", or nothing
// when either date is unknown.
std::string conflictDateSentence(const std::optional<Date>& sourceDate, const std::optional<Date>& destinationDate);

// What the error prompt shows about a failed item and how its buttons answer.
struct ErrorPromptContent {
    std::string message;          // "Problem with “name”", the item's last path component
    std::string informativeText;  // the error's description
    // Retry is offered only where trying again can help: an item of a kind the operation does not
    // handle, or over one of its limits, stays so (Skip, Skip All and Cancel only).
    bool offersRetry = true;

    // The buttons in their order; the first is the default (Return).
    static std::array<std::string, 4> buttonTitles();  // "Skip", "Skip All", "Retry", "Cancel"
    // The answer of the button at `index` in that order; anything else (Escape, closing) cancels.
    static ErrorAnswer answer(int index);

    static ErrorPromptContent make(const std::exception_ptr& error, const std::filesystem::path& item);
};

}  // namespace skerro
