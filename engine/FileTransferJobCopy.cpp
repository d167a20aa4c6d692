// The protected copy of one file or symbolic link: the planned record, the exclusive ".part"
// temporary written while SHA-256 is computed, its metadata and flush, the proofs of completeness and
// content, publication, and the failure path that leaves nothing behind unless it must.
#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileMetadata.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/LargeFileCopy.h"
#include "engine/OpenDescriptor.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

// A file-system step's std::system_error in the form the copy reports, for `path`.
template <typename Step>
auto onItem(const fs::path& path, Step&& step) {
    try {
        return step();
    } catch (const std::system_error& error) {
        throw DuvaneError::fromErrno(path, error.code().value());
    }
}

// Creates an item's temporary file exclusively in the destination's folder (never over an existing
// name, never through a link) and notes its identity: only that file is ever removed again.
// `created`: the file as made, its owner and group among it. `access`: O_WRONLY, or O_RDWR (and
// O_NOATIME) for a temporary read back through the same descriptor.
OpenDescriptor createTemporary(const FolderEntry& temporary, std::optional<SafeFileIdentity>& initialTemporary,
                               struct stat& created, int access = O_WRONLY) {
    OpenDescriptor output = onItem(
        temporary.path, [&] { return temporary.folder->openFile(temporary.name, access | O_CREAT | O_EXCL, 0600); });
    if (::fstat(output.get(), &created) != 0) throw DuvaneError::fromErrno(temporary.path);
    initialTemporary = SafeFileIdentity::fromStatus(created);
    return output;
}

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

// Written data is handed to the disk in steps of this size, so the closing fsync finds little left.
constexpr std::int64_t writebackStep = 8 * 1024 * 1024;
// Files up to this size are read in one go without advice (the kernel's readahead takes them
// whole), given no reservation (their blocks are one extent anyway) and not searched for holes
// (two seeks per file to spare a few blocks at most): one read and one write each.
constexpr std::int64_t smallFileSize = 64 * 1024;

// The hashing of one streamed copy of a file too small for LargeFileCopy (or one the kernel makes as
// it is read): nothing, or a SHA-256 computed as the blocks come.
class StreamHashing {
public:
    explicit StreamHashing(bool hashing) : hashing_(hashing) {
        if (hashing &&
            (digest_.context == nullptr || EVP_DigestInit_ex(digest_.context, Checksum::sha256Method(), nullptr) != 1))
            throw DuvaneError::general(localized("SHA-256 is not available."));
    }

    void hash(const unsigned char* data, std::size_t length) {
        if (hashing_) EVP_DigestUpdate(digest_.context, data, length);
    }
    // The digest (nothing without hashing).
    std::optional<std::string> finish() {
        if (!hashing_) return std::nullopt;
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(digest_.context, value, &length);
        return Checksum::hexDigest(value);
    }

private:
    bool hashing_;
    DigestContext digest_;
};

// A file that ends in a hole is given its length without writing it, but only while the temporary
// ends where its data was written: a temporary cut short must fail the size check.
void extendOverTrailingHole(int output, std::int64_t dataEnd, std::int64_t size, const fs::path& temporary) {
    struct stat written {};
    if (::fstat(output, &written) != 0) throw DuvaneError::fromErrno(temporary);
    if (written.st_size == dataEnd && ::ftruncate(output, size) != 0) throw DuvaneError::fromErrno(temporary);
}

}  // namespace

namespace {

// Whether the temporary of `size` bytes holds, chunk by chunk, what was hashed as it was written.
bool temporaryMatchesChunks(const FolderEntry& temporary, std::int64_t size, const ChunkedDigest& expected,
                            OperationControl* control) {
    OpenDescriptor file = onItem(temporary.path, [&] { return temporary.folder->openToVerify(temporary.name); });
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw DuvaneError::fromErrno(temporary.path);
    if (status.st_size != size) return false;
    return LargeFileCopy::matches(file.get(), size, expected, control, temporary.path);
}

// Flushes and closes a written temporary: the errno it ended with, 0 when both went well.
int flushAndClose(int fd) {
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Closes a written temporary, flushed first unless its group flushes it together with its journal
// write: the errno it ended with, 0 when all went well.
int closeTemporary(int fd, bool flush) {
    if (flush) return flushAndClose(fd);
    return ::close(fd) == 0 ? 0 : errno;
}

bool cloneRefused(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS ||
           error == EBADF || error == EPERM;
}

}  // namespace

SafeCopyRecord FileTransferJob::makeRecord(const FolderEntry& source, const FolderEntry& destination,
                                           SafeCopyRecord::Kind recordKind, const PlannedFacts* planned) {
    if (reviewedPathCheck_) reviewedPathCheck_();
    if (planned && planned->pending)
        SafeCopyStore::assertNoOverlap(*planned->pending, source.path, destination.path, withinRecord_);
    else
        store_->assertNoUnfinishedOverlap(source.path, destination.path, withinRecord_);
    // Both folders still where the walk found them: the act goes where the user meant it to.
    if (!planned || !planned->foldersInPlace) {
        if (!source.folder->inPlace()) throw sourceChangedError();
        if (!destination.folder->inPlace()) throw destinationChangedError();
    }
    const std::optional<SafeFileIdentity> sourceIdentity =
        planned && planned->source ? planned->source : source.identity();
    if (!sourceIdentity) throw DuvaneError::notFound(source.path.string());
    if (enforceReviewedTarget_ && (!reviewedSource_ || !(*reviewedSource_ == *sourceIdentity)))
        throw sourceChangedError();

    auto approval = approvals_.find(destination.path.string());
    if (approval == approvals_.end()) throw destinationChangedError();
    const std::optional<SafeFileIdentity>& approved = approval->second.identity;
    const std::optional<SafeFileIdentity> destinationIdentity =
        planned && planned->destinationFree ? std::nullopt : destination.identity();
    if (destinationIdentity) {
        if (!approved || !(*approved == *destinationIdentity)) throw destinationChangedError();
        if (sourceIdentity->sameNode(*approved)) throw DuvaneError::sameSourceAndDestination(source.path.string());
    } else if (approved) {
        throw destinationChangedError();
    }

    SafeCopyRecord record = SafeCopyRecord::make(recordKind, operationID_, source.path, destination.path);
    record.queueJobID = queueJobID_;
    record.syncProfileName = syncProfileName_;
    record.verificationEnabled = policy_.verify || recordKind == SafeCopyRecord::Kind::move;
    record.backupEnabled = policy_.backup;
    record.sourceIdentity = sourceIdentity;
    record.destinationIdentity = approved;
    return record;
}

void FileTransferJob::downloadIfCloudPlaceholder(const fs::path& source) {
    if (!isCloudPlaceholder(source)) return;
    progress_.currentFile = itemName(source);
    progress_.message = localized("Downloading from iCloud");
    report(true);
    downloadCloudFiles({source}, control_.get());
    progress_.message.clear();
}

bool FileTransferJob::canClone(const struct stat& source, const HeldFolder& destinationFolder) {
    const std::uint64_t device = destinationFolder.identity().device;
    if (static_cast<std::uint64_t>(source.st_dev) != device) return false;
    // Linux cannot tell ahead whether a file system clones; the first refusal is remembered.
    auto [known, inserted] = cloneSupport_.emplace(device, true);
    return known->second;
}

void FileTransferJob::copyFile(const FolderEntry& source, const FolderEntry& destination, bool isMove) {
    downloadIfCloudPlaceholder(source.path);
    progress_.currentFile = itemName(source.path);
    progress_.message = localized("Copying");
    report();

    SafeCopyRecord record =
        makeRecord(source, destination, isMove ? SafeCopyRecord::Kind::move : SafeCopyRecord::Kind::copy);
    const SafeFileIdentity sourceIdentity = *record.sourceIdentity;
    if (!sourceIdentity.isRegularFile() && !sourceIdentity.isSymbolicLink()) {
        record.setState(State::failed, localized("Unsupported file type."));
        store_->write(record);
        throw DuvaneError::unsupportedType();
    }
    if (fileLog) fileLog->record(source.path.string(), sourceIdentity.size, JobFileLog::State::active);

    const FolderEntry temporary = destination.sibling(record.partName());
    record.temporary = temporary.path;
    // A file of proc or sysfs: read to its end, checked against what was read, known by its node.
    const bool madeAsRead = isMadeAsRead(source.folder->fd());
    // The source still the file that was planned, in the folder it was planned in.
    const auto sourceAsPlanned = [&] {
        return stillAsPlanned(source.identity(), sourceIdentity, madeAsRead) && source.folder->inPlace();
    };
    const std::int64_t doneBytesBefore = progress_.doneBytes;
    std::optional<SafeFileIdentity> initialTemporary;

    try {
        storeState(record, State::copying);
        runTestHook(TestPoint::beforeWritingTemporary, record);

        auto required = requiredSourceDigests_.find(source.path);
        const bool hasRequiredDigest = required != requiredSourceDigests_.end();
        const bool isLink = sourceIdentity.isSymbolicLink();
        WrittenTemporary written = writeTemporary(
            source, temporary, record, policy_.verify || isMove || hasRequiredDigest, madeAsRead, initialTemporary);
        const auto flushed = [&] {
            if (!written.flush.valid()) return;
            if (const int error = written.flush.get(); error != 0) throw DuvaneError::fromErrno(temporary.path, error);
        };

        // Complete: the temporary is the file we created, as long as the source (a file the kernel
        // makes as it is read: as long as what was read), and the source is still the one we
        // planned with.
        const std::optional<SafeFileIdentity> complete = temporary.identity();
        const std::int64_t expectedSize = madeAsRead ? written.bytes : sourceIdentity.size;
        // The temporary is ours on the destination's side; its length is what the source gave.
        if (!complete || !initialTemporary || !complete->sameNode(*initialTemporary)) throw destinationChangedError();
        if (complete->size != expectedSize || !sourceAsPlanned()) throw sourceChangedError();
        record.temporaryIdentity = complete;

        if (policy_.verify || isMove || isLink || hasRequiredDigest)
            verifyTemporary(source, temporary, written, record, hasRequiredDigest ? &required->second : nullptr,
                            sourceAsPlanned, flushed);
        if (written.linkStatus) {
            // A link's dates go last: reading its target for the verification set its access time.
            onItem(temporary.path, [&] {
                FileMetadata::copyTimesToLink(*written.linkStatus, temporary.folder->fd(), temporary.name.c_str(),
                                              temporary.path);
            });
            // A link cannot change in place: the same node of the same length is the verified link.
            const std::optional<SafeFileIdentity> dated = temporary.identity();
            if (!dated || !dated->sameNode(*record.temporaryIdentity)) throw destinationChangedError();
            if (dated->size != record.temporaryIdentity->size) throw sourceChangedError();
            record.temporaryIdentity = dated;
        }
        flushed();

        record.setState(State::ready);
        checkpoint();
        if (reviewedPathCheck_) reviewedPathCheck_();
        if (!sourceAsPlanned()) throw sourceChangedError();

        publish(temporary, destination, record, source, false, std::nullopt);

        if (isMove) {
            progress_.message = localized("Removing verified source");
            report();
            removeVerifiedSource(source, destination, sourceIdentity, record);
        }

        storeState(record, State::completed);
        discardUnlessKeepingHistory(record);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        settleFailedCopy(record, temporary, initialTemporary, doneBytesBefore, error);
        std::rethrow_exception(error);
    }

    progress_.message.clear();
    if (fileLog) fileLog->record(source.path.string(), std::nullopt, JobFileLog::State::done);
    progress_.doneFiles += 1;
    result_.processedFiles += 1;
    report();
}

void FileTransferJob::verifyTemporary(const FolderEntry& source, const FolderEntry& temporary,
                                      const WrittenTemporary& written, SafeCopyRecord& record,
                                      const std::string* requiredDigest, const std::function<bool()>& sourceAsPlanned,
                                      const std::function<void()>& flushed) {
    const bool isLink = record.sourceIdentity->isSymbolicLink();
    const std::optional<std::string>& streamedDigest = written.streamedDigest;
    progress_.message = localized(isLink ? "Verifying link target" : translatable("Verifying SHA-256"));
    report();
    record.setState(State::verifying);
    runTestHook(TestPoint::beforeVerification, record);
    const std::string expected = streamedDigest ? *streamedDigest : SafeCopyStore::digest(source, control_.get());
    std::string actual;
    if (written.chunks && streamedDigest) {
        // Every chunk of the temporary as it was hashed while written: the whole-file digest
        // of what was written is the temporary's, without a second pass through it in one line.
        if (!temporaryMatchesChunks(temporary, written.bytes, *written.chunks, control_.get()))
            throw verificationFailedError();
        actual = *streamedDigest;
    } else {
        actual = temporaryDigest(temporary, control_.get());
    }
    flushed();
    if (actual != expected) throw verificationFailedError();
    if (requiredDigest && *requiredDigest != expected) throw verificationFailedError();
    const std::optional<SafeFileIdentity> temporaryAfter = temporary.identity();
    if (!sourceAsPlanned()) throw sourceChangedError();
    // Another node at the working name is the destination's side; our copy changed in place
    // is a copy no longer complete.
    if (!temporaryAfter || !temporaryAfter->sameNode(*record.temporaryIdentity)) throw destinationChangedError();
    if (!(*temporaryAfter == *record.temporaryIdentity)) throw sourceChangedError();
    record.digest = actual;
}

void FileTransferJob::settleFailedCopy(SafeCopyRecord& record, const FolderEntry& temporary,
                                       const std::optional<SafeFileIdentity>& initialTemporary,
                                       std::int64_t doneBytesBefore, const std::exception_ptr& error) {
    // The state the disk is in: one whose journal write failed was never acted on.
    if (!isPreCommit(record)) {
        storeFinalState(record, State::recoveryRequired, errorDescription(error));
        return;
    }
    // Removed only while it is still the file this copy made, through the destination's
    // folder: never an item someone else put at that name or behind a link.
    const bool temporaryLeft = temporary.removeIfStill(initialTemporary, false);
    storeFailedState(record,
                     temporaryLeft || record.backup ? State::recoveryRequired
                     : isCancellation(error)        ? State::cancelled
                                                    : State::failed,
                     errorDescription(error));
    progress_.doneBytes = doneBytesBefore;
    meter_.reset(doneBytesBefore);
}

FileTransferJob::WrittenTemporary FileTransferJob::writeTemporary(const FolderEntry& source,
                                                                  const FolderEntry& temporary,
                                                                  const SafeCopyRecord& record, bool hashing,
                                                                  bool madeAsRead,
                                                                  std::optional<SafeFileIdentity>& initialTemporary) {
    if (record.sourceIdentity->isSymbolicLink()) {
        const std::optional<struct stat> link =
            onItem(source.path, [&] { return source.folder->entryStatus(source.name); });
        if (!link || !stillAsPlanned(SafeFileIdentity::fromStatus(*link), *record.sourceIdentity, madeAsRead))
            throw sourceChangedError();
        const std::string target = onItem(source.path, [&] { return source.folder->linkTarget(source.name); });
        onItem(temporary.path, [&] { temporary.folder->makeLink(target, temporary.name); });
        initialTemporary = temporary.identity();
        // Its owner now, its dates once the verification has read it.
        onItem(temporary.path, [&] {
            FileMetadata::copyOwnerToLink(*link, temporary.folder->fd(), temporary.name.c_str(), temporary.path);
        });
        WrittenTemporary written;
        written.linkStatus = link;
        written.bytes = link->st_size;
        return written;
    }

    // O_NONBLOCK: should a named pipe have taken the file's place, the open must not hang on it; the
    // identity check right after refuses it.
    OpenDescriptor input =
        onItem(source.path, [&] { return source.folder->openFile(source.name, O_RDONLY | O_NONBLOCK); });
    struct stat sourceStatus {};
    if (::fstat(input.get(), &sourceStatus) != 0) throw DuvaneError::fromErrno(source.path);
    if (!stillAsPlanned(SafeFileIdentity::fromStatus(sourceStatus), *record.sourceIdentity, madeAsRead))
        throw sourceChangedError();

    if (madeAsRead) {
        // Removing it is not ours to do: the kernel makes it, and takes it away.
        if (record.hasKind(SafeCopyRecord::Kind::move))
            throw DuvaneError::general(
                localizedFormat("The system makes this file as it is read, so it can be copied but not moved: %@",
                                {source.path.string()}));
        return streamIntoTemporary(source, input.get(), sourceStatus, temporary, hashing, true, initialTemporary);
    }
    if (allowCloning && canClone(sourceStatus, *temporary.folder)) {
        std::optional<WrittenTemporary> cloned =
            cloneIntoTemporary(input.get(), sourceStatus, temporary, initialTemporary);
        if (cloned) return std::move(*cloned);
    }
    return streamIntoTemporary(source, input.get(), sourceStatus, temporary, hashing, false, initialTemporary);
}

std::optional<FileTransferJob::WrittenTemporary> FileTransferJob::cloneIntoTemporary(
    int sourceFd, const struct stat& sourceStatus, const FolderEntry& temporary,
    std::optional<SafeFileIdentity>& initialTemporary) {
    struct stat created {};
    OpenDescriptor output = createTemporary(temporary, initialTemporary, created);

    if (::ioctl(output.get(), FICLONE, sourceFd) != 0) {
        const int error = errno;
        if (cloneRefused(error)) cloneSupport_[initialTemporary->device] = false;
        // The attempt's empty file goes again (only if it is still ours), and the copy is streamed instead.
        output.reset();
        if (const std::optional<SafeFileIdentity> attempt = temporary.identity()) {
            if (!attempt->sameNode(*initialTemporary)) throw DuvaneError::fromErrno(temporary.path, EEXIST);
            onItem(temporary.path, [&] { temporary.folder->removeFile(temporary.name); });
        }
        initialTemporary.reset();
        return std::nullopt;
    }
    onItem(temporary.path, [&] { FileMetadata::copy(sourceFd, sourceStatus, output.get(), temporary.path, &created); });
    addCopiedBytes(sourceStatus.st_size);
    if (const int error = closeTemporary(output.release(), !deferTemporaryFlush_); error != 0)
        throw DuvaneError::fromErrno(temporary.path, error);
    WrittenTemporary written;
    written.bytes = sourceStatus.st_size;
    return written;
}

OpenDescriptor FileTransferJob::createStreamTemporary(const FolderEntry& temporary,
                                                      std::optional<SafeFileIdentity>& initialTemporary,
                                                      struct stat& created, bool& keepOpen) {
    // A small file of a group is read back through the descriptor it was written with, which must
    // keep the access time the metadata gives the copy (O_NOATIME). Where an earlier temporary on the
    // same file system took it, it is asked for at creation; the first is given it once open (a file
    // system whose new files are not the process's own refuses it, and its files are read back by
    // name instead).
    const std::uint64_t device = temporary.folder->identity().device;
    const auto noAccessTime = keepOpen ? noAccessTimeAtCreation_.find(device) : noAccessTimeAtCreation_.end();
    const bool known = noAccessTime != noAccessTimeAtCreation_.end();
    keepOpen = keepOpen && (!known || noAccessTime->second);
    OpenDescriptor output = createTemporary(temporary, initialTemporary, created,
                                            !keepOpen ? O_WRONLY
                                            : known   ? O_RDWR | O_NOATIME
                                                      : O_RDWR);
    if (keepOpen && !known) {
        keepOpen = ::fcntl(output.get(), F_SETFL, O_NOATIME) == 0;
        noAccessTimeAtCreation_[device] = keepOpen;
    }
    return output;
}

FileTransferJob::WrittenTemporary FileTransferJob::pipeLargeIntoTemporary(
    const FolderEntry& source, int sourceFd, const struct stat& sourceStatus, const FolderEntry& temporary,
    OpenDescriptor output, const struct stat& created, const std::function<void()>& beforeBlock) {
    const std::int64_t size = sourceStatus.st_size;
    const LargeFileCopy::Copied copied =
        LargeFileCopy::copy({sourceFd, output.get(), source.path, temporary.path}, size, LargeFileCopy::writing(),
                            beforeBlock, [this](std::int64_t bytes) { addCopiedBytes(bytes); });
    if (size > copied.dataEnd) extendOverTrailingHole(output.get(), copied.dataEnd, size, temporary.path);
    onItem(temporary.path, [&] { FileMetadata::copy(sourceFd, sourceStatus, output.get(), temporary.path, &created); });
    WrittenTemporary written;
    written.bytes = size;
    written.streamedDigest = copied.digest;
    written.chunks = copied.chunks;
    // The disk finishes writing while the verification reads the temporary back from memory.
    written.flush = std::async(std::launch::async, flushAndClose, output.release());
    return written;
}

FileTransferJob::WrittenTemporary FileTransferJob::streamIntoTemporary(
    const FolderEntry& source, int sourceFd, const struct stat& sourceStatus, const FolderEntry& temporary,
    bool hashing, bool madeAsRead, std::optional<SafeFileIdentity>& initialTemporary) {
    bool keepOpen = keepTemporaryOpen_ && !madeAsRead && sourceStatus.st_size <= smallFileSize;
    struct stat created {};
    OpenDescriptor output = createStreamTemporary(temporary, initialTemporary, created, keepOpen);
    // Before each block: the job's pause (its speed measured afresh after it) and cancel.
    const auto beforeBlock = [this] {
        const bool wasPaused = control_->isPaused();
        checkpoint();
        if (wasPaused) meter_.reset(progress_.doneBytes);
    };

    // A file of known size is copied extent by extent: its holes stay holes in the copy (nothing is
    // written or reserved for them) and are hashed as the zeros they read as. A file the kernel makes
    // as it is read has no size to go by: it is read to its end.
    const std::int64_t size = madeAsRead ? 0 : sourceStatus.st_size;
    const bool small = !madeAsRead && size <= smallFileSize;
    if (!small) (void)::posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // Large files go through the hashing pipeline: one pass over each byte gives the whole-file digest
    // and the chunks the verification compares.
    if (hashing && size >= LargeFileCopy::smallestFile)
        return pipeLargeIntoTemporary(source, sourceFd, sourceStatus, temporary, std::move(output), created,
                                      beforeBlock);

    // One block, and one more that stays zero: what a hole is hashed as. A small file gets blocks of
    // its own size (at least a page): clearing a whole buffer for each of many small files would cost
    // more than copying them.
    const std::size_t blockSize =
        madeAsRead ? bufferSize_ : std::min(bufferSize_, std::max<std::size_t>(static_cast<std::size_t>(size), 4096));
    std::unique_ptr<unsigned char[]> blocks(new unsigned char[2 * blockSize]());
    const unsigned char* zeros = blocks.get() + blockSize;
    StreamHashing hashes(hashing);

    std::pair<std::int64_t, std::int64_t> extent{0, 0};  // the data extent being copied, [start, end)
    std::int64_t position = 0;
    std::int64_t dataEnd = 0;  // where the last data written ends
    std::int64_t handedToDisk = 0;
    for (;;) {
        beforeBlock();

        std::size_t wanted = blockSize;
        if (!madeAsRead) {
            if (position >= size) break;
            if (position >= extent.second) {
                extent =
                    small ? std::pair<std::int64_t, std::int64_t>{0, size} : nextDataExtent(sourceFd, position, size);
                // Reserved without changing the size, so a copy that comes up short can never pass the
                // size check; only what will be written.
                if (!small && extent.second > extent.first)
                    (void)::fallocate(output.get(), FALLOC_FL_KEEP_SIZE, extent.first, extent.second - extent.first);
            }
            if (position < extent.first) {
                const auto length =
                    static_cast<std::size_t>(std::min<std::int64_t>(extent.first - position, blockSize));
                hashes.hash(zeros, length);
                position += static_cast<std::int64_t>(length);
                addCopiedBytes(static_cast<std::int64_t>(length));
                continue;
            }
            wanted = static_cast<std::size_t>(std::min<std::int64_t>(extent.second - position, blockSize));
        }

        unsigned char* buffer = blocks.get();
        const ssize_t got = madeAsRead ? ::read(sourceFd, buffer, wanted) : ::pread(sourceFd, buffer, wanted, position);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DuvaneError::fromErrno(source.path);
        }
        if (got == 0) {
            if (madeAsRead) break;
            // Shorter than it was when the copy began.
            throw sourceChangedError();
        }
        hashes.hash(buffer, static_cast<std::size_t>(got));
        for (ssize_t done = 0; done < got;) {
            const auto rest = static_cast<std::size_t>(got - done);
            const ssize_t result = madeAsRead ? ::write(output.get(), buffer + done, rest)
                                              : ::pwrite(output.get(), buffer + done, rest, position + done);
            if (result < 0 && errno == EINTR) continue;
            if (result <= 0) throw DuvaneError::fromErrno(temporary.path);
            done += result;
        }
        position += got;
        dataEnd = position;
        if (position - handedToDisk >= writebackStep) {
            // Starts writing back without waiting; the fsync below still makes it durable.
            (void)::sync_file_range(output.get(), handedToDisk, position - handedToDisk, SYNC_FILE_RANGE_WRITE);
            handedToDisk = position;
        }
        addCopiedBytes(got);
    }
    if (!madeAsRead && size > dataEnd) extendOverTrailingHole(output.get(), dataEnd, size, temporary.path);

    // Metadata by descriptor before the temporary is closed, so nothing can be swapped in between.
    onItem(temporary.path, [&] { FileMetadata::copy(sourceFd, sourceStatus, output.get(), temporary.path, &created); });

    WrittenTemporary written;
    written.bytes = position;
    written.streamedDigest = hashes.finish();
    if (keepOpen) {
        written.stillOpen = std::move(output);
        return written;
    }
    if (const int error = closeTemporary(output.release(), !deferTemporaryFlush_); error != 0) {
        throw DuvaneError::fromErrno(temporary.path, error);
    }
    return written;
}

}  // namespace skerro
