// The recovery check of an interrupted unpack. An unpack writes its archive into a private staging
// folder inside the folder it unpacks into and then renames the staged items out one by one; its
// record says which side of that line it stopped on. Before the first rename ("commitPending")
// nothing of the extraction is known to be whole, so the staging folder goes, and with it the folder
// the unpack made while nothing else is in it. From then on everything staged was verified and
// flushed, so the check finishes the renames. It acts only through the held folders, after checking
// that each is the one the record names.
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <system_error>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "engine/HeldFolder.h"
#include "engine/ItemPaths.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view stagingPrefix = ".skerro-extract-";
constexpr std::string_view proofPrefix = "staged-v1:";
// The hidden folder an unpack straight into a folder extracts into, inside that folder.
constexpr std::string_view straightPrefix = ".SkerroDuvane-Staging-";

DuvaneError unpackManualReview() { return DuvaneError::general(localized("Recovery requires manual review.")); }

bool isStraight(const SafeCopyRecord& record) {
    return HeldFolder::entryName(record.destination).starts_with(straightPrefix);
}

bool stillPlanned(const SafeCopyRecord& record) {
    return record.hasState(SafeCopyRecord::State::planned) || record.hasState(SafeCopyRecord::State::copying);
}

struct Tally {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

void tally(const HeldFolder& folder, const std::vector<std::string>& names, Tally& sum, int depth) {
    if (depth > 512) throw unpackManualReview();
    for (const std::string& name : names) {
        const std::optional<SafeFileIdentity> item = folder.entry(name);
        if (!item) continue;
        sum.entries += 1;
        if (item->isRegularFile()) sum.bytes += static_cast<std::uint64_t>(item->size);
        if (!item->isDirectory()) continue;
        const std::optional<HeldFolder> inner = folder.enter(name, *item);
        if (!inner) continue;
        tally(*inner, inner->names(), sum, depth + 1);
    }
}

// The records of the items an unpack's publishing moved are closed with it: those in its folder as
// moved, the others (removed with the staging folder) with the unpack's own note.
void closeUnpackItems(SafeCopyStore& store, const SafeCopyRecord& unpack, const HeldFolder& folder,
                      const std::string& removedNote) {
    for (const SafeCopyStore::PendingEntry& entry : store.pendingEntries()) {
        SafeCopyRecord item = entry.record;
        if (!item.hasKind(SafeCopyRecord::Kind::nativeMove) || item.operationID != unpack.operationID ||
            !item.sourceIdentity ||
            parentFolder(item.destination).lexically_normal() != unpack.destination.lexically_normal())
            continue;
        const std::optional<SafeFileIdentity> published = folder.entry(HeldFolder::entryName(item.destination));
        if (published && published->sameNode(*item.sourceIdentity))
            item.setState(SafeCopyRecord::State::completed, localized("Native move reconciled."));
        else if (!removedNote.empty())
            item.setState(SafeCopyRecord::State::reconciled, removedNote);
        else
            continue;
        store.write(item);
    }
}

}  // namespace

std::string SafeCopyStore::stagedProof(
    const std::vector<std::pair<const HeldFolder*, std::vector<std::string>>>& parts) {
    Tally sum;
    std::vector<std::string> names;
    for (const auto& [folder, inFolder] : parts) {
        tally(*folder, inFolder, sum, 0);
        names.insert(names.end(), inFolder.begin(), inFolder.end());
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += name + '\0';
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(joined.data(), joined.size(), value, &length, Checksum::sha256Method(), nullptr) != 1)
        throw DuvaneError::general(localized("SHA-256 is not available."));
    return std::string(proofPrefix) + std::to_string(names.size()) + ":" + std::to_string(sum.entries) + ":" +
           std::to_string(sum.bytes) + ":" + Checksum::hexDigest(value);
}

std::optional<SafeCopyRecord> SafeCopyStore::reconcileIfUnpack(const SafeCopyRecord& stored) {
    if (stored.hasKind(SafeCopyRecord::Kind::unpack)) return reconcileUnpack(stored);
    if (!stored.hasKind(SafeCopyRecord::Kind::nativeMove)) return std::nullopt;
    // One item of an unpack's publishing: the unpack's own record settles the whole of it.
    for (const PendingEntry& entry : pendingEntries()) {
        if (!entry.record.hasKind(SafeCopyRecord::Kind::unpack) || entry.record.operationID != stored.operationID)
            continue;
        reconcileUnpack(entry.record);
        std::optional<SafeCopyRecord> settled = storedRecord(stored.id);
        if (!settled || !settled->isFinished()) throw unpackManualReview();
        return settled;
    }
    return std::nullopt;
}

SafeCopyRecord SafeCopyStore::reconcileUnpack(SafeCopyRecord stored) {
    using State = SafeCopyRecord::State;
    const bool straight = isStraight(stored);
    const bool publishing = stored.hasState(State::commitPending);
    const bool failedPublishing = stored.hasState(State::recoveryRequired);
    const bool movingOut =
        straight && (stored.hasState(State::destinationCommitted) || stored.hasState(State::sourceRemovalPending));
    if (!stored.temporary || (!publishing && !failedPublishing && !movingOut && !stillPlanned(stored)) ||
        (!stored.destinationIdentity && !stillPlanned(stored)) ||
        parentFolder(*stored.temporary).lexically_normal() != stored.destination.lexically_normal())
        throw unpackManualReview();
    const std::string stagingName = HeldFolder::entryName(*stored.temporary);
    const std::string folderName = HeldFolder::entryName(stored.destination);
    if (!stagingName.starts_with(stagingPrefix)) throw unpackManualReview();

    std::optional<HeldFolder> parent;
    try {
        parent = HeldFolder::openParentOf(stored.destination);
    } catch (const std::system_error&) {
        throw unpackManualReview();
    }
    if (!stored.destinationIdentity) return settleUnmadeUnpack(std::move(stored), *parent);
    const std::optional<HeldFolder> folder = parent->enter(folderName, *stored.destinationIdentity);
    // Stopped between the hidden folder's removal and the record's last state: the folder went, and
    // the unpack with it. Anything else at its name is not ours to judge.
    if (!folder && movingOut && stored.hasState(State::sourceRemovalPending) && !parent->entry(folderName))
        return moveOutUnpack(std::move(stored), *parent, nullptr);
    if (!folder) {
        // Gone altogether before anything was published: nothing of the unpack is left anywhere.
        if (!stillPlanned(stored) || parent->entry(folderName)) throw unpackManualReview();
        return settleUnpack(stored, *parent, State::reconciled,
                            localized("The unfinished unpacking left nothing behind; the archive may be unpacked "
                                      "again."));
    }
    if (movingOut) return moveOutUnpack(std::move(stored), *parent, &*folder);

    // The staging folder: made by this unpack under its recorded name, ours and closed to others, and
    // the very folder the record names once it named one.
    std::optional<HeldFolder> staging;
    if (folder->entry(stagingName)) {
        staging = folder->enterCreated(stagingName);
        if (!staging) throw unpackManualReview();
        if (stored.temporaryIdentity ? !staging->identity().sameNode(*stored.temporaryIdentity)
                                     : !staging->names().empty())
            throw unpackManualReview();
    }

    if (publishing && stagedAsRecorded(stored, *folder, staging ? &*staging : nullptr, stagingName)) {
        if (staging) {
            bool blocked = false;
            for (const std::string& name : staging->names()) {
                if (!folder->inPlace() || !staging->inPlace()) throw unpackManualReview();
                try {
                    renameExclusive(FolderEntry(*staging, name), FolderEntry(*folder, name));
                } catch (const std::exception&) {
                    blocked = true;  // its name is taken now: it stays staged, for review
                }
            }
            folder->flush();
            if (blocked) throw unpackManualReview();
            try {
                folder->removeFolder(stagingName);
            } catch (const std::system_error&) {
                throw unpackManualReview();  // something arrived in it meanwhile
            }
            folder->flush();
        }
        closeUnpackItems(*this, stored, *folder, {});
        // An unpack straight into its folder goes on to move the items out of its hidden folder.
        if (straight) {
            stored.setState(State::destinationCommitted);
            write(stored);
            return moveOutUnpack(std::move(stored), *parent, &*folder);
        }
        return settleUnpack(stored, *parent, State::reconciled, finishedNote());
    }
    return rollBackUnpack(std::move(stored), *parent, *folder, staging ? &*staging : nullptr);
}

SafeCopyRecord SafeCopyStore::settleUnpack(SafeCopyRecord& stored, const HeldFolder& parent,
                                           SafeCopyRecord::State state, const std::string& note) {
    if (!parent.inPlace()) throw unpackManualReview();
    stored.setState(state, note);
    write(stored);
    return stored;
}

std::string SafeCopyStore::finishedNote() {
    return localized("The interrupted unpacking was finished: every item it had verified was moved into its folder.");
}

SafeCopyRecord SafeCopyStore::settleUnmadeUnpack(SafeCopyRecord stored, const HeldFolder& parent) {
    using State = SafeCopyRecord::State;
    const std::string folderName = HeldFolder::entryName(stored.destination);
    const std::string stagingName = HeldFolder::entryName(*stored.temporary);
    const std::string removedOnly =
        localized("The unfinished unpacking was removed; the archive may be unpacked again.");
    // Stored before its folder was made: the folder, when there, is the one it made while it is ours
    // and holds nothing but the (still empty) staging folder.
    const std::optional<struct stat> made = parent.entryStatus(folderName);
    if (!made)
        return settleUnpack(stored, parent, State::reconciled,
                            localized("The unfinished unpacking left nothing behind; the archive may be unpacked "
                                      "again."));
    std::optional<HeldFolder> folder;
    if (S_ISDIR(made->st_mode) && made->st_uid == ::geteuid())
        folder = parent.enter(folderName, SafeFileIdentity::fromStatus(*made));
    if (!folder) return settleUnpack(stored, parent, State::reconciled, removedOnly);
    try {
        for (const std::string& name : folder->names()) {
            if (name != stagingName || !folder->enterCreated(name))
                return settleUnpack(stored, parent, State::reconciled, removedOnly);
            folder->removeFolder(name);
        }
        if (!folder->inPlace()) throw unpackManualReview();
        parent.removeFolder(folderName);
        parent.flush();
    } catch (const std::system_error&) {
        return settleUnpack(stored, parent, State::reconciled, removedOnly);  // something arrived meanwhile
    }
    return settleUnpack(stored, parent, State::reconciled,
                        localized("The unfinished unpacking was removed with the folder it had made; the archive "
                                  "may be unpacked again."));
}

SafeCopyRecord SafeCopyStore::rollBackUnpack(SafeCopyRecord stored, const HeldFolder& parent, const HeldFolder& folder,
                                             const HeldFolder* staging) {
    using State = SafeCopyRecord::State;
    // Not finished: what is left of the staging folder goes, and with it the folder the unpack made
    // while nothing else is in it (the hidden folder of an unpack straight into its folder is its own
    // alone); anything published or put there by the user keeps it.
    if (staging) {
        if (!folder.inPlace()) throw unpackManualReview();
        folder.removeTree(HeldFolder::entryName(*stored.temporary));
        folder.flush();
    }
    const std::string failedNote = localized(
        "The unpacking failed; what it had not yet moved into its folder was removed, and the archive "
        "may be unpacked again.");
    if (!stillPlanned(stored)) closeUnpackItems(*this, stored, folder, failedNote);
    const std::string folderName = HeldFolder::entryName(stored.destination);
    const std::optional<struct stat> made = parent.entryStatus(folderName);
    bool folderRemoved = false;
    if (made && made->st_uid == ::geteuid() && folder.inPlace()) {
        try {
            if (isStraight(stored) && (made->st_mode & 077) == 0) {
                folderRemoved = parent.removeEntered(folder);
            } else if (folder.names().empty()) {
                parent.removeFolder(folderName);
                folderRemoved = true;
            }
            parent.flush();
        } catch (const std::system_error&) {
            // Something arrived in it meanwhile: it stays.
        }
    }
    if (!stillPlanned(stored)) return settleUnpack(stored, parent, State::failed, failedNote);
    return settleUnpack(stored, parent, State::reconciled,
                        folderRemoved ? localized("The unfinished unpacking was removed with the folder it had made; "
                                                  "the archive may be unpacked again.")
                                      : localized("The unfinished unpacking was removed; the archive may be unpacked "
                                                  "again."));
}

SafeCopyRecord SafeCopyStore::moveOutUnpack(SafeCopyRecord stored, const HeldFolder& parent, const HeldFolder* hidden) {
    using State = SafeCopyRecord::State;
    const std::string inside = normalizedPath(stored.destination) + "/";
    // The steps of the move that were under way settle first, each as its own check settles it.
    for (const PendingEntry& entry : pendingEntries()) {
        if (entry.record.id == stored.id ||
            std::none_of(entry.paths.begin(), entry.paths.end(),
                         [&](const std::string& path) { return path.starts_with(inside); }))
            continue;
        try {
            if (entry.record.hasKind(SafeCopyRecord::Kind::removeEmptyDirectory) &&
                !entry.record.hasState(State::commitPending))
                settleEmptiedFolder(entry.record);
            else
                reconcileTransfer(entry.record);
        } catch (const std::exception&) {
            throw unpackManualReview();
        }
    }
    const std::string removedNote =
        localized("The interrupted unpacking was finished; what was left in its hidden folder was removed.");
    if (!hidden) return settleUnpack(stored, parent, State::reconciled, removedNote);
    const HeldFolder& folder = *hidden;
    // What the move had not taken yet goes out under its own name while that is free; an item whose
    // name is taken (the user would have been asked) is not unpacked.
    const bool removing = stored.hasState(State::sourceRemovalPending);
    bool blocked = false;
    if (!removing) {
        for (const std::string& name : folder.names()) {
            if (!folder.inPlace() || !parent.inPlace()) throw unpackManualReview();
            try {
                renameExclusive(FolderEntry(folder, name), FolderEntry(parent, name));
            } catch (const std::exception&) {
                blocked = true;
            }
        }
        parent.flush();
        // Stored before the rest goes, so a crash while it goes is never taken for items to move.
        stored.setState(State::sourceRemovalPending);
        write(stored);
    }
    // The held folder goes, through its descriptor, and only while its name still holds it.
    const struct stat& made = folder.opened();
    if (made.st_uid != ::geteuid() || (made.st_mode & 077) != 0 || !parent.inPlace() || !parent.removeEntered(folder))
        throw unpackManualReview();
    parent.flush();
    if (removing) return settleUnpack(stored, parent, State::reconciled, removedNote);
    return settleUnpack(stored, parent, State::reconciled,
                        blocked ? localized("The interrupted unpacking was finished; items whose names were taken in "
                                            "its folder were not unpacked.")
                                : finishedNote());
}

bool SafeCopyStore::stagedAsRecorded(const SafeCopyRecord& stored, const HeldFolder& folder, const HeldFolder* staging,
                                     const std::string& stagingName) {
    // Records of older versions carry no proof: their staging folder is taken as they left it.
    if (!stored.digest || !stored.digest->starts_with(proofPrefix)) return true;
    std::vector<std::string> published = folder.names();
    std::erase(published, stagingName);
    std::vector<std::pair<const HeldFolder*, std::vector<std::string>>> parts{{&folder, published}};
    if (staging) parts.emplace_back(staging, staging->names());
    return stagedProof(parts) == *stored.digest;
}

}  // namespace skerro
