#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "panels/PanelQuickFilter.h"

namespace skerro {

class FileProvider;
class PanelTabs;
class PanelTab;

// The path field of a panel: where its typed text leads and its editing commands. A trailing mask
// ("/tmp/*.log") becomes the tab's filter; a relative local path means a place below the folder shown,
// "~" the home folder; on a server the connection's title may lead the path. Going there belongs to
// the owner, which hears of it through its hooks. Main thread only.
class PanelPathField {
public:
    // Where a typed path leads.
    struct Destination {
        enum class Kind {
            refused,  // nowhere: a local place that does not exist, a relative path on a server
            here,     // the folder shown: only the filter changes
            open,     // another folder, with `selecting` under the cursor when the path named a file
        };
        Kind kind = Kind::refused;
        std::filesystem::path directory;
        std::shared_ptr<FileProvider> provider;
        std::optional<std::string> selecting;
        // The tab's filter afterwards (empty: none).
        std::string mask;
    };

    // What the owner does for the field; every hook may be empty.
    struct Hooks {
        // The keyboard focus goes back to the file table.
        std::function<void()> focusTable;
        // The field is to show the folder's path again over what was typed.
        std::function<void()> restore;
        // Goes where the typed text leads.
        std::function<void(const Destination& destination)> go;
    };

    explicit PanelPathField(const PanelTabs& tabs) : tabs_(tabs) {}

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Where the text typed over the tab's path leads (a local place is looked up).
    static Destination resolve(const std::string& text, const PanelTab& tab);

    // Goes where the text says, from the current tab.
    void goTo(const std::string& text);
    // An editing command of the field with the text it holds; true when handled.
    bool command(PanelFieldCommand command, const std::string& typedText);

private:
    const PanelTabs& tabs_;
    Hooks hooks_;
};

}  // namespace skerro
