#include "panels/PanelPathField.h"

#include <algorithm>
#include <system_error>

#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelTab.h"
#include "panels/PanelTabs.h"
#include "platform/StandardPaths.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The path field's text split into the place and a trailing wildcard mask ("/tmp/*.log": "/tmp",
// "*.log"). Trailing slashes are removed before the mask is cut, so "/tmp/*.log/" reads the same.
struct TypedPath {
    std::string path;
    std::string mask;
};

TypedPath splitTypedPath(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    TypedPath typed{text, {}};
    const auto slash = text.rfind('/');
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    if (!last.empty() && last.find_first_of("*?") != std::string::npos) {
        typed.path = text.substr(0, text.size() - last.size());
        if (last != "*" && last != "*.*") typed.mask = last;
    }
    if (typed.path.empty()) typed.path = "/";
    return typed;
}

bool isServerTab(const PanelTab& tab) {
    return !tab.provider->isLocal() && !tab.provider->archiveURL() && !tab.isResultList();
}

}  // namespace

PanelPathField::Destination PanelPathField::resolve(const std::string& text, const PanelTab& tab) {
    std::string trimmed = text;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!trimmed.empty() && isBlank(trimmed.back())) trimmed.pop_back();
    trimmed.erase(trimmed.begin(), std::find_if(trimmed.begin(), trimmed.end(), [&](char c) { return !isBlank(c); }));

    const std::shared_ptr<FileProvider>& provider = tab.provider;
    TypedPath typed = splitTypedPath(trimmed);
    if (isServerTab(tab)) {
        const std::string title = provider->title();
        if (!title.empty() && typed.path.starts_with(title + "/")) typed.path.erase(0, title.size());
    }
    // "~" and "~name" as in Go to Folder.
    if (provider->isLocal()) typed.path = StandardPaths::expandTilde(typed.path);

    Destination destination;
    destination.mask = typed.mask;
    // A relative local path means a place below the folder shown, never below the program's own
    // working folder.
    fs::path target = typed.path;
    if (provider->isLocal() && !target.is_absolute()) target = tab.directory / target;
    target = lexicallyStandardizedFolder(target);
    if (target == lexicallyStandardizedFolder(tab.directory)) {
        destination.kind = Destination::Kind::here;
        destination.directory = tab.directory;
        destination.provider = provider;
        return destination;
    }

    if (provider->isLocal()) {
        std::error_code error;
        const fs::file_status status = fs::status(target, error);
        if (error || !fs::exists(status)) return destination;
        destination.kind = Destination::Kind::open;
        destination.provider = LocalFileProvider::shared();
        if (fs::is_directory(status)) {
            destination.directory = target;
        } else {
            destination.directory = target.parent_path();
            destination.selecting = target.filename().string();
        }
        return destination;
    }
    if (!typed.path.starts_with("/")) return destination;
    destination.kind = Destination::Kind::open;
    destination.directory = target;
    destination.provider = provider;
    return destination;
}

void PanelPathField::goTo(const std::string& text) {
    const Destination destination = resolve(text, tabs_.current());
    if (hooks_.focusTable) hooks_.focusTable();
    if (hooks_.go) hooks_.go(destination);
}

bool PanelPathField::command(PanelFieldCommand command, const std::string& typedText) {
    switch (command) {
        case PanelFieldCommand::cancel:
            // The field gives up the keyboard first: the header then puts the folder's path back
            // over what was typed.
            if (hooks_.focusTable) hooks_.focusTable();
            if (hooks_.restore) hooks_.restore();
            return true;
        case PanelFieldCommand::insertNewline: goTo(typedText); return true;
        case PanelFieldCommand::moveDown:
        case PanelFieldCommand::other: return false;
    }
    return false;
}

}  // namespace skerro
