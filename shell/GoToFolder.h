#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace skerro {

class FileProvider;
class PanelTab;

// Where the "Go to Folder…" dialog's confirmed text leads the active panel.
struct GoToFolder {
    enum class Kind {
        folder,   // navigate to `folder` with `provider`
        file,     // navigate to `folder` (the file's folder) with the cursor on `selecting`
        missing,  // nothing at `expanded`: "Item not found: %@", the panel stays
    };
    Kind kind = Kind::missing;
    std::filesystem::path folder;
    std::shared_ptr<FileProvider> provider;
    std::optional<std::string> selecting;
    std::string expanded;  // the text after tilde expansion, for the message

    // The dialog's initial text: the active folder's path, also in a server tab.
    static std::string initialText(const PanelTab& tab);

    // In a server tab the text is a path on that server and is opened with the tab's own provider
    // (whether it exists the listing tells). Anywhere else it is local: a leading tilde is expanded,
    // a relative path is taken from a local tab's folder (an archive tab: the archive's folder), and the
    // entry there (links followed) decides between a folder, a file and nothing. No trimming: names may end
    // in spaces.
    static GoToFolder resolve(const std::string& text, const PanelTab& tab);
};

}  // namespace skerro
