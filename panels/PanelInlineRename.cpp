// In-place rename: starting the editor on the cursor item, checking the typed name, asking before an
// extension change, and the name cell's text while the editor is open.
#include "panels/PanelInlineRename.h"

#include <algorithm>
#include <string_view>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "panels/FileRowCells.h"
#include "panels/PanelAlert.h"
#include "panels/PanelListing.h"
#include "panels/PanelSelection.h"
#include "panels/PanelTabs.h"
#include "platform/BytePreservingEdit.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// Length in UTF-16 code units, as text fields count their selections.
int utf16Length(std::string_view text) {
    int length = 0;
    // Code points above 0xFFFF take a surrogate pair, so a letter followed by an emoji from that
    // range counts 1 + 2 = 3.
    for (char32_t scalar : decodeUTF8(text)) length += scalar > 0xFFFF ? 2 : 1;
    return length;
}

}  // namespace

PanelInlineRename::PanelInlineRename(const PanelTabs& tabs, const PanelListing& rows, const PanelSelection& selection)
    : tabs_(tabs), rows_(rows), selection_(selection), anchor_(std::make_shared<PanelInlineRename*>(this)) {}

PanelInlineRename::~PanelInlineRename() { anchor_.reset(); }

void PanelInlineRename::begin(bool selectWholeName) {
    const int cursor = selection_.cursor();
    const bool inRows = cursor >= 0 && static_cast<std::size_t>(cursor) < rows_.rowCount();
    const FileItem* item = inRows ? &rows_.item(static_cast<std::size_t>(cursor)) : nullptr;
    if (item == nullptr || item->isParentLink || !tabs_.current().provider->isWritable()) {
        if (hooks_.refused) hooks_.refused();
        return;
    }
    // A copy, so the rename keeps its item even if the listing is reloaded or sorted while the
    // editor is open.
    item_ = *item;
    const int whole = utf16Length(item->name);
    const int extension = utf16Length(fullExtension(item->name));
    // Counted from the start of the name: 9 units with an extension of 4 select the first 5. It is
    // set before the began hook, so that the hook can already read it.
    selectedRange_ = {0, selectWholeName ? whole : std::max(0, whole - extension)};
    if (hooks_.began) hooks_.began(cursor);
}

bool PanelInlineRename::isEditing(const FileItem& item) const {
    return item_ && item_->url == item.url && !item.isParentLink;
}

// Looks the item up by URL because rows may have moved since begin; -1 means it is no longer
// listed.
int PanelInlineRename::editRow() const {
    if (!item_) return -1;
    for (std::size_t row = 0; row < rows_.rowCount(); ++row) {
        const FileItem& item = rows_.item(row);
        if (item.url == item_->url && !item.isParentLink) return static_cast<int>(row);
    }
    return -1;
}

void PanelInlineRename::end(const std::string& editedText, bool cancelled) {
    // A second call for the same edit stops here, for instance when closing the editor in the
    // ended hook reports the end again.
    if (!item_) return;
    const int row = editRow();
    // The row is found while item_ is still set; item_ is then emptied before the hook runs, so
    // that a redraw from there no longer sees the item as being edited.
    const FileItem item = std::move(*item_);
    item_.reset();
    if (hooks_.ended) hooks_.ended(row);

    // The editor saw the name as text: the bytes the user did not touch come back as they were.
    const std::string typedText = BytePreservingEdit::restored(item.name, editedText);
    // Tested before validity, so leaving an existing name untouched raises no error even if the
    // name would not pass as a new one.
    if (cancelled || typedText == item.name) return;
    if (!isValidFileName(typedText)) {
        const DuvaneError invalid = DuvaneError::invalidName(typedText);
        alert(localized("Rename failed"), invalid.what(), errorFacts(invalid));
        return;
    }
    // Without the hook the question is asked.
    const bool confirm = !hooks_.confirmsExtensionChange || hooks_.confirmsExtensionChange();
    const std::string oldExtension = fullExtension(item.name);
    const std::string newExtension = fullExtension(typedText);
    // A change of case only, such as "TXT" to "txt", needs no question.
    if (!confirm || lowercased(oldExtension) == lowercased(newExtension)) {
        commit(item, typedText);
        return;
    }
    PanelAlert question;
    question.message = localized("Change file extension?");
    question.informativeText = localizedFormat(
        "You are changing the extension of '%@' to '%@'. This can change which app opens the file. Renaming "
        "does "
        "not convert its contents.",
        {item.name, typedText});
    question.buttons = {
        {oldExtension.empty() ? localized("Keep without extension") : localizedFormat("Keep %@", {oldExtension}), true,
         false},
        {newExtension.empty() ? localized("Use without extension") : localizedFormat("Use %@", {newExtension}), false,
         false},
        {localized("Cancel"), false, true},
    };
    std::weak_ptr<PanelInlineRename*> weak = anchor_;
    // Item and name are captured by value, since this function has returned by the time a later
    // answer arrives. The indexes follow the order of the buttons above: 0 keeps the old
    // extension, 1 takes the typed name, and anything else renames nothing.
    PanelPresenter::current()->showAlert(question, [weak, item, typedText](int button) {
        auto anchor = weak.lock();
        if (!anchor) return;
        if (button == 0) {
            (*anchor)->commit(item, nameKeepingFullExtension(typedText, item.name));
        } else if (button == 1) {
            (*anchor)->commit(item, typedText);
        }
    });
}

void PanelInlineRename::commit(const FileItem& item, const std::string& newName) {
    // Checked again because the name built for the keep button has not been tested: it may be
    // invalid, or equal the old name when only the extension was changed.
    if (!isValidFileName(newName) || newName == item.name || !hooks_.run) return;
    // Counted before the hook runs, because the hook may finish at once. It must call the
    // completion exactly once per rename, or running_ stays wrong; a completion after destruction
    // does nothing.
    ++running_;
    std::weak_ptr<PanelInlineRename*> weak = anchor_;
    hooks_.run(item, newName, [weak] {
        if (auto anchor = weak.lock()) --(*anchor)->running_;
    });
}

std::string PanelInlineRename::displayName(const FileItem& item) const {
    // The editing flag is worked out per item, so the other rows keep their usual text while one
    // is being renamed.
    return FileRowCells::displayName(item, extensionColumnShown_, isEditing(item));
}

}  // namespace skerro
