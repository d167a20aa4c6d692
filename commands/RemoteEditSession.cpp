/*
 * Saves a local copy back to a server folder by comparing before writing: the folder is listed,
 * its entry checked against the remembered item, the copy uploaded, and the folder listed again to
 * remember the new entry. One mutex is held for a whole upload, the other only while the
 * remembered item is read or replaced, so remoteItem() never waits for the server.
 */
#include "commands/RemoteEditSession.h"

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "platform/Localizer.h"

namespace skerro {

RemoteEditSession::RemoteEditSession(FileItem remoteItem, std::shared_ptr<FileProvider> provider,
                                     std::filesystem::path directory)
    : remoteItem_(std::move(remoteItem)), provider_(std::move(provider)), directory_(std::move(directory)) {}

FileItem RemoteEditSession::remoteItem() const {
    std::lock_guard lock(mutex_);
    return remoteItem_;
}

std::optional<FileItem> RemoteEditSession::listedItem(OperationControl* control) const {
    const std::string name = remoteItem().name;
    for (FileItem& item : provider_->listItems(directory_, true, control))
        if (item.name == name) return std::move(item);
    return std::nullopt;
}

void RemoteEditSession::upload(const std::filesystem::path& localCopy, bool backupPolicyOn, OperationControl* control) {
    // Held to the end, so a second save compares against the item the first one recorded.
    std::lock_guard serial(uploading_);
    if (backupPolicyOn) throw DuvaneError::general(localized("VavoZorev cannot protect remote uploads."));
    const FileItem known = remoteItem();
    const std::optional<FileItem> listed = listedItem(control);
    // An entry without a modification date is refused too: a change that kept the size would go
    // unnoticed.
    if (!listed || listed->isSymlink || listed->isDirectory || listed->size != known.size || !listed->modified ||
        listed->modified != known.modified)
        throw DuvaneError::sourceChanged(known.name);
    provider_->upload({localCopy}, directory_, control, [](const std::string&) {});
    // Our own upload is the file the edit knows from now on.
    std::optional<FileItem> uploaded;
    try {
        uploaded = listedItem(control);
    } catch (const std::exception&) {
        uploaded.reset();  // the next upload is refused rather than overwriting blindly
    }
    std::lock_guard lock(mutex_);
    if (uploaded) remoteItem_ = *uploaded;
}

}  // namespace skerro
