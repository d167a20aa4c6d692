// The recovery check of an interrupted unpack. An unpack writes its archive into a private staging
// folder inside the folder it unpacks into and then renames the staged items out one by one; its
// record says which side of that line it stopped on. Before the first rename ("commitPending")
// nothing of the extraction is known to be whole, so the staging folder goes, and with it the folder
// the unpack made while nothing else is in it. From then on everything staged was verified and
// flushed, so the check finishes the renames. It acts only through the held folders, after checking
// that each is the one the record names.
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "core/DuvaneError.h"
#include "engine/HeldFolder.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view stagingPrefix = ".skerro-extract-";

DuvaneError unpackManualReview() { return DuvaneError::general(localized("Recovery requires manual review.")); }

bool stillPlanned(const SafeCopyRecord& record) {
    return record.hasState(SafeCopyRecord::State::planned) || record.hasState(SafeCopyRecord::State::copying);
}

}  // namespace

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
    const bool publishing = stored.hasState(SafeCopyRecord::State::commitPending);
    if (!stored.temporary || !stored.destinationIdentity || (!publishing && !stillPlanned(stored)) ||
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
    const auto settle = [&](SafeCopyRecord::State state, const std::string& note) {
        if (!parent->inPlace()) throw unpackManualReview();
        stored.setState(state, note);
        write(stored);
        return stored;
    };
    const std::optional<HeldFolder> folder = parent->enter(folderName, *stored.destinationIdentity);
    if (!folder) {
        // Gone altogether before anything was published: nothing of the unpack is left anywhere.
        if (publishing || parent->entry(folderName)) throw unpackManualReview();
        return settle(SafeCopyRecord::State::reconciled,
                      localized("The unfinished unpacking left nothing behind; the archive may be unpacked again."));
    }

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

    if (publishing) {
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
        // The records of the items moved are closed with it.
        for (const PendingEntry& entry : pendingEntries()) {
            SafeCopyRecord item = entry.record;
            if (!item.hasKind(SafeCopyRecord::Kind::nativeMove) || item.operationID != stored.operationID ||
                !item.sourceIdentity)
                continue;
            const std::optional<SafeFileIdentity> published = folder->entry(HeldFolder::entryName(item.destination));
            if (parentFolder(item.destination).lexically_normal() != stored.destination.lexically_normal() ||
                !published || !published->sameNode(*item.sourceIdentity))
                continue;
            item.setState(SafeCopyRecord::State::completed, localized("Native move reconciled."));
            write(item);
        }
        return settle(SafeCopyRecord::State::reconciled,
                      localized("The interrupted unpacking was finished: every item it had verified was moved into "
                                "its folder."));
    }

    if (staging) {
        if (!folder->inPlace()) throw unpackManualReview();
        folder->removeTree(stagingName);
        folder->flush();
    }
    // The folder the unpack made goes too while nothing else is in it; anything the user put there
    // keeps it.
    const std::optional<struct stat> made = parent->entryStatus(folderName);
    if (made && made->st_uid == ::geteuid() && folder->names().empty() && folder->inPlace()) {
        try {
            parent->removeFolder(folderName);
            parent->flush();
            return settle(SafeCopyRecord::State::reconciled,
                          localized("The unfinished unpacking was removed with the folder it had made; the archive "
                                    "may be unpacked again."));
        } catch (const std::system_error&) {
            // Something arrived in it meanwhile: it stays.
        }
    }
    return settle(SafeCopyRecord::State::reconciled,
                  localized("The unfinished unpacking was removed; the archive may be unpacked again."));
}

}  // namespace skerro
