/*
 * Runs shell lines either in a terminal or as a background job, and turns results and exceptions
 * into windows. A user command is first expanded into one shell line; the terminal path writes
 * that line to a script and launches it, and the other path hands it to the same job that serves
 * plain shell lines. Exceptions from launching a terminal are caught on the spot, while those of
 * the background job arrive later inside its result.
 */
#include "commands/ui/UserCommandLauncher.h"

#include <exception>
#include <memory>

#include "commands/UserCommandRunner.h"
#include "core/DuvaneError.h"
#include "engine/BackgroundJob.h"
#include "platform/Localizer.h"
#include "platform/TerminalLauncher.h"
#include "settings/UserCommand.h"
#include "settings/ui/Alerts.h"
#include "viewers/ui/TextReportWindow.h"

namespace skerro {

namespace {

void showFailure(const std::exception& error) {
    showAlert(localized("The operation could not be completed."), errorDescription(error), AlertStyle::warning);
}

}  // namespace

void UserCommandLauncher::executeUserCommand(const UserCommand& command, const std::filesystem::path& folder,
                                             const std::optional<FileItem>& cursorItem,
                                             const std::vector<FileItem>& selection,
                                             const std::filesystem::path& targetFolder) {
    const std::string expanded =
        UserCommandRunner::expandPlaceholders(command.command, folder, cursorItem, selection, targetFolder);
    // The background path needs no try block around the run, because the job carries its failure
    // to the completion callback.
    if (!command.runInTerminal) {
        // The report is titled with the command as the user wrote it, not with every quoted path.
        runShellCommand(expanded, folder, command.command);
        return;
    }
    try {
        // The script has to exist before the terminal is told to run it. This path opens no report
        // window; only a failure to write or launch is shown.
        const std::filesystem::path script = UserCommandRunner::writeTerminalScript(expanded, folder);
        TerminalLauncher::runScript(script, folder);
    } catch (const std::exception& error) {
        showFailure(error);
    }
}

void UserCommandLauncher::runShellCommand(const std::string& command, const std::filesystem::path& folder,
                                          std::optional<std::string> title) {
    // The line and folder are copied into the job, as this call returns before the shell has
    // finished and the caller's references may be gone by then.
    BackgroundJob::call([command, folder] { return UserCommandRunner::runShellCommand(command, folder); }, nullptr,
                        AfterCancel::deliver,
                        [title = title.value_or(command)](CallResult<UserCommandRunner::Report> result) {
                            if (!result.succeeded()) {
                                // The job's error is a stored exception, so it is thrown again
                                // here to reach the description that showFailure() needs.
                                try {
                                    std::rethrow_exception(result.error());
                                } catch (const std::exception& error) {
                                    showFailure(error);
                                }
                                return;
                            }
                            const UserCommandRunner::Report& report = result.value();
                            // A quiet success ends here: status 0 with no output opens no window.
                            // A status of 2 without output still opens one, headed "Exit code 2".
                            if (!report.isWorthShowing()) return;
                            auto window = std::make_shared<TextReportWindow>(
                                title, localizedFormat("Exit code %ld", {report.status}), report.text);
                            window->present();
                        });
}

void UserCommandLauncher::openInTerminal(const std::filesystem::path& folder) {
    // Without a terminal program there is nothing to open, and nothing to report.
    if (!TerminalLauncher::terminalProgram()) return;
    try {
        TerminalLauncher::openFolder(folder);
    } catch (const std::exception& error) {
        showFailure(error);
    }
}

}  // namespace skerro
