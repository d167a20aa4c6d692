#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/FileItem.h"

namespace skerro {

class PanelListing;
class PanelSelection;
class PanelTabs;

// The in-place rename of a panel's file list: which item's name is being edited and which part of it
// is selected, the checks of the typed name (a valid name, a question before the extension changes),
// how the name cell reads meanwhile, and how many renames are still running. Renaming itself belongs
// to the owner (a queued job through the current tab's provider), as do the editor's opening and
// closing; it hears of them through its hooks. Main thread only; the question about the extension holds
// this weakly.
class PanelInlineRename {
public:
    // What the owner does for the rename; every hook may be empty.
    struct Hooks {
        // The cursor item cannot be renamed here.
        std::function<void()> refused;
        // The name cell of the row is to become the editor.
        std::function<void(int row)> began;
        // The editor is to close; row -1 when the item is no longer shown.
        std::function<void(int row)> ended;
        // Whether an extension change is asked about first (the setting; none: it is).
        std::function<bool()> confirmsExtensionChange;
        // Renames the item through the current tab's provider; `finished` is called once the outcome is
        // known, whatever it is.
        std::function<void(const FileItem& item, const std::string& newName, std::function<void()> finished)> run;
    };

    PanelInlineRename(const PanelTabs& tabs, const PanelListing& rows, const PanelSelection& selection);
    ~PanelInlineRename();
    PanelInlineRename(const PanelInlineRename&) = delete;
    PanelInlineRename& operator=(const PanelInlineRename&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Starts editing the cursor item's name (refused for the parent entry, an empty list and a provider
    // that cannot write): the view opens the editor on editRow() with the item's full name and
    // selectedRange() selected.
    void begin(bool selectWholeName);
    // The editor closed: commits the typed name unless cancelled (Escape).
    void end(const std::string& editedText, bool cancelled);

    bool isEditing() const { return item_.has_value(); }
    // Whether the item's name cell is the editor.
    bool isEditing(const FileItem& item) const;
    const std::optional<FileItem>& item() const { return item_; }
    // The row of the edited item; -1 when none is edited or it is no longer shown.
    int editRow() const;
    // The selected part of the edited name, in UTF-16 code units: start and length.
    std::pair<int, int> selectedRange() const { return selectedRange_; }

    // The name cell's text (FileRowCells::displayName with what the panel knows).
    std::string displayName(const FileItem& item) const;
    // Whether the view shows the "ext" column; the view tells the panel.
    void setExtensionColumnShown(bool shown) { extensionColumnShown_ = shown; }

    // A rename handed to the provider and not back yet.
    bool isRunning() const { return running_ > 0; }

private:
    void commit(const FileItem& item, const std::string& newName);

    const PanelTabs& tabs_;
    const PanelListing& rows_;
    const PanelSelection& selection_;
    Hooks hooks_;
    std::optional<FileItem> item_;
    std::pair<int, int> selectedRange_{0, 0};
    bool extensionColumnShown_ = true;
    int running_ = 0;
    // What the question and a running rename hold instead of this: empty once it is gone.
    std::shared_ptr<PanelInlineRename*> anchor_;
};

}  // namespace skerro
