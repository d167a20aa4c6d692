// Groups of small files: a folder's small files whose names are free at the destination go through
// the states of their protected copy (or cross-volume move) together. Each state is stored for the
// whole group by one journal write with one flush per file system (SafeCopyStore::writeTogether),
// and whatever that state guards happens only after that write returned: the temporaries are
// created once "copying" is durable, published once they and "commitPending" are, a moved source is
// quarantined once "sourceRemovalPending" and the published names are, and removed once
// "sourceQuarantined" and its quarantine name are; "sourceRemoved" is stored with the removals made
// durable. A group never holds more than groupedFiles files, so a job killed anywhere leaves few
// unfinished records. A file that fails leaves the group and is settled and asked about as its
// one-by-one copy would be.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/FileTransferJobTesting.h"
#include "engine/OpenDescriptor.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

struct FileTransferJob::GroupItem {
    // Taken over from the walk's member, whose paths are not built again.
    explicit GroupItem(GroupMember&& member)
        : source(std::move(member.source)), target(std::move(member.target)), looked(member.looked) {}

    FolderEntry source;
    FolderEntry target;                      // the proposed destination
    SafeFileIdentity looked;                 // the source as the walk looked at it
    std::optional<FolderEntry> destination;  // the approved one; nothing when the conflict answer skipped it
    std::optional<FolderEntry> temporary;
    std::optional<FolderEntry> quarantine;
    std::optional<SafeCopyRecord> record;
    std::optional<SafeFileIdentity> initialTemporary;
    std::optional<SafeFileIdentity> staged;
    std::int64_t countedBytes = 0;
    std::exception_ptr error;
    bool finished = false;
    bool abandoned = false;    // given up when its folder changed
    bool renameTried = false;  // publishing reached its rename (which may have happened)
    // The flush of its last step failed: done on disk as far as anyone can tell, but not proven.
    std::exception_ptr unproven;

    bool live() const { return destination && record && !error && !finished && !abandoned; }
};

namespace {

std::atomic<std::size_t> groupedFilesForTesting{0};

bool equalTo(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& expected) {
    return found && *found == expected;
}

// The written temporary opened for its verification with its access time kept, and its identity
// as opened. Through the descriptor it was written with when that is still open (it is the file
// this copy made); by its name otherwise (read-only, non-blocking), and then nothing when the name
// holds nothing, or no longer a file this open may read (a link put in its place).
std::optional<SafeFileIdentity> openedToVerify(const FolderEntry& temporary, OpenDescriptor& written,
                                               OpenDescriptor& readBack) {
    readBack = std::move(written);
    if (readBack) {
        struct stat opened {};
        if (::fstat(readBack.get(), &opened) != 0) throw DuvaneError::fromErrno(temporary.path);
        return SafeFileIdentity::fromStatus(opened, SafeFileIdentity::volumeOf(readBack.get()));
    }
    try {
        readBack = temporary.folder->openToVerify(temporary.name);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory ||
            error.code() == std::errc::too_many_symbolic_link_levels)
            return std::nullopt;
        throw DuvaneError::fromErrno(temporary.path, error.code().value());
    }
    struct stat opened {};
    if (::fstat(readBack.get(), &opened) != 0) throw DuvaneError::fromErrno(temporary.path);
    return SafeFileIdentity::fromStatus(opened, SafeFileIdentity::volumeOf(readBack.get()));
}

// The SHA-256 of the first `size` bytes of the opened temporary (fewer if it ends sooner): a
// temporary that grew or changed meanwhile shows in its identity, which publishing compares, so
// there is no read past its end to make.
std::string digestOf(const OpenDescriptor& file, std::int64_t size, const fs::path& path, OperationControl* control) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), Checksum::sha256Method(), nullptr) != 1)
        throw DuvaneError::general(localized("SHA-256 is not available."));
    constexpr std::int64_t pieceSize = 64 * 1024;
    std::array<unsigned char, pieceSize> piece;
    for (std::int64_t at = 0; at < size;) {
        if (control) control->checkpoint();
        const ssize_t got =
            ::pread(file.get(), piece.data(), static_cast<std::size_t>(std::min(size - at, pieceSize)), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw DuvaneError::fromErrno(path);
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), piece.data(), static_cast<std::size_t>(got));
        at += got;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), value, &length);
    return Checksum::hexDigest(value);
}

}  // namespace

void setGroupedFilesForTesting(std::size_t files) { groupedFilesForTesting = files; }

std::optional<SafeFileIdentity> FileTransferJob::groupableFile(const FolderEntry& source, const FolderEntry& target,
                                                               bool isMove, bool madeAsRead) {
    if (enforceReviewedTarget_ || !requiredSourceDigests_.empty() || madeAsRead) return std::nullopt;
    try {
        const std::optional<SafeFileIdentity> file = source.identity();
        if (!file || !file->isRegularFile() || file->size > largestGroupedFile) return std::nullopt;
        if (target.identity()) return std::nullopt;
        // A move within one file system is one rename, never a copy.
        if (isMove && file->device == target.folder->identity().device) return std::nullopt;
        if (isCloudPlaceholder(source.path)) return std::nullopt;
        return file;
    } catch (...) {
        return std::nullopt;
    }
}

bool FileTransferJob::walkChildrenInGroups(
    const HeldFolder& sourceFolder, const HeldFolder& destinationFolder, const std::vector<std::string>& names,
    bool isMove, const std::function<bool()>& sourceUnchanged, const std::function<void()>& changed,
    const std::function<bool(const FolderEntry&, const FolderEntry&)>& oneByOne) {
    const auto unchanged = [&] { return sourceUnchanged() && destinationFolder.inPlace(); };
    DeferredStates deferred;
    const std::size_t mostFiles = groupedFilesForTesting != 0 ? groupedFilesForTesting.load() : groupedFiles;
    std::vector<GroupMember> group;
    std::int64_t groupBytes = 0;
    bool allOK = true;
    bool stopped = false;
    const bool madeAsRead = isMadeAsRead(sourceFolder.fd());
    const auto runGroup = [&] {
        if (group.empty()) return;
        allOK = transferGroup(group, isMove, deferred, sourceUnchanged, stopped) && allOK;
        group.clear();
        groupBytes = 0;
    };
    const auto stop = [&] {
        allOK = storeDeferredStates(deferred) && allOK;
        changed();
        return false;
    };
    try {
        for (const std::string& name : names) {
            // A child that may join the group being gathered asks nothing more: only looks were
            // made since the check before the group's first child, and the group checks again
            // before it writes anything.
            if (group.empty() && !unchanged()) return stop();
            FolderEntry source(sourceFolder, name);
            FolderEntry target(destinationFolder, name);
            if (const std::optional<SafeFileIdentity> file = groupableFile(source, target, isMove, madeAsRead)) {
                checkpoint();
                group.push_back(GroupMember{std::move(source), std::move(target), *file});
                groupBytes += file->size;
                if (group.size() >= mostFiles || groupBytes >= groupedBytes) runGroup();
                if (stopped) return stop();
                continue;
            }
            if (!group.empty()) {
                runGroup();
                if (stopped || !unchanged()) return stop();
            }
            // What went before is finished on disk before the walk goes elsewhere (into a folder
            // above all, which is given its attributes once its children are).
            allOK = storeDeferredStates(deferred) && allOK;
            allOK = oneByOne(source, target) && allOK;
        }
        runGroup();
        if (stopped) return stop();
    } catch (...) {
        storeDeferredStates(deferred);
        throw;
    }
    // A move's finished states are stored before its folder is emptied and removed; a copy's are
    // carried on to the job's next write.
    if (isMove)
        allOK = storeDeferredStates(deferred) && allOK;
    else
        carryDeferredStates(deferred);
    return allOK;
}

void FileTransferJob::appendDeferred(DeferredStates& to, DeferredStates& from) {
    for (SafeCopyRecord& record : from.records) to.records.push_back(std::move(record));
    to.flushing.insert(to.flushing.end(), from.flushing.begin(), from.flushing.end());
    for (OpenDescriptor& held : from.held) to.held.push_back(std::move(held));
    from = {};
}

void FileTransferJob::carryDeferredStates(DeferredStates& deferred) {
    if (deferred.records.empty()) return;
    // The folders whose entries the states speak for are closed once the walk leaves them: their
    // descriptors are kept open for the flush that goes with the states.
    for (FlushTarget& target : deferred.flushing) {
        const bool held = std::any_of(deferred.held.begin(), deferred.held.end(),
                                      [&](const OpenDescriptor& fd) { return fd.get() == target.fd; });
        if (held) continue;
        OpenDescriptor copy(::fcntl(target.fd, F_DUPFD_CLOEXEC, 0));
        if (!copy) {
            // Stored now instead, while the folder is still open.
            storeDeferredStates(deferred);
            return;
        }
        target.fd = copy.get();
        deferred.held.push_back(std::move(copy));
    }
    appendDeferred(carried_, deferred);
    // Never more than a group's worth waits: the unfinished records stay as few as a group leaves.
    if (carried_.records.size() > groupedFiles) storeCarriedStates();
}

bool FileTransferJob::storeCarriedStates() {
    DeferredStates carried;
    std::swap(carried, carried_);
    return storeDeferredStates(carried);
}

void FileTransferJob::writeWithCarriedStates(const SafeCopyRecord& record) {
    if (carried_.records.empty()) {
        store_->write(record);
        return;
    }
    DeferredStates carried;
    std::swap(carried, carried_);
    std::vector<const SafeCopyRecord*> records;
    for (const SafeCopyRecord& finished : carried.records) records.push_back(&finished);
    records.push_back(&record);
    try {
        store_->writeAlong(records, carried.flushing);
    } catch (...) {
        failDeferredStates(carried, std::current_exception());
        store_->write(record);
        return;
    }
    discardUnlessKeepingHistory(carried.records);
}

bool FileTransferJob::storeDeferredStates(DeferredStates& deferred) {
    if (deferred.records.empty()) return true;
    DeferredStates pending;
    std::swap(pending, deferred);
    std::vector<const SafeCopyRecord*> records;
    for (const SafeCopyRecord& record : pending.records) records.push_back(&record);
    try {
        store_->writeTogether(records, pending.flushing);
    } catch (...) {
        return failDeferredStates(pending, std::current_exception());
    }
    discardUnlessKeepingHistory(pending.records);
    return true;
}

bool FileTransferJob::failDeferredStates(DeferredStates& deferred, const std::exception_ptr& error) {
    // The copies are at their names, but not proven durable with their states, and a second flush of
    // the same descriptors would prove nothing (the kernel reports a write-back error once per open
    // file): each is that file's failure, never a success the journal does not back.
    DeferredStates pending;
    std::swap(pending, deferred);
    for (SafeCopyRecord& record : pending.records) {
        recordFailure(record.source, error);
        result_.processedFiles -= 1;
        storeFailedState(record, State::failed, errorDescription(error));
    }
    return pending.records.empty();
}

struct FileTransferJob::GroupRun {
    GroupRun(std::vector<GroupMember>& group, bool moving, DeferredStates& states,
             const std::function<bool()>& stillUnchanged, bool& stoppedFlag, bool hashingFiles)
        : sourceFolder(*group.front().source.folder),
          destinationFolder(*group.front().target.folder),
          isMove(moving),
          hashing(hashingFiles),
          deferred(states),
          sourceUnchanged(stillUnchanged),
          stopped(stoppedFlag) {
        items.reserve(group.size());
        for (GroupMember& member : group) items.emplace_back(std::move(member));
    }

    // One item's part of a stage: its failure takes it out of the group, a cancel ends the group.
    template <typename Step>
    static void forItem(GroupItem& item, Step&& step) {
        if (!item.live()) return;
        try {
            step();
        } catch (...) {
            if (isCancellation(std::current_exception())) throw;
            item.error = std::current_exception();
        }
    }
    // The walk's check before each child: once its folder changed, the rest of the group is given up.
    // A part the step asked last, with nothing of ours acting since, is not asked again.
    bool stopIfChanged(std::size_t from) {
        const bool sourceHeld = sourceUnchangedJustNow || sourceUnchanged();
        const bool unchanged = sourceHeld && (destinationInPlaceJustNow || destinationFolder.inPlace());
        sourceUnchangedJustNow = false;
        destinationInPlaceJustNow = false;
        if (!stopped && !unchanged) {
            stopped = true;
            for (std::size_t i = from; i < items.size(); ++i)
                if (!items[i].error && !items[i].finished) items[i].abandoned = true;
        }
        return stopped;
    }

    const HeldFolder& sourceFolder;
    const HeldFolder& destinationFolder;
    const bool isMove;
    const bool hashing;
    DeferredStates& deferred;
    const std::function<bool()>& sourceUnchanged;
    bool& stopped;
    // Answers of the walk's check asked at the end of the file before, with nothing acted on since.
    bool sourceUnchangedJustNow = false;
    bool destinationInPlaceJustNow = false;
    std::vector<GroupItem> items;
    bool deferredStored = true;
};

bool FileTransferJob::transferGroup(std::vector<GroupMember>& group, bool isMove, DeferredStates& deferred,
                                    const std::function<bool()>& sourceUnchanged, bool& stopped) {
    // The finished states an earlier walk carried ride along with this group's first write too.
    appendDeferred(deferred, carried_);
    GroupRun run(group, isMove, deferred, sourceUnchanged, stopped, policy_.verify || isMove);
    try {
        planGroup(run);
        storeGroupState(run, State::copying, {}, true);
        progress_.message = localized("Copying");
        for (std::size_t i = 0; i < run.items.size(); ++i) {
            if (run.stopIfChanged(i)) break;
            GroupRun::forItem(run.items[i], [&] { writeGroupItem(run, run.items[i]); });
        }
    } catch (...) {
        // Cancelled before anything was published: every file of the group ends as its own copy would.
        const std::exception_ptr cancel = std::current_exception();
        deferTemporaryFlush_ = false;
        keepTemporaryOpen_ = false;
        for (GroupItem& item : run.items)
            if (item.live()) item.error = cancel;
        for (GroupItem& item : run.items)
            if (item.error && item.record) settleFailedItem(item);
        throw;
    }
    publishGroup(run);
    if (isMove) removeGroupSources(run);
    return finishGroup(run);
}

void FileTransferJob::storeGroupState(GroupRun& run, State state, const std::vector<FlushTarget>& alsoFlushing,
                                      bool withDeferred, bool failsItems) {
    struct Before {
        std::string state;
        Date updated;
        std::optional<std::string> note;
    };
    DeferredStates& deferred = run.deferred;
    std::vector<const SafeCopyRecord*> records;
    std::vector<FlushTarget> flushing = alsoFlushing;
    if (withDeferred) {
        for (const SafeCopyRecord& record : deferred.records) records.push_back(&record);
        flushing.insert(flushing.end(), deferred.flushing.begin(), deferred.flushing.end());
    }
    std::vector<std::pair<GroupItem*, Before>> changing;
    for (GroupItem& item : run.items) {
        if (!item.live()) continue;
        changing.emplace_back(&item, Before{item.record->state, item.record->updated, item.record->note});
        item.record->setState(state);
        records.push_back(&*item.record);
    }
    if (records.empty()) return;
    try {
        store_->writeTogether(records, flushing);
    } catch (...) {
        for (auto& [item, before] : changing) {
            item->record->state = before.state;
            item->record->updated = before.updated;
            item->record->note = before.note;
            if (failsItems)
                item->error = std::current_exception();
            else
                item->unproven = std::current_exception();
        }
        // The earlier files' finished states rode on the failed flush: each one's failure.
        if (withDeferred)
            run.deferredStored = failDeferredStates(deferred, std::current_exception()) && run.deferredStored;
        return;
    }
    if (withDeferred) {
        discardUnlessKeepingHistory(deferred.records);
        deferred = {};
    }
}

void FileTransferJob::planGroup(GroupRun& run) {
    // The journal's unfinished records are read once for the group: nothing of this job is written
    // to it while the group is planned. Nothing is written to the folders either: the walk's check
    // before the group's first file, and its looks at each source and destination name, are the
    // latest until a question to the user, after which each file asks again.
    std::optional<std::vector<SafeCopyStore::PendingEntry>> pending;
    bool asked = false;
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        GroupItem& item = run.items[i];
        checkpoint();
        if (asked && run.stopIfChanged(i)) break;
        if (!pending) {
            try {
                pending = store_->pendingEntries();
            } catch (...) {
                // The record then asks the journal itself, and fails as its own copy would.
            }
        }
        try {
            bool foundFree = false;
            // The walk found the name free (as it groups only such files) and nothing took it since
            // unless a question came between.
            item.destination = resolveDestination(item.source, item.target, false, &foundFree, !asked);
            // After a question to the user, the journal is read again for the files after it.
            if (!foundFree) {
                pending.reset();
                asked = true;
            }
            if (!item.destination) continue;
            progress_.currentFile = itemName(item.source.path);
            // Without a question to the user in between, the walk's check just now and
            // resolveDestination's look are this record's own; after one, the record asks again.
            PlannedFacts planned;
            planned.pending = pending ? &*pending : nullptr;
            planned.foldersInPlace = foundFree;
            planned.destinationFree = foundFree;
            if (!asked) planned.source = item.looked;
            item.record = makeRecord(item.source, *item.destination,
                                     run.isMove ? SafeCopyRecord::Kind::move : SafeCopyRecord::Kind::copy, &planned);
            // Grouped as a regular file; anything else now goes the one-by-one road, which refuses it.
            if (!item.record->sourceIdentity->isRegularFile()) throw sourceChangedError();
            item.temporary = item.destination->sibling(item.record->partName());
            item.record->temporary = item.temporary->path;
            if (fileLog)
                fileLog->record(item.source.path.string(), item.record->sourceIdentity->size,
                                JobFileLog::State::active);
        } catch (...) {
            if (isCancellation(std::current_exception())) throw;
            item.error = std::current_exception();
        }
    }
}

void FileTransferJob::writeGroupItem(GroupRun& run, GroupItem& item) {
    checkpoint();
    SafeCopyRecord& record = *item.record;
    const SafeFileIdentity sourceIdentity = *record.sourceIdentity;
    const auto sourceAsPlanned = [&] {
        return equalTo(item.source.identity(), sourceIdentity) && run.sourceFolder.inPlace();
    };
    runTestHook(TestPoint::beforeWritingTemporary, record);
    progress_.currentFile = itemName(item.source.path);
    report();
    const std::int64_t bytesBefore = progress_.doneBytes;
    deferTemporaryFlush_ = true;
    keepTemporaryOpen_ = run.hashing;
    WrittenTemporary written;
    try {
        written = writeTemporary(item.source, *item.temporary, record, run.hashing, false, item.initialTemporary);
    } catch (...) {
        deferTemporaryFlush_ = false;
        keepTemporaryOpen_ = false;
        item.countedBytes = progress_.doneBytes - bytesBefore;
        throw;
    }
    deferTemporaryFlush_ = false;
    keepTemporaryOpen_ = false;
    item.countedBytes = progress_.doneBytes - bytesBefore;

    // A temporary that is verified is read back through the descriptor it was written with, and
    // what that descriptor shows is the temporary as it is complete. Whether its name still holds
    // it, unchanged since, publishing asks right before it renames it.
    OpenDescriptor readBack;
    const std::optional<SafeFileIdentity> complete =
        run.hashing ? openedToVerify(*item.temporary, written.stillOpen, readBack) : item.temporary->identity();
    if (!complete || !item.initialTemporary || !complete->sameNode(*item.initialTemporary))
        throw destinationChangedError();
    if (complete->size != sourceIdentity.size) throw sourceChangedError();
    // A source that changes from here on changes its change time too, which publishing's check
    // sees; only a digest that re-reads the source needs it unchanged now.
    if (!written.streamedDigest && !sourceAsPlanned()) throw sourceChangedError();
    record.temporaryIdentity = complete;

    if (run.hashing) {
        record.setState(State::verifying);
        runTestHook(TestPoint::beforeVerification, record);
        const std::string expected =
            written.streamedDigest ? *written.streamedDigest : SafeCopyStore::digest(item.source, control_.get());
        const std::string actual = digestOf(readBack, complete->size, item.temporary->path, control_.get());
        readBack.reset();
        if (actual != expected) throw verificationFailedError();
        record.digest = actual;
    }
    record.setState(State::ready);
    if (reviewedPathCheck_) reviewedPathCheck_();
    // The walk's check before the next file, which it stands for: the source folder in place (its
    // holding means the folder is in place; asked itself otherwise) and the destination folder. The
    // source itself, its destination name still free and the temporary unchanged at its name are
    // publishing's checks, asked right before its rename, with nothing of ours acting on them since.
    run.sourceUnchangedJustNow = run.sourceUnchanged();
    if (!run.sourceUnchangedJustNow && !run.sourceFolder.inPlace()) throw sourceChangedError();
    run.destinationInPlaceJustNow = run.destinationFolder.inPlace();
    if (!run.destinationInPlaceJustNow) throw destinationChangedError();
    item.staged = complete;
}

void FileTransferJob::publishGroup(GroupRun& run) {
    // The temporaries become durable with "commitPending": one flush for both.
    progress_.message = localized("Publishing destination");
    storeGroupState(run, State::commitPending, {run.destinationFolder.flushTarget()}, false);
    for (GroupItem& item : run.items) {
        GroupRun::forItem(item, [&] {
            SafeCopyRecord& record = *item.record;
            const GroupItem& it = item;
            if (!run.sourceFolder.inPlace() || !equalTo(it.source.identity(), *record.sourceIdentity))
                throw sourceChangedError();
            if (it.destination->identity() || !run.destinationFolder.inPlace() ||
                !equalTo(it.temporary->identity(), *it.staged))
                throw destinationChangedError();
            // From here on the rename may have happened, whatever it reports (an I/O error above all).
            item.renameTried = true;
            runTestHook(TestPoint::beforeCommitRename, record);
            try {
                renameExclusive(*it.temporary, *it.destination);
            } catch (const std::system_error& error) {
                throw DuvaneError::fromErrno(it.destination->path, error.code().value());
            }
            const std::optional<SafeFileIdentity> published = it.destination->identity();
            if (!published || !published->sameNode(*it.staged)) throw destinationChangedError();
            if (record.digest && !published->sameItem(*it.staged)) throw verificationFailedError();
            record.setState(State::destinationCommitted);
        });
    }
}

void FileTransferJob::removeGroupSources(GroupRun& run) {
    const HeldFolder& sourceFolder = run.sourceFolder;
    // The published names become durable with "sourceRemovalPending".
    progress_.message = localized("Removing verified source");
    for (GroupItem& item : run.items) {
        GroupRun::forItem(item, [&] {
            SafeCopyRecord& record = *item.record;
            if (!record.digest) throw sourceChangedError();
            if (!sourceFolder.inPlace() || !equalTo(item.source.identity(), *record.sourceIdentity))
                throw sourceChangedError();
            const std::optional<SafeFileIdentity> copy = item.destination->identity();
            if (!copy || !copy->sameItem(record.temporaryIdentity)) throw destinationChangedError();
            item.quarantine = item.source.sibling(record.moveName());
            record.quarantine = item.quarantine->path;
        });
    }
    storeGroupState(run, State::sourceRemovalPending, {run.destinationFolder.flushTarget()}, false);
    for (GroupItem& item : run.items) {
        GroupRun::forItem(item, [&] {
            SafeCopyRecord& record = *item.record;
            if (!sourceFolder.inPlace() || !equalTo(item.source.identity(), *record.sourceIdentity))
                throw sourceChangedError();
            try {
                renameExclusive(item.source, *item.quarantine);
            } catch (const std::system_error& error) {
                throw DuvaneError::fromErrno(item.source.path, error.code().value());
            }
            const std::optional<SafeFileIdentity> quarantined = item.quarantine->identity();
            const std::optional<SafeFileIdentity> published = item.destination->identity();
            if (!quarantined || !quarantined->sameItem(record.sourceIdentity) || !published ||
                !published->sameItem(record.temporaryIdentity))
                throw DuvaneError::general(localized("Source removal requires recovery."));
        });
    }
    // The quarantine names become durable with "sourceQuarantined".
    storeGroupState(run, State::sourceQuarantined, {sourceFolder.flushTarget()}, false);
    for (GroupItem& item : run.items) {
        GroupRun::forItem(item, [&] {
            try {
                sourceFolder.removeFile(item.quarantine->name);
            } catch (const std::system_error& error) {
                throw DuvaneError::fromErrno(item.quarantine->path, error.code().value());
            }
        });
    }
    // The removals become durable with "sourceRemoved".
    storeGroupState(run, State::sourceRemoved, {sourceFolder.flushTarget()}, false, false);
}

bool FileTransferJob::finishGroup(GroupRun& run) {
    DeferredStates& deferred = run.deferred;
    // Finished: stored with the folder's next journal write (a copy's last ones with the job's
    // next write), together with the flush of the names they speak for. Lost in a crash, the record
    // is found one state earlier, with its copy verified at its name (and a moved source gone), and
    // the recovery check settles it the same way as if this state had been stored.
    for (GroupItem& item : run.items) {
        if (!item.live()) continue;
        if (item.unproven) {
            recordFailure(item.source.path, item.unproven);
            storeFailedState(*item.record, State::failed, errorDescription(item.unproven));
            continue;
        }
        item.record->setState(State::completed);
        // Nothing reads a finished item's record again: the deferred states take it over.
        deferred.records.push_back(std::move(*item.record));
        item.finished = true;
    }
    // A copy's published names become durable with them; a move's already are.
    if (!deferred.records.empty() && !run.isMove) deferred.flushing = {run.destinationFolder.flushTarget()};

    bool allArrived = true;
    for (GroupItem& item : run.items) {
        if (item.finished) {
            if (fileLog) fileLog->record(item.source.path.string(), std::nullopt, JobFileLog::State::done);
            progress_.doneFiles += 1;
            result_.processedFiles += 1;
            continue;
        }
        allArrived = false;
        if (item.abandoned) {
            // Its folder changed: the walk reports the folder. A record already stored is closed.
            if (item.record && !item.record->hasState(State::copying)) continue;
            if (item.record) {
                item.error = std::make_exception_ptr(run.destinationFolder.inPlace() ? sourceChangedError()
                                                                                     : destinationChangedError());
                settleFailedItem(item);
            }
            continue;
        }
        if (!item.error) continue;  // skipped by the conflict answer
        if (item.record) settleFailedItem(item);
        // Asked as the one-by-one copy asks; a retry copies it one by one.
        bool first = true;
        bool skipped = false;
        const bool arrived = performWithErrorPrompt(item.source.path, [&] {
            if (first) {
                first = false;
                std::rethrow_exception(item.error);
            }
            const std::optional<FolderEntry> destination = resolveDestination(item.source, item.target, false);
            skipped = !destination;
            if (destination) copyFile(item.source, *destination, run.isMove);
        });
        allArrived = allArrived && arrived && !skipped;
    }
    progress_.message.clear();
    report();
    return allArrived && run.deferredStored;
}

void FileTransferJob::settleFailedItem(GroupItem& item) {
    SafeCopyRecord& record = *item.record;
    const std::string description = errorDescription(item.error);
    // A file whose publishing stopped at a check before its rename is where a failure before
    // "commitPending" leaves it: nothing published, its temporary removed while still ours.
    if (isPreCommit(record) || (record.hasState(State::commitPending) && !item.renameTried)) {
        // Removed only while it is still the file this copy made.
        if (item.initialTemporary && item.temporary) {
            try {
                const std::optional<SafeFileIdentity> left = item.temporary->identity();
                if (left && left->sameNode(*item.initialTemporary))
                    item.temporary->folder->removeFile(item.temporary->name);
            } catch (...) {
            }
        }
        bool temporaryLeft = true;
        try {
            temporaryLeft = item.temporary && item.temporary->identity().has_value();
            if (!item.temporary) temporaryLeft = false;
        } catch (...) {
        }
        storeFailedState(record,
                         temporaryLeft                ? State::recoveryRequired
                         : isCancellation(item.error) ? State::cancelled
                                                      : State::failed,
                         description);
        progress_.doneBytes -= item.countedBytes;
        meter_.reset(progress_.doneBytes);
        item.countedBytes = 0;
    } else {
        storeFinalState(record, State::recoveryRequired, description);
    }
}

}  // namespace skerro
