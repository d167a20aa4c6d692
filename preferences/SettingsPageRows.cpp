/*
 * Describes three settings pages as tables of rows and derives the section titles from them. A row
 * gives its section, the kind of control, the text and, where the control edits something, a
 * setting; pickers add choices and steppers add two bounds. The tables are data only: nothing here
 * reads or writes a setting. Each is built on the first call and returned by reference, and
 * sections() can then be given it to list its titles. The order of the rows and the exact spelling
 * of their sections therefore matter.
 */
#include "preferences/SettingsPageRows.h"

#include "platform/Translatable.h"

#include <algorithm>

namespace skerro::SettingsPageRows {

namespace {

using S = AppSettings::Setting;
using C = Control;

}  // namespace

// In a picker, each choice pairs a text with a value, such as "Quick search in the file list" with
// "letters". Only the text goes through translatable(); the value is an identifier and must not be
// translated or reworded along with it. Rows of the kinds help, note and button edit nothing, so
// their setting is left as {}.
const std::vector<Row>& general() {
    // A help row follows the rows it explains within the same section, so the two have to be moved
    // together. Long texts are split into adjacent literals, which the language joins into one
    // string; the blank at the end of a piece is part of the text, and without it two words would
    // run together.
    static const std::vector<Row> rows = {
        {translatable("File lists"), C::toggle, translatable("Show hidden files"), S::showHidden},
        {translatable("File lists"), C::toggle, translatable("Show \u201C..\u201D entry for the parent folder"),
         S::showParentEntry},
        {translatable("File lists"), C::toggle, translatable("Open archives like folders (Enter)"),
         S::openArchivesAsFolders},
        {translatable("File lists"),
         C::picker,
         translatable("Typing letters"),
         S::quickSearchMode,
         {{translatable("Quick search in the file list"), "letters"},
          {translatable("Type into the command line (classic two-panel default)"), "commandLine"}}},
        {translatable("Sounds"), C::toggle, translatable("Play file action sounds"), S::actionSounds},
        {translatable("Sounds"), C::help, translatable("File clicks, successful transfers and deletions."), {}},
        {translatable("Skerro Basket"), C::toggle, translatable("Remove successful entries after copying"),
         S::basketClearAfterCopy},
        {translatable("Skerro Basket"), C::toggle, translatable("Remove successful entries after moving"),
         S::basketClearAfterMove},
        {translatable("Skerro Basket"), C::toggle, translatable("Remove entries after successful ZIP creation"),
         S::basketClearAfterZIP},
        {translatable("Skerro Basket"), C::toggle, translatable("Animate automatic removal"), S::basketAnimateRemoval},
        {translatable("Skerro Basket"),
         C::help,
         translatable("Failed, skipped and unfinished entries remain. Only list references are removed."),
         {}},
        {translatable("Web preview"), C::toggle, translatable("Enable JavaScript"), S::webJavaScript},
        {translatable("Web preview"), C::toggle, translatable("Load external resources"), S::webExternalResources},
        {translatable("Web preview"), C::toggle, translatable("Reload when the source file changes"), S::webAutoReload},
        {translatable("Web preview"), C::toggle, translatable("Allow local PHP server"), S::webPHPAllowed},
        {translatable("Web preview"), C::textField, translatable("PHP interpreter (empty = automatic)"), S::webPHPPath},
        {translatable("Web preview"),
         C::help,
         translatable("Web content can execute JavaScript and contact external services. PHP runs only after "
                      "confirmation, with your user permissions."),
         {}},
        {translatable("Language"),
         C::picker,
         translatable("Language"),
         S::languageOverride,
         {{translatable("System"), ""}, {translatable("Deutsch"), "de"}, {translatable("English"), "en"}}},
        {translatable("Language"), C::help, translatable("Takes effect after restarting Skerro Duvane."), {}},
        // PC keyboards have no macOS switch for this: laptops map F1–F12 through the Fn key or Fn Lock.
        {translatable("Function keys"),
         C::note,
         translatable(
             "On laptop keyboards press Fn together with F1\u2013F12, or turn on Fn Lock (often Fn+Esc) so that "
             "F1\u2013F12 act as standard function keys."),
         {}},
        {translatable("Function keys"), C::button, translatable("Open Keyboard Settings"), {}},
    };
    // The reference stays valid until the program's static objects are destroyed, so callers can
    // keep it and refer to single rows. The table is const and the same for each call.
    return rows;
}

// The section here is "File list", while general() uses "File lists". They are different titles,
// so rows moved between the pages need their section text changed to join the existing group.
const std::vector<Row>& layout() {
    // The help row with the date patterns stands directly after the date format field and before
    // the size picker. A row placed between the field and its help would seem to be the one
    // explained.
    static const std::vector<Row> rows = {
        {translatable("Window"), C::toggle, translatable("Show button bar"), S::showToolbar},
        {translatable("Window"), C::toggle, translatable("Show drive buttons"), S::showDriveButtons},
        {translatable("Window"), C::toggle, translatable("Show command line"), S::showCommandLine},
        {translatable("Window"), C::toggle, translatable("Show function key bar"), S::showFunctionKeys},
        {translatable("Window"), C::toggle, translatable("Show sidebar"), S::showSidebar},
        {translatable("Window"), C::toggle, translatable("Show preview"), S::showPreview},
        {translatable("Window"), C::toggle, translatable("Show transfer queue"), S::showQueue},
        {translatable("File list"), C::textField, translatable("Date format"), S::dateFormat},
        {translatable("File list"),
         C::help,
         translatable("e.g. dd.MM.yy HH:mm (classic two-panel style) or yyyy-MM-dd HH:mm:ss. Empty = system "
                      "format."),
         {}},
        {translatable("File list"),
         C::picker,
         translatable("Sizes"),
         S::sizeDisplay,
         {{translatable("Short (1,2 MB)"), "human"}, {translatable("Exact bytes (1.234.567)"), "exact"}}},
    };
    return rows;
}

// Some help texts make statements about behaviour outside this table, such as that permanent
// deletion is always confirmed or that moves which copy data require verification. They do not
// bring that behaviour about, so a change to it has to be matched by the wording here.
const std::vector<Row>& operations() {
    // Rows are filled by position. A stepper has no choices but still needs the empty {} in their
    // place, so that the two numbers after it land on the bounds: 1 and 4 for parallel transfers,
    // 1 and 10000 for the limit in GiB. The %ld in its text marks the place of the current number,
    // so 3 would read "Parallel transfers: 3".
    static const std::vector<Row> rows = {
        {translatable("Copy and move"), C::toggle, translatable("Show target dialog for F5 / F6"),
         S::confirmCopyDialog},
        {translatable("Copy and move"),
         C::stepper,
         translatable("Parallel transfers: %ld"),
         S::parallelTransfers,
         {},
         1,
         4},
        // Linux has no Finder; the drop rule holds for every other application, and Ctrl takes the
        // place of Option.
        {translatable("Drag and drop"), C::toggle, translatable("Open single folders dropped from other applications"),
         S::openExternalDroppedFolders},
        {translatable("Drag and drop"),
         C::help,
         translatable("Hold Ctrl while dropping a folder into the file list to transfer it instead. Path bars and tabs "
                      "always navigate."),
         {}},
        {translatable("Skerro SafeCopy"), C::toggle, translatable("Verify copies with SHA-256"), S::safeCopyVerify},
        {translatable("Skerro SafeCopy"), C::toggle, translatable("Back up overwritten files"), S::safeCopyBackup},
        {translatable("Skerro SafeCopy"), C::toggle, translatable("Keep completed operation history"),
         S::safeCopyHistory},
        {translatable("Skerro SafeCopy"),
         C::stepper,
         translatable("VavoZorev limit: %ld GiB"),
         S::vavoZorevLimitGB,
         {},
         1,
         10000},
        {translatable("Skerro SafeCopy"),
         C::help,
         translatable("Moves that copy data always require verification. Critical recovery records cannot be disabled. "
                      "Disabling backups permits unrecoverable overwrites."),
         {}},
        {translatable("Skerro SafeCopy"), C::button, translatable("Open Skerro Recovery Center"), {}},
        {translatable("Rename (F2)"), C::toggle, translatable("Ask before changing a file extension"),
         S::confirmExtensionChange},
        {translatable("Rename (F2)"),
         C::help,
         translatable("F2 edits the full filename but selects only the name. Shift+F2 selects the whole filename."),
         {}},
        {translatable("Delete"), C::toggle, translatable("F8 moves to the Trash (Shift+F8 deletes permanently)"),
         S::f8MovesToTrash},
        {translatable("Delete"), C::toggle, translatable("Ask before moving to the Trash"), S::confirmDelete},
        {translatable("Delete"), C::help, translatable("Permanent deletion is always confirmed."), {}},
        {translatable("Editor (F4)"), C::toggle, translatable("Use external editor"), S::useExternalEditor},
        {translatable("Editor (F4)"), C::editorPath, translatable("Application"), S::externalEditorPath},
    };
    return rows;
}

// Returns views rather than copies, so the text behind the rows has to outlive the result. That
// holds for the three tables above, which are static; a list built for one call must be kept as
// long as the titles are used.
std::vector<std::string_view> sections(const std::vector<Row>& rows) {
    std::vector<std::string_view> names;
    // Searching the names found so far keeps the order of first appearance, which a sorted set
    // would lose. In layout() the seven "Window" rows add one title and the three "File list" rows
    // a second, so the result has two. A row standing apart from its group adds no second title,
    // while a differently spelt section starts a new one. No rows give an empty list.
    for (const Row& row : rows)
        if (std::find(names.begin(), names.end(), row.section) == names.end()) names.push_back(row.section);
    return names;
}

}  // namespace skerro::SettingsPageRows
