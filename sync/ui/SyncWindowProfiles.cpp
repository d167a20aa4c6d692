// The profile column of the Devu Zazazi window: the list, New, Save, Duplicate, Delete, Import, Export
// and loading a profile into the form.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>

#include "core/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtText.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/ThemePalette.h"
#include "sync/ui/SyncFileDialogs.h"
#include "sync/ui/SyncWindowController.h"

namespace skerro {

namespace {

// Kept as the untranslated key; each alert passes it through localized() when it is shown.
constexpr const char* profileCouldNotComplete = translatable("The operation could not be completed.");

}  // namespace

// Reads the form as it stands, unsaved edits included. Orphan deletion and the baseline are
// stripped, so neither a saved nor an exported profile carries them. Without a current profile
// each call draws a different id, so a caller that keeps the result must also keep its id.
SyncProfile SyncWindowController::currentProfile() const {
    SyncProfile profile;
    profile.options = currentOptions();
    profile.options.deleteOrphans = false;
    profile.options.baseline.reset();
    profile.id = profileID_.value_or(Uuid::random());
    const std::string name = profileName_->text().toStdString();
    profile.name = name.empty() ? localized("New profile") : name;
    profile.left = fieldPath(true);
    profile.right = fieldPath(false);
    return profile;
}

void SyncWindowController::loadProfile(const SyncProfile& profile) {
    profileID_ = profile.id;
    profileName_->setText(qt(profile.name));
    setFieldPath(true, profile.left);
    setFieldPath(false, profile.right);
    // Starting from the live form means that whatever is not assigned below keeps its present
    // value.
    SyncReview::Form loaded = form();
    const SyncOptions& options = profile.options;
    loaded.mode = SyncReview::modeIndex(options.studioMode);
    loaded.segment = options.direction == SyncOptions::Direction::both          ? SyncReview::bothSegment
                     : options.direction == SyncOptions::Direction::rightToLeft ? SyncReview::rightToLeftSegment
                                                                                : SyncReview::leftToRightSegment;
    loaded.recursive = options.recursive;
    loaded.compareContent = options.compareContent;
    loaded.ignoreDate = options.ignoreDate;
    loaded.includeHidden = options.includeHidden;
    // A profile that lacks one of these three settings gets it switched on.
    loaded.verifyCopies = options.verifyCopies.value_or(true);
    loaded.backupCopies = options.backupCopies.value_or(true);
    loaded.keepHistory = options.keepHistory.value_or(true);
    loaded.mask = options.mask;
    loaded.exclusions = options.exclusions.value_or("");
    applyForm(loaded);
    updateModeControls();
    // Comes last, so that loading ends with orphan deletion off whatever the profile or the
    // previous form held; the user has to tick it again.
    deleteOrphans_->setChecked(false);
}

void SyncWindowController::reloadProfileTable() {
    // Rebuilding the rows and selectRow() would otherwise send selection signals, and a handler
    // could load a profile over what the user is editing.
    const QSignalBlocker block(profileTable_);
    const std::vector<SyncProfile> list = profiles_.profiles();
    const QColor text = ThemePalette::shared().chrome().text;
    profileTable_->setRowCount(static_cast<int>(list.size()));
    int selected = -1;
    for (std::size_t row = 0; row < list.size(); ++row) {
        // Only the displayed text is sanitized; the name in the profile list keeps its bytes.
        auto* item = new QTableWidgetItem(qt(sanitizedUTF8(list[row].name)));
        item->setForeground(text);
        profileTable_->setItem(static_cast<int>(row), 0, item);
        if (profileID_ && list[row].id == *profileID_) selected = static_cast<int>(row);
    }
    profileTable_->clearSelection();
    if (selected >= 0) profileTable_->selectRow(selected);
}

// The row number serves as an index into the profile list, which holds because
// reloadProfileTable() fills the rows in that order. An empty selection leaves the form alone.
void SyncWindowController::profileSelectionChanged() {
    const QList<QTableWidgetItem*> selected = profileTable_->selectedItems();
    if (selected.isEmpty()) return;
    const std::vector<SyncProfile> list = profiles_.profiles();
    const int row = selected.front()->row();
    if (row >= 0 && static_cast<std::size_t>(row) < list.size()) loadProfile(list[static_cast<std::size_t>(row)]);
}

// Callers change the list and profileID_ first, since the table is redrawn from both. A failed
// write is shown but not passed on: the change stays in memory and the caller carries on.
void SyncWindowController::storeProfiles() {
    bool keptAside = false;
    try {
        keptAside = profiles_.store(UserDefaults::standard());
    } catch (...) {
        showAlert(localized(profileCouldNotComplete), errorDescription(std::current_exception()));
    }
    reloadProfileTable();
    if (keptAside)
        showAlert(localized("The saved sync profiles could not be read."),
                  localizedFormat("They are kept under “%@” in the settings; the list now starts anew.",
                                  {std::string(SyncProfileList::unreadableKey)}));
}

void SyncWindowController::resetForm() {
    {
        const QSignalBlocker block(profileTable_);
        profileTable_->clearSelection();
    }
    // With no id left, the next save creates a new profile instead of writing to the one shown
    // before.
    profileID_.reset();
    profileName_->clear();
    setFieldPath(true, initialLeft_.string());
    setFieldPath(false, initialRight_.string());
    SyncReview::Form fresh;
    fresh.baseline = std::nullopt;
    applyForm(fresh);
    updateModeControls();
}

void SyncWindowController::newProfile() { resetForm(); }

void SyncWindowController::saveProfile() {
    const SyncProfile profile = currentProfile();
    // Adopting the id makes a second save reuse it: with none set, the first save draws A, and the
    // next one gets A again.
    profileID_ = profile.id;
    profiles_.save(profile);
    storeProfiles();
    invalidateComparison();
}

void SyncWindowController::duplicateProfile() {
    // Dropping the id makes saveProfile() draw a new one, so the form's edits go into the copy and
    // the original entry stays as last saved.
    profileID_.reset();
    profileName_->setText(qt(duplicateProfileName(profileName_->text().toStdString())));
    saveProfile();
}

void SyncWindowController::deleteProfile() {
    if (!profileID_) return;
    if (!confirmAlert(localized("Delete sync profile?"), localized("Only the profile will be removed."),
                      localized("Delete"), true))
        return;
    profiles_.remove(*profileID_);
    // Cleared only after remove() has used it, and before the table is redrawn, so that no row is
    // selected.
    profileID_.reset();
    storeProfiles();
    newProfile();
}

void SyncWindowController::importProfile() {
    const std::optional<std::filesystem::path> file = SyncFileDialogs::openFile();
    if (!file) return;
    SyncProfile profile;
    try {
        profile = readProfileFile(*file);
    } catch (...) {
        showAlert(localized(profileCouldNotComplete), errorDescription(std::current_exception()));
        return;
    }
    // A new id keeps the import apart from existing entries: the same file imported twice gives
    // two profiles.
    profile.id = Uuid::random();
    profiles_.append(profile);
    profileID_ = profile.id;
    storeProfiles();
    // Needed because storeProfiles() selects the new row with signals blocked, which does not fill
    // the form.
    loadProfile(profile);
}

void SyncWindowController::exportProfile() {
    const std::optional<std::filesystem::path> file = SyncFileDialogs::saveFile("Skerro-Sync-Profile.json");
    if (!file) return;
    try {
        writeProfileFile(currentProfile(), *file);
    } catch (...) {
        showAlert(localized(profileCouldNotComplete), errorDescription(std::current_exception()));
    }
}

}  // namespace skerro
