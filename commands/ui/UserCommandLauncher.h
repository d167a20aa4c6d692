#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"

namespace skerro {

struct UserCommand;

// Starts the user's commands, the command line's shell lines and terminals from the main window, and
// shows what comes back: output in a report window, failures in an alert. Main thread only; the
// shell runs on a background queue.
class UserCommandLauncher {
public:
    // Expands the command's placeholders (every file name and folder shell-quoted) and runs it: in a
    // terminal when the command asks for one, else in the background.
    static void executeUserCommand(const UserCommand& command, const std::filesystem::path& folder,
                                   const std::optional<FileItem>& cursorItem, const std::vector<FileItem>& selection,
                                   const std::filesystem::path& targetFolder);

    // Runs a shell line in the folder in the background; returns at once. The report window, titled
    // with `title` (else the line) and headed "Exit code %ld", opens when there is output or the status
    // is not 0.
    static void runShellCommand(const std::string& command, const std::filesystem::path& folder,
                                std::optional<std::string> title = std::nullopt);

    // A terminal window in the folder; an alert when none can be opened.
    static void openInTerminal(const std::filesystem::path& folder);
};

}  // namespace skerro
