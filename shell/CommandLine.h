#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

class PanelController;

// What a line typed into the command line asks for.
struct CommandLineRequest {
    enum class Kind {
        none,          // an empty line: the focus goes back to the panel, nothing is recorded
        changeFolder,  // "cd" or "cd ...": the active panel goes to `folder`
        shellCommand,  // anything else runs through the login shell in the active folder
    };
    Kind kind = Kind::none;
    std::string line;              // the line trimmed, as the history records it
    std::filesystem::path folder;  // with changeFolder: the target, "." and ".." resolved
};

// The rules of the command line below the panels: reading a line, the "cd" syntax and the history
// of the lines run (newest first, without repeats, at most 50). No state of its own.
class CommandLine {
public:
    static constexpr std::size_t historyLimit = 50;

    enum class Outcome {
        empty,            // nothing typed: nothing recorded, the focus goes back to the panel
        refused,          // recorded, then a beep: the active folder is not local
        changedFolder,    // recorded; the panel navigates (and reports a folder it cannot list)
        ranShellCommand,  // recorded; handed to the shell runner
    };
    using ShellRunner = std::function<void(const std::string& line, const std::filesystem::path& folder)>;

    // Runs a typed line for the active panel as Return in the field does. "cd" navigates with the
    // local provider; the panel stays where it was when the folder cannot be listed. Any other line
    // goes to `runShell` with the active folder.
    static Outcome execute(std::string_view text, PanelController& panel, std::vector<std::string>& history,
                           const ShellRunner& runShell);

    // The text without spaces, tabs and other space characters at both ends; line breaks stay.
    static std::string trimmed(std::string_view text);

    // Reads a typed line. Only "cd" itself and lines that begin with "cd " change the folder.
    static CommandLineRequest parse(std::string_view text, const std::filesystem::path& activeFolder);

    // Where "cd <argument>" goes: no argument is "~"; one pair of surrounding double quotes is
    // removed (single quotes and backslashes mean themselves); a leading "~" or "~user" is the home
    // folder from the password database; a relative path is taken from the active folder, never
    // from the program's working folder.
    static std::filesystem::path changeFolderTarget(std::string_view argument,
                                                    const std::filesystem::path& activeFolder);

    // Puts a run line at the top of the history: an equal entry is removed first, the oldest goes
    // beyond the limit.
    static void record(std::vector<std::string>& history, const std::string& line);

    // One step through the history from `index` (-1: not stepping): +1 is one entry older, -1 one
    // newer. The new index, never beyond the oldest entry, and -1 below the newest; none for an
    // empty history.
    static std::optional<int> step(const std::vector<std::string>& history, int index, int by);
};

}  // namespace skerro
