#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileItem.h"

namespace skerro {

// The user's own shell commands (the Start Menu) and the shell lines of the command line. This is
// the one place a shell runs: file names and folders only ever reach it shell-quoted.
class UserCommandRunner {
public:
    static constexpr double shellTimeout = 600;  // seconds

    // The text as one shell word: in single quotes, each single quote inside written '\''.
    static std::string shellQuoted(std::string_view text);

    // The command text with %P (the folder), %N (the cursor item's name, '' without one, "./" before a
    // name that starts with "-"), %S (the
    // selected items' paths, each quoted, joined by spaces; nothing for none) and %T (the target
    // folder) replaced, in one pass from left to right: inserted text is never searched again.
    static std::string expandPlaceholders(std::string_view command, const std::filesystem::path& folder,
                                          const std::optional<FileItem>& cursorItem,
                                          const std::vector<FileItem>& selection,
                                          const std::filesystem::path& targetFolder);

    // The user's login shell from the password database; /bin/sh when it names none. The terminal
    // script hands over to it when $SHELL is not set.
    static std::string loginShell();

    // What a finished shell command shows: its exit status and its output (standard output, then a
    // line feed and the standard error when there is any).
    struct Report {
        std::int32_t status = 0;
        std::string text;
        // Nothing is shown for a silent command that exits with 0.
        bool isWorthShowing() const;
    };

    // Runs `command` with /bin/sh ("-c") in `folder`, with the shell time-out and the
    // process runner's output limit. Blocks: call it on a background queue. Throws DuvaneError when
    // the shell cannot run or the time-out passes.
    static Report runShellCommand(const std::string& command, const std::filesystem::path& folder,
                                  double timeout = shellTimeout);

    // Writes the script a terminal runs for a user command: "#!/bin/sh", the removal of the script
    // itself, a change to the quoted folder, the expanded command, then the user's shell ($SHELL, else
    // the login shell) as a login shell so the window stays open in that folder. A new file
    // "ostrel-<UUID>.command" in the temporary folder, mode 0700. Throws
    // std::system_error when it cannot be written.
    static std::filesystem::path writeTerminalScript(const std::string& expandedCommand,
                                                     const std::filesystem::path& folder);
};

}  // namespace skerro
