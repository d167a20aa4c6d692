#include "preferences/SettingsPageRows.h"

#include <algorithm>

namespace skerro::SettingsPageRows {

namespace {

using S = AppSettings::Setting;
using C = Control;

}  // namespace

const std::vector<Row>& general() {
    static const std::vector<Row> rows = {
        {"File lists", C::toggle, "Show hidden files", S::showHidden},
        {"File lists", C::toggle, "Show \u201C..\u201D entry for the parent folder", S::showParentEntry},
        {"File lists", C::toggle, "Open archives like folders (Enter)", S::openArchivesAsFolders},
        {"File lists",
         C::picker,
         "Typing letters",
         S::quickSearchMode,
         {{"Quick search in the file list", "letters"},
          {"Type into the command line (classic two-panel default)", "commandLine"}}},
        {"Sounds", C::toggle, "Play file action sounds", S::actionSounds},
        {"Sounds", C::help, "File clicks, successful transfers and deletions.", {}},
        {"Skerro Basket", C::toggle, "Remove successful entries after copying", S::basketClearAfterCopy},
        {"Skerro Basket", C::toggle, "Remove successful entries after moving", S::basketClearAfterMove},
        {"Skerro Basket", C::toggle, "Remove entries after successful ZIP creation", S::basketClearAfterZIP},
        {"Skerro Basket", C::toggle, "Animate automatic removal", S::basketAnimateRemoval},
        {"Skerro Basket",
         C::help,
         "Failed, skipped and unfinished entries remain. Only list references are removed.",
         {}},
        {"Web preview", C::toggle, "Enable JavaScript", S::webJavaScript},
        {"Web preview", C::toggle, "Load external resources", S::webExternalResources},
        {"Web preview", C::toggle, "Reload when the source file changes", S::webAutoReload},
        {"Web preview", C::toggle, "Allow local PHP server", S::webPHPAllowed},
        {"Web preview", C::textField, "PHP interpreter (empty = automatic)", S::webPHPPath},
        {"Web preview",
         C::help,
         "Web content can execute JavaScript and contact external services. PHP runs only after "
         "confirmation, with your user permissions.",
         {}},
        {"Language",
         C::picker,
         "Language",
         S::languageOverride,
         {{"System", ""}, {"Deutsch", "de"}, {"English", "en"}}},
        {"Language", C::help, "Takes effect after restarting Skerro Duvane.", {}},
        // PC keyboards have no macOS switch for this: laptops map F1–F12 through the Fn key or Fn Lock.
        {"Function keys",
         C::note,
         "On laptop keyboards press Fn together with F1\u2013F12, or turn on Fn Lock (often Fn+Esc) so that "
         "F1\u2013F12 act as standard function keys.",
         {}},
        {"Function keys", C::button, "Open Keyboard Settings", {}},
    };
    return rows;
}

const std::vector<Row>& layout() {
    static const std::vector<Row> rows = {
        {"Window", C::toggle, "Show button bar", S::showToolbar},
        {"Window", C::toggle, "Show drive buttons", S::showDriveButtons},
        {"Window", C::toggle, "Show command line", S::showCommandLine},
        {"Window", C::toggle, "Show function key bar", S::showFunctionKeys},
        {"Window", C::toggle, "Show sidebar", S::showSidebar},
        {"Window", C::toggle, "Show preview", S::showPreview},
        {"Window", C::toggle, "Show transfer queue", S::showQueue},
        {"File list", C::textField, "Date format", S::dateFormat},
        {"File list",
         C::help,
         "e.g. dd.MM.yy HH:mm (classic two-panel style) or yyyy-MM-dd HH:mm:ss. Empty = system "
         "format.",
         {}},
        {"File list",
         C::picker,
         "Sizes",
         S::sizeDisplay,
         {{"Short (1,2 MB)", "human"}, {"Exact bytes (1.234.567)", "exact"}}},
    };
    return rows;
}

const std::vector<Row>& operations() {
    static const std::vector<Row> rows = {
        {"Copy and move", C::toggle, "Show target dialog for F5 / F6", S::confirmCopyDialog},
        {"Copy and move", C::stepper, "Parallel transfers: %ld", S::parallelTransfers, {}, 1, 4},
        // Linux has no Finder; the drop rule holds for every other application, and Ctrl takes the
        // place of Option.
        {"Drag and drop", C::toggle, "Open single folders dropped from other applications",
         S::openExternalDroppedFolders},
        {"Drag and drop",
         C::help,
         "Hold Ctrl while dropping a folder into the file list to transfer it instead. Path bars and tabs "
         "always navigate.",
         {}},
        {"Skerro SafeCopy", C::toggle, "Verify copies with SHA-256", S::safeCopyVerify},
        {"Skerro SafeCopy", C::toggle, "Back up overwritten files", S::safeCopyBackup},
        {"Skerro SafeCopy", C::toggle, "Keep completed operation history", S::safeCopyHistory},
        {"Skerro SafeCopy", C::stepper, "VavoZorev limit: %ld GiB", S::vavoZorevLimitGB, {}, 1, 10000},
        {"Skerro SafeCopy",
         C::help,
         "Moves that copy data always require verification. Critical recovery records cannot be disabled. "
         "Disabling backups permits unrecoverable overwrites.",
         {}},
        {"Skerro SafeCopy", C::button, "Open Skerro Recovery Center", {}},
        {"Rename (F2)", C::toggle, "Ask before changing a file extension", S::confirmExtensionChange},
        {"Rename (F2)",
         C::help,
         "F2 edits the full filename but selects only the name. Shift+F2 selects the whole filename.",
         {}},
        {"Delete", C::toggle, "F8 moves to the Trash (Shift+F8 deletes permanently)", S::f8MovesToTrash},
        {"Delete", C::toggle, "Ask before moving to the Trash", S::confirmDelete},
        {"Delete", C::help, "Permanent deletion is always confirmed.", {}},
        {"Editor (F4)", C::toggle, "Use external editor", S::useExternalEditor},
        {"Editor (F4)", C::editorPath, "Application", S::externalEditorPath},
    };
    return rows;
}

std::vector<std::string_view> sections(const std::vector<Row>& rows) {
    std::vector<std::string_view> names;
    for (const Row& row : rows)
        if (std::find(names.begin(), names.end(), row.section) == names.end()) names.push_back(row.section);
    return names;
}

}  // namespace skerro::SettingsPageRows
