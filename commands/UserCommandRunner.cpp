#include "commands/UserCommandRunner.h"

#include <pwd.h>
#include <unistd.h>

#include "core/DuvaneError.h"
#include "core/ProcessRunner.h"
#include "platform/DurableWrite.h"
#include "platform/StandardPaths.h"
#include "platform/Uuid.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

bool isBlankOutput(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
    return true;
}

}  // namespace

std::string UserCommandRunner::shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string UserCommandRunner::expandPlaceholders(std::string_view command, const fs::path& folder,
                                                  const std::optional<FileItem>& cursorItem,
                                                  const std::vector<FileItem>& selection,
                                                  const fs::path& targetFolder) {
    std::string expanded;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] != '%' || i + 1 == command.size()) {
            expanded += command[i];
            continue;
        }
        switch (command[i + 1]) {
            case 'P': expanded += shellQuoted(folder.string()); break;
            case 'N': {
                // A name that starts with "-" would be read as an option of the command.
                const std::string name = cursorItem ? cursorItem->name : std::string();
                expanded += shellQuoted(name.starts_with('-') ? "./" + name : name);
                break;
            }
            case 'S':
                for (std::size_t n = 0; n < selection.size(); ++n) {
                    if (n > 0) expanded += ' ';
                    expanded += shellQuoted(selection[n].url.string());
                }
                break;
            case 'T': expanded += shellQuoted(targetFolder.string()); break;
            default: expanded += command[i]; continue;
        }
        ++i;
    }
    return expanded;
}

std::string UserCommandRunner::loginShell() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_shell != nullptr && result->pw_shell[0] == '/' && access(result->pw_shell, X_OK) == 0)
        return result->pw_shell;
    return "/bin/sh";
}

bool UserCommandRunner::Report::isWorthShowing() const { return status != 0 || !isBlankOutput(text); }

UserCommandRunner::Report UserCommandRunner::runShellCommand(const std::string& command, const fs::path& folder,
                                                             double timeout) {
    // The placeholders are quoted for a POSIX shell; the user's own shell may read quotes otherwise
    // (fish takes \' inside single quotes as a quote), so the line always runs in /bin/sh.
    ProcessRunner::Output output;
    try {
        output = ProcessRunner::run("/bin/sh", {"-c", command}, folder, {}, std::nullopt, timeout);
    } catch (const DuvaneError& error) {
        // The runner reports its time-out as a network error; a local shell's report says only
        // "Timeout after N seconds.".
        if (error.kind() == DuvaneError::Kind::network) throw DuvaneError::general(error.payload());
        throw;
    }
    Report report;
    report.status = output.status;
    report.text = output.stdoutText();
    if (const std::string errors = output.stderrText(); !errors.empty()) report.text += "\n" + errors;
    return report;
}

fs::path UserCommandRunner::writeTerminalScript(const std::string& expandedCommand, const fs::path& folder) {
    const fs::path script =
        StandardPaths::temporaryDirectory() / ("ostrel-" + Uuid::random().uuidString() + ".command");
    // POSIX sh reads the quoted names; the user's shell takes over only at the end, from a line that
    // holds no name. The script removes itself once the terminal has started it.
    const std::string contents = "#!/bin/sh\nrm -f -- \"$0\"\ncd " + shellQuoted(folder.string()) + "\n" +
                                 expandedCommand + "\nif [ -z \"$SHELL\" ]; then SHELL=" + shellQuoted(loginShell()) +
                                 "; fi\nexec \"$SHELL\" -l\n";
    // Executable from the start: a chmod by name afterwards would follow whatever sits at that name.
    writeFileDurably(script, contents, 0700);
    return script;
}

}  // namespace skerro
