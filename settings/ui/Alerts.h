#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace skerro {

// The shared modal alerts and the folder chooser. They are application-modal, run their own event
// loop and return when the user has answered; they take the application palette in use. Texts are
// UTF-8 and shown as plain text, never as markup. Main thread only.

enum class AlertStyle {
    warning = 0,
    informational = 1,
};

// The window a dialog opens over: the modal dialog in front, else the active window.
QWidget* alertParent();

// A message with one "OK" button; returns the dialog's result (callers ignore it).
int showAlert(const std::string& message, const std::string& informativeText, AlertStyle style = AlertStyle::warning);

// Asks to confirm an action: the confirming button and "Cancel", which Escape answers. Destructive:
// critical style, and Return answers Cancel too, so that Return never confirms a destructive action;
// otherwise Return confirms. True only when the confirming button was chosen.
bool confirmAlert(const std::string& message, const std::string& informativeText, const std::string& confirmTitle,
                  bool destructive);

// One failed item of a summary: its path and the message saying why.
struct FailedItem {
    std::filesystem::path path;
    std::string message;
};

// The summary's text: "• name: message" for each of the first 20 items, then "… and N more" when
// there are more. Names that are not UTF-8 are shown with replacement characters.
std::string failureSummaryText(const std::vector<FailedItem>& failures);

// Shows nothing for an empty list; otherwise a warning alert with the title and failureSummaryText.
void showFailureSummary(const std::vector<FailedItem>& failures, const std::string& title);

// The same for the failure records of other subsystems (anything with `path` and `message`).
template <typename Failure>
void showFailureSummary(const std::vector<Failure>& failures, const std::string& title) {
    std::vector<FailedItem> items;
    items.reserve(failures.size());
    for (const Failure& failure : failures) items.push_back({std::filesystem::path(failure.path), failure.message});
    showFailureSummary(items, title);
}

// A modal chooser of one folder (folders can be made in it), titled `title`, starting in `directory`
// when given. The chosen folder as the bytes the dialog names it with, or nothing when cancelled.
std::optional<std::filesystem::path> chooseFolder(const std::string& title,
                                                  const std::optional<std::filesystem::path>& directory);

}  // namespace skerro
