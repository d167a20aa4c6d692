// The model's two saves: in place through the protected save, and as a new file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/DuvaneError.h"
#include "core/PathRoutines.h"
#include "engine/FileActions.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeFileIdentity.h"
#include "engine/SafeRename.h"
#include "hexeditor/HexEditorModel.h"
#include "hexeditor/HexFileAccess.h"
#include "platform/Localizer.h"
#include "platform/Uuid.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

bool anyComponentIsApplicationBundle(const fs::path& path, bool includingLast) {
    std::vector<fs::path> components(path.begin(), path.end());
    // Without the last component only the folders above the file are judged, not its own name.
    if (!includingLast && !components.empty()) components.pop_back();
    return std::any_of(components.begin(), components.end(),
                       [](const fs::path& component) { return isApplicationBundleName(component.native()); });
}

bool pathStartsWith(const std::string& text, std::string_view prefix) {
    // compare() shortens the range to the text's length, so a text shorter than the prefix simply
    // differs instead of throwing.
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool HexEditorModel::canSaveInPlace() const {
    // With more than one hard link the same bytes are also reachable under another name, so saving
    // in place is refused.
    if (stamp_.links != 1) return false;
    const fs::path standardised = url_.lexically_normal();
    std::error_code error;
    const fs::path resolved = fs::canonical(url_, error);
    // canonical() resolves symbolic links and returns an absolute path. A difference means that
    // the path passes through a link or is relative.
    if (error || resolved.lexically_normal() != standardised) return false;
    if (anyComponentIsApplicationBundle(standardised, false)) return false;
    if (pathStartsWith(standardised.native(), "/System/")) return false;
    // AT_EACCESS asks with the effective user and group, the ones that count when a file is
    // opened, instead of the real ones.
    return ::faccessat(AT_FDCWD, url_.c_str(), W_OK, AT_EACCESS) == 0;
}

void HexEditorModel::writeCoordinated(const fs::path& file, const HexBuffer& buffer) {
    if (HexFileStamp::capture(file) != stamp_) throw changedExternally();
    if (!canSaveInPlace()) throw changedExternally();
    {
        // The stamp misses a rewrite that kept the size and put the modification time back: only the
        // bytes themselves tell.
        OpenDescriptor fd = openForReading(file);
        // The disk is compared with the baseline and not with the edited data, which is expected
        // to differ from it.
        if (!fileHolds(fd.get(), buffer.baselineBytes(), file)) throw changedExternally();
    }
    const std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(file);
    if (!identity) throw changedExternally();
    // Comparing the bytes takes time, so the stamp is checked again. The identity was taken
    // between two equal stamps and is handed to the save with the data.
    if (HexFileStamp::capture(file) != stamp_) throw changedExternally();
    FileActions::saveEditedFile(buffer.data, file, *identity, SafeCopyPolicy::current(), SafeCopyStore::shared());
}

bool HexEditorModel::save() {
    // Nothing to save counts as success. A paged file or one still loading has no buffer and so
    // cannot hold edits.
    if (!buffer_ || !buffer_->isDirty()) return true;
    if (searching_) return false;
    if (!canSaveInPlace()) {
        message_ = localized("Original is protected or linked. Use Save a Copy.");
        changed();
        return false;
    }
    try {
        // The lambda uses this and buffer_ directly, and the next line reads the new stamp, so the
        // write must be finished when the coordinator returns.
        services_.coordinator->coordinateReplacingWrite(
            url_, [this](const fs::path& file) { writeCoordinated(file, *buffer_); });
        // Saving changes the file, so the old stamp would make the next save fail as an external
        // change.
        stamp_ = HexFileStamp::capture(url_);
    } catch (const std::exception& error) {
        message_ = errorDescription(error);
        changed();
        return false;
    }
    // Reached only after the write and the new stamp succeeded; any failure above leaves the
    // buffer dirty and the edits in place.
    buffer_->markSaved();
    if (onDirty) onDirty(false);
    if (onSave) onSave();
    message_ = localized("File saved.");
    changed();
    return true;
}

std::string HexEditorModel::proposedCopyName(const fs::path& file) {
    const fs::path name = file.filename();
    // Only the last extension is split off: "a.tar.gz" gives "a.tar-copy.gz", and ".profile",
    // which has none, gives ".profile-copy".
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    return stem + "-copy" + extension;
}

// A paged file has no bytes in memory, so holdAllBytes() returns false and the dialog is not
// shown.
void HexEditorModel::saveACopy() {
    // A copy of a file still read waits for the rest of it.
    if (searching_ || !services_.saveDialog || !holdAllBytes()) return;
    const std::optional<fs::path> chosen = services_.saveDialog->chooseCopyDestination(proposedCopyName(url_));
    if (!chosen) return;
    try {
        const fs::path destination = chosen->lexically_normal();
        // weakly_canonical() accepts a destination that does not exist yet, and it resolves links,
        // so the original is recognised under another path too.
        if (fs::weakly_canonical(destination) == fs::weakly_canonical(url_))
            throw DuvaneError::general(localized("Choose a different file for the copy."));
        const fs::path folder = fs::weakly_canonical(destination.parent_path());
        // Both the path as chosen and the folder with its links resolved are tested, since a link
        // can lead into a bundle. "/System" is compared separately because the prefix ends in a
        // slash.
        if (anyComponentIsApplicationBundle(destination, true) || anyComponentIsApplicationBundle(folder, true) ||
            pathStartsWith(folder.native(), "/System/") || folder == "/System")
            throw DuvaneError::general(
                localized("Choose a location outside application bundles and protected system folders."));
        writeNewFile(destination, buffer_->data);
        message_ = localized("Copy saved. The original remains unchanged.");
    } catch (const std::exception& error) {
        message_ = errorDescription(error);
    }
    changed();
}

void writeNewFile(const fs::path& destination, std::string_view bytes) {
    // The temporary and the final name both live in this folder, so the rename stays within one
    // directory.
    const HeldFolder folder = HeldFolder::openParentOf(destination);
    const std::string name = HeldFolder::entryName(destination);
    // Refused before anything is written; the exclusive rename below still decides.
    if (folder.entry(name)) {
        errno = EEXIST;
        throw posixError(destination);
    }
    const std::string temporary = ".skerro-copy-" + Uuid::random().uuidString();
    try {
        {
            // 0666 before the umask: the mode any new file of the user gets.
            OpenDescriptor fd = folder.openFile(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
            std::size_t written = 0;
            // write() may take only part of the bytes, so the loop goes on from what was written.
            // An interrupted call is repeated at the same position, and empty input writes
            // nothing.
            while (written < bytes.size()) {
                const ssize_t put = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) throw posixError(destination);
                written += static_cast<std::size_t>(put);
            }
            // The data must reach the disk before the rename; otherwise a crash could leave the
            // final name on an incomplete file.
            if (::fsync(fd.get()) != 0) throw posixError(destination);
            // Ownership is given up first so that close() runs once and its error can be reported.
            const int descriptor = fd.release();
            if (::close(descriptor) != 0) throw posixError(destination);
        }
        renameExclusive(FolderEntry(folder, temporary), FolderEntry(folder, name, destination));
    } catch (...) {
        try {
            // The temporary is looked up first because it may not exist, for example when opening
            // it failed.
            if (folder.entry(temporary)) folder.removeFile(temporary);
        } catch (const std::exception&) {
            // The original failure is the one to report.
        }
        // The inner handler has ended by now, so this rethrows the first failure and not one from
        // the cleanup.
        throw;
    }
    // A rename changes the folder, not the file's data, so the folder is flushed separately to
    // make the new name last.
    folder.flush();
}

}  // namespace skerro
