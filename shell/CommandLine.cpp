/*
 * Interprets one typed line for a panel: a `cd` moves the panel, other text goes to a shell runner
 * in the panel's folder. execute drives it, parsing the line first, then recording it, and only
 * then acting on it. The history belongs to the caller, newest line first; record changes it and
 * step moves an index through it. No state is kept here between calls.
 */
#include "shell/CommandLine.h"

#include <algorithm>

#include "core/FileProvider.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelController.h"
#include "platform/Feedback.h"
#include "platform/StandardPaths.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The byte length of the space character at the front of `text`, or 0: tab, and the space
// separators of Unicode (Zs) in UTF-8.
std::size_t spaceAtFront(std::string_view text) {
    if (text.empty()) return 0;
    if (text[0] == ' ' || text[0] == '\t') return 1;
    for (std::string_view space : {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                                   "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"})
        if (text.starts_with(space)) return space.size();
    return 0;
}

// The last character may take several bytes, so the last two and then three are tried as one whole
// space. The length has to match: the three-byte tail ` ab` does start with a space, but one of
// length 1, and must not be cut off.
std::size_t spaceAtBack(std::string_view text) {
    if (text.empty()) return 0;
    if (text.back() == ' ' || text.back() == '\t') return 1;
    for (std::size_t length = 2; length <= 3 && length <= text.size(); ++length)
        if (spaceAtFront(text.substr(text.size() - length)) == length) return length;
    return 0;
}

}  // namespace

std::string CommandLine::trimmed(std::string_view text) {
    while (std::size_t length = spaceAtFront(text)) text.remove_prefix(length);
    while (std::size_t length = spaceAtBack(text)) text.remove_suffix(length);
    return std::string(text);
}

CommandLineRequest CommandLine::parse(std::string_view text, const fs::path& activeFolder) {
    CommandLineRequest request;
    request.line = trimmed(text);
    if (request.line.empty()) return request;
    // The blank after `cd` matters: `cdrom` is left to the shell.
    if (request.line == "cd" || request.line.starts_with("cd ")) {
        request.kind = CommandLineRequest::Kind::changeFolder;
        request.folder = changeFolderTarget(std::string_view(request.line).substr(2), activeFolder);
    } else {
        request.kind = CommandLineRequest::Kind::shellCommand;
    }
    return request;
}

fs::path CommandLine::changeFolderTarget(std::string_view argument, const fs::path& activeFolder) {
    std::string text = trimmed(argument);
    if (text.empty()) text = "~";
    // Trimming came first, so blanks inside the quotes survive. The size test keeps a lone quote
    // from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    text = StandardPaths::expandTilde(text);
    // With the active folder /data/in, `../out/` becomes /data/in/../out/, then /data/out/ and at
    // last /data/out.
    fs::path target = text.starts_with('/') ? fs::path(text) : activeFolder / text;
    target = target.lexically_normal();
    // "/a/b/.." normalises to "/a/"; a folder is named without the trailing slash.
    if (target.has_relative_path() && !target.has_filename()) target = target.parent_path();
    return target;
}

CommandLine::Outcome CommandLine::execute(std::string_view text, PanelController& panel,
                                          std::vector<std::string>& history, const ShellRunner& runShell) {
    const PanelTab& tab = panel.tabs().current();
    const CommandLineRequest request = parse(text, tab.directory);
    if (request.kind == CommandLineRequest::Kind::none) return Outcome::empty;
    // Recorded before the provider is checked, so a refused line can still be recalled.
    record(history, request.line);
    if (!tab.provider->isLocal()) {
        Feedback::beep();
        return Outcome::refused;
    }
    if (request.kind == CommandLineRequest::Kind::changeFolder) {
        panel.navigate(request.folder, LocalFileProvider::shared(), std::nullopt, true);
        return Outcome::changedFolder;
    }
    runShell(request.line, tab.directory);
    return Outcome::ranShellCommand;
}

void CommandLine::record(std::vector<std::string>& history, const std::string& line) {
    // A repeated line moves to the front instead of appearing twice. `line` must not refer to an
    // element of `history`, which this erase would disturb.
    std::erase(history, line);
    history.insert(history.begin(), line);
    if (history.size() > historyLimit) history.resize(historyLimit);
}

std::optional<int> CommandLine::step(const std::vector<std::string>& history, int index, int by) {
    if (history.empty()) return std::nullopt;
    // With three entries, 2 + 1 is held at 2, while 0 - 1 ends as -1, one place before the newest
    // line. The size is cast before the subtraction to keep the arithmetic signed.
    const int next = std::min(index + by, static_cast<int>(history.size()) - 1);
    return next < 0 ? -1 : next;
}

}  // namespace skerro
