#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

// Opens terminal windows: the user's choice in $TERMINAL, else the desktop's x-terminal-emulator,
// else the first common terminal found on PATH. The terminal starts in a session of its own and
// outlives nothing of ours; its end is collected in the background. Any thread.
class TerminalLauncher {
public:
    // The terminal program's absolute path, or none when no terminal is installed.
    static std::optional<std::filesystem::path> terminalProgram();

    // A terminal window in `folder`. Throws std::runtime_error "Terminal could not be opened." when
    // there is none, DuvaneError::fromErrno when it cannot be started.
    static void openFolder(const std::filesystem::path& folder);
    // A terminal window in `folder` that runs an executable script (given to the terminal as one
    // argument, never as a command line it would parse). Throws as openFolder.
    static void runScript(const std::filesystem::path& script, const std::filesystem::path& folder);

    // The arguments after the program that make `terminal` (a path or name) run `script`: most
    // terminals take "-e", GNOME's and MATE's "--", Xfce's "-x", kitty none.
    static std::vector<std::string> scriptArguments(const std::filesystem::path& terminal,
                                                    const std::filesystem::path& script);
};

}  // namespace skerro
