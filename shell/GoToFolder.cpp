/*
 * Turns the text of the dialog into a target for the panel. A server tab's text is only joined and
 * normalized, without touching the server; in other tabs the local disk is asked what stands at
 * the path.
 */
#include "shell/GoToFolder.h"

#include <sys/stat.h>

#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelTab.h"
#include "platform/StandardPaths.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// An archive tab is not local either; its archive URL tells it apart from a server.
bool isServerTab(const PanelTab& tab) { return !tab.provider->isLocal() && !tab.provider->archiveURL(); }

}  // namespace

std::string GoToFolder::initialText(const PanelTab& tab) { return tab.directory.string(); }

GoToFolder GoToFolder::resolve(const std::string& text, const PanelTab& tab) {
    GoToFolder target;
    if (isServerTab(tab)) {
        target.expanded = text;
        target.kind = Kind::folder;
        target.provider = tab.provider;
        target.folder = lexicallyStandardized(text.starts_with('/') ? fs::path(text) : tab.directory / text);
        return target;
    }

    target.expanded = StandardPaths::expandTilde(text);
    target.provider = LocalFileProvider::shared();
    fs::path path(target.expanded);
    // Never from the program's working folder: a local tab's folder, an archive's own folder.
    if (path.is_relative())
        path = (tab.provider->isLocal() ? tab.directory : tab.provider->archiveURL()->parent_path()) / path;
    path = lexicallyStandardized(path);
    struct stat info {};
    // The test for empty text is needed because the joined path would be the base folder itself,
    // which exists. A link whose target is gone also counts as missing.
    if (target.expanded.empty() || stat(path.c_str(), &info) != 0) {
        target.kind = Kind::missing;
        return target;
    }
    if (S_ISDIR(info.st_mode)) {
        target.kind = Kind::folder;
        target.folder = path;
        return target;
    }
    target.kind = Kind::file;
    target.folder = path.parent_path();
    target.selecting = path.filename().string();
    return target;
}

}  // namespace skerro
