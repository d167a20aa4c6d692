#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/ClipboardContents.h"
#include "engine/TransferResult.h"

namespace skerro {

// The destination question of a copy or move: the message ("Copy „a.txt“ to:"), the informative text,
// the confirming button's title ("Copy" or "Move") and the field's starting text, as bytes.
struct TransferDestinationQuestion {
    std::string message;
    std::string informativeText;
    std::string confirmTitle;
    std::string text;
};

// The name question of New Folder and New File.
struct NameQuestion {
    enum class Kind { folder, file };
    Kind kind = Kind::folder;
    std::string message;
    std::string informativeText;
    std::string text;             // the starting name, as bytes
    bool selectStemOnly = false;  // select the name up to its extension, else the whole text
};

// What the file commands show the user and ask him: the beep, alerts, questions and the desktop's
// clipboard. The window layer gives the real ones (FileCommandDialogs); core tests answer as told.
// Every call is made on the main thread, and a question returns once it is answered.
class FileCommandUI {
public:
    virtual ~FileCommandUI() = default;

    // The system beep of a refused command.
    virtual void beep() = 0;
    // A warning with one "OK" button.
    virtual void showAlert(const std::string& message, const std::string& informativeText) = 0;
    // A notice with one "OK" button, for what the user should know but did nothing wrong about.
    virtual void showNotice(const std::string& message, const std::string& informativeText) = 0;
    // The confirming button and "Cancel" (Escape). Destructive: critical style, and Return answers
    // Cancel. True only for the confirming button.
    virtual bool confirm(const std::string& message, const std::string& informativeText,
                         const std::string& confirmTitle, bool destructive) = 0;
    // A question with several buttons, the first the default and the last answering Escape: the
    // index of the chosen button; none when the dialog was closed otherwise.
    virtual std::optional<std::size_t> choose(const std::string& message, const std::string& informativeText,
                                              const std::vector<std::string>& buttons) = 0;
    // The text in the field when the confirming button was chosen, as bytes; none for Cancel.
    virtual std::optional<std::string> askTransferDestination(const TransferDestinationQuestion& question) = 0;
    // The name as typed when "Create" was chosen, as bytes; none for Cancel.
    virtual std::optional<std::string> askName(const NameQuestion& question) = 0;
    // Shows nothing for no failures; otherwise the title and the list of failed items.
    virtual void showFailureSummary(const std::vector<TransferFailure>& failures, const std::string& title) = 0;

    // Replaces the clipboard's contents with the files in every type of ClipboardContents.
    virtual void writeClipboard(const ClipboardContents& contents) = 0;
    // What the clipboard holds now.
    virtual ClipboardContents readClipboard() = 0;
};

}  // namespace skerro
