// The protected copy of one file or symbolic link: the planned record, the exclusive ".part"
// temporary written while SHA-256 is computed, its metadata and flush, the proofs of completeness and
// content, publication, and the failure path that leaves nothing behind unless it must.
#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileMetadata.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/OpenDescriptor.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

// Creates an item's temporary file exclusively (never over an existing name, never through a link)
// and notes its identity: only that file is ever removed again.
OpenDescriptor createTemporary(const fs::path& temporary, std::optional<SafeFileIdentity>& initialTemporary) {
    OpenDescriptor output(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!output) throw errnoError(temporary);
    struct stat created {};
    if (::fstat(output.get(), &created) != 0) throw errnoError(temporary);
    initialTemporary = SafeFileIdentity::fromStatus(created);
    return output;
}

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

// Files this large hash on a thread of their own while the next block is read and written.
constexpr std::int64_t pipelinedHashingFrom = 8 * 1024 * 1024;
constexpr std::size_t pipelinedBuffers = 4;
// Written data is handed to the disk in steps of this size, so the closing fsync finds little left.
constexpr std::int64_t writebackStep = 8 * 1024 * 1024;

// Hashes the blocks it is given, in order, on its own thread. The blocks stay untouched until they
// are hashed (waitUntilHashed); the destructor abandons what is left and joins the thread.
class BlockHasher {
public:
    explicit BlockHasher(EVP_MD_CTX* context) : context_(context), worker_([this] { work(); }) {}
    ~BlockHasher() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    void submit(const unsigned char* data, std::size_t size) {
        {
            std::lock_guard guard(lock_);
            pending_.emplace_back(data, size);
        }
        changed_.notify_all();
    }
    void waitUntilHashed(std::uint64_t blocks) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return hashed_ >= blocks; });
    }

private:
    void work() {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [&] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            auto [data, size] = pending_.front();
            pending_.pop_front();
            guard.unlock();
            EVP_DigestUpdate(context_, data, size);
            guard.lock();
            ++hashed_;
            changed_.notify_all();
        }
    }

    EVP_MD_CTX* context_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::pair<const unsigned char*, std::size_t>> pending_;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

// Flushes and closes a written temporary: the errno it ended with, 0 when both went well.
int flushAndClose(int fd) {
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// A FileMetadata failure (a std::system_error of the temporary) in the form the copy reports.
template <typename Step>
void onTemporary(const fs::path& temporary, Step&& step) {
    try {
        step();
    } catch (const std::system_error& error) {
        throw errnoError(temporary, error.code().value());
    }
}

bool isPreCommit(const SafeCopyRecord& record) {
    for (State state : {State::planned, State::copying, State::verifying, State::ready, State::backupPending,
                        State::backupVerified})
        if (record.hasState(state)) return true;
    return false;
}

bool cloneRefused(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS ||
           error == EBADF || error == EPERM;
}

}  // namespace

SafeCopyRecord FileTransferJob::makeRecord(const fs::path& source, const fs::path& destination,
                                           SafeCopyRecord::Kind recordKind) {
    if (reviewedPathCheck_) reviewedPathCheck_();
    store_->assertNoUnfinishedOverlap(source, destination);
    const std::optional<SafeFileIdentity> sourceIdentity = SafeFileIdentity::capture(source);
    if (!sourceIdentity) throw DuvaneError::notFound(source.string());
    if (enforceReviewedTarget_ && (!reviewedSource_ || !(*reviewedSource_ == *sourceIdentity)))
        throw sourceChangedError();

    auto approval = approvals_.find(destination.string());
    if (approval == approvals_.end()) throw destinationChangedError();
    const std::optional<SafeFileIdentity>& approved = approval->second.identity;
    const std::optional<SafeFileIdentity> destinationIdentity = SafeFileIdentity::capture(destination);
    if (destinationIdentity) {
        if (!approved || !(*approved == *destinationIdentity)) throw destinationChangedError();
        if (sourceIdentity->sameNode(*approved)) throw DuvaneError::sameSourceAndDestination(source.string());
    } else if (approved) {
        throw destinationChangedError();
    }

    SafeCopyRecord record = SafeCopyRecord::make(recordKind, operationID_, source, destination);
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

bool FileTransferJob::canClone(const fs::path& source, const fs::path& destinationFolder) {
    struct stat sourceStatus {};
    struct stat folderStatus {};
    if (::lstat(source.c_str(), &sourceStatus) != 0 || ::stat(destinationFolder.c_str(), &folderStatus) != 0 ||
        sourceStatus.st_dev != folderStatus.st_dev)
        return false;
    // Linux cannot tell ahead whether a file system clones; the first refusal is remembered.
    auto [known, inserted] = cloneSupport_.emplace(static_cast<std::uint64_t>(folderStatus.st_dev), true);
    return known->second;
}

void FileTransferJob::copyFile(const fs::path& source, const fs::path& destination, bool isMove) {
    downloadIfCloudPlaceholder(source);
    progress_.currentFile = itemName(source);
    progress_.message = localized("Copying");
    report();

    SafeCopyRecord record =
        makeRecord(source, destination, isMove ? SafeCopyRecord::Kind::move : SafeCopyRecord::Kind::copy);
    const SafeFileIdentity sourceIdentity = *record.sourceIdentity;
    if (!sourceIdentity.isRegularFile() && !sourceIdentity.isSymbolicLink()) {
        record.setState(State::failed, localized("Unsupported file type."));
        store_->write(record);
        throw DuvaneError::unsupported(localized("Unsupported file type."));
    }
    if (fileLog) fileLog->record(source.string(), sourceIdentity.size, JobFileLog::State::active);

    const fs::path temporary = parentFolder(destination) / record.partName();
    record.temporary = temporary;
    const std::int64_t doneBytesBefore = progress_.doneBytes;
    std::optional<SafeFileIdentity> initialTemporary;

    try {
        record.setState(State::copying);
        store_->write(record);

        auto required = requiredSourceDigests_.find(source);
        const bool hasRequiredDigest = required != requiredSourceDigests_.end();
        const bool isLink = sourceIdentity.isSymbolicLink();
        WrittenTemporary written =
            writeTemporary(source, temporary, record, policy_.verify || isMove || hasRequiredDigest, initialTemporary);
        const std::optional<std::string>& streamedDigest = written.streamedDigest;
        const auto flushed = [&] {
            if (!written.flush.valid()) return;
            if (const int error = written.flush.get(); error != 0) throw errnoError(temporary, error);
        };

        // Complete: the temporary is the file we created, as long as the source, and the source is
        // still the one we planned with.
        const std::optional<SafeFileIdentity> complete = SafeFileIdentity::capture(temporary);
        if (!complete || complete->size != sourceIdentity.size || !initialTemporary ||
            !complete->sameNode(*initialTemporary))
            throw sourceChangedError();
        const std::optional<SafeFileIdentity> sourceNow = SafeFileIdentity::capture(source);
        if (!sourceNow || !(*sourceNow == sourceIdentity)) throw sourceChangedError();
        record.temporaryIdentity = complete;

        if (policy_.verify || isMove || isLink || hasRequiredDigest) {
            progress_.message = localized(isLink ? "Verifying link target" : "Verifying SHA-256");
            report();
            record.setState(State::verifying);
            runTestHook(TestPoint::beforeVerification, record);
            const std::string expected =
                streamedDigest ? *streamedDigest : SafeCopyStore::digest(source, control_.get());
            const std::string actual = SafeCopyStore::digest(temporary, control_.get());
            flushed();
            if (actual != expected) throw verificationFailedError();
            if (hasRequiredDigest && required->second != expected) throw verificationFailedError();
            const std::optional<SafeFileIdentity> sourceAfter = SafeFileIdentity::capture(source);
            const std::optional<SafeFileIdentity> temporaryAfter = SafeFileIdentity::capture(temporary);
            if (!sourceAfter || !(*sourceAfter == sourceIdentity) || !temporaryAfter ||
                !(*temporaryAfter == *record.temporaryIdentity))
                throw sourceChangedError();
            record.digest = actual;
        }
        flushed();

        record.setState(State::ready);
        checkpoint();
        if (reviewedPathCheck_) reviewedPathCheck_();
        const std::optional<SafeFileIdentity> sourceBeforePublishing = SafeFileIdentity::capture(source);
        if (!sourceBeforePublishing || !(*sourceBeforePublishing == sourceIdentity)) throw sourceChangedError();

        publish(temporary, destination, record, std::nullopt, std::nullopt);

        if (isMove) {
            progress_.message = localized("Removing verified source");
            report();
            removeVerifiedSource(source, destination, sourceIdentity, record);
        }

        record.setState(State::completed);
        store_->write(record);
        discardUnlessKeepingHistory(record);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isPreCommit(record)) {
            if (initialTemporary) {
                try {
                    const std::optional<SafeFileIdentity> left = SafeFileIdentity::capture(temporary);
                    if (left && left->sameNode(*initialTemporary)) ::unlink(temporary.c_str());
                } catch (...) {
                }
            }
            bool temporaryLeft = true;
            try {
                temporaryLeft = SafeFileIdentity::capture(temporary).has_value();
            } catch (...) {
            }
            storeFailedState(record,
                             temporaryLeft || record.backup ? State::recoveryRequired
                             : isCancellation(error)        ? State::cancelled
                                                            : State::failed,
                             errorDescription(error));
            progress_.doneBytes = doneBytesBefore;
            meter_.reset(doneBytesBefore);
        } else {
            storeFinalState(record, State::recoveryRequired, errorDescription(error));
        }
        std::rethrow_exception(error);
    }

    progress_.message.clear();
    if (fileLog) fileLog->record(source.string(), std::nullopt, JobFileLog::State::done);
    progress_.doneFiles += 1;
    result_.processedFiles += 1;
    report();
}

FileTransferJob::WrittenTemporary FileTransferJob::writeTemporary(const fs::path& source, const fs::path& temporary,
                                                                  const SafeCopyRecord& record, bool hashing,
                                                                  std::optional<SafeFileIdentity>& initialTemporary) {
    if (record.sourceIdentity->isSymbolicLink()) {
        const std::string target = readLinkTarget(source);
        if (::symlink(target.c_str(), temporary.c_str()) != 0) throw errnoError(temporary);
        initialTemporary = SafeFileIdentity::capture(temporary);
        return {};
    }

    // O_NONBLOCK: should a named pipe have taken the file's place, the open must not hang on it; the
    // identity check right after refuses it.
    OpenDescriptor input(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (input.get() < 0) throw errnoError(source);
    struct stat sourceStatus {};
    if (::fstat(input.get(), &sourceStatus) != 0) throw errnoError(source);
    if (!(SafeFileIdentity::fromStatus(sourceStatus) == *record.sourceIdentity)) throw sourceChangedError();

    if (allowCloning && canClone(source, parentFolder(temporary))) {
        if (std::optional<WrittenTemporary> cloned = cloneIntoTemporary(input.get(), sourceStatus, temporary, initialTemporary))
            return std::move(*cloned);
    }
    return streamIntoTemporary(source, input.get(), sourceStatus, temporary, hashing, initialTemporary);
}

std::optional<FileTransferJob::WrittenTemporary> FileTransferJob::cloneIntoTemporary(
    int sourceFd, const struct stat& sourceStatus, const fs::path& temporary,
    std::optional<SafeFileIdentity>& initialTemporary) {
    OpenDescriptor output = createTemporary(temporary, initialTemporary);

    if (::ioctl(output.get(), FICLONE, sourceFd) != 0) {
        const int error = errno;
        if (cloneRefused(error)) cloneSupport_[initialTemporary->device] = false;
        // The attempt's empty file goes again (only if it is still ours), and the copy is streamed instead.
        output.reset();
        if (const std::optional<SafeFileIdentity> attempt = SafeFileIdentity::capture(temporary)) {
            if (!attempt->sameNode(*initialTemporary)) throw errnoError(temporary, EEXIST);
            if (::unlink(temporary.c_str()) != 0) throw errnoError(temporary);
        }
        initialTemporary.reset();
        return std::nullopt;
    }
    onTemporary(temporary, [&] { FileMetadata::copy(sourceFd, sourceStatus, output.get(), temporary); });
    addCopiedBytes(sourceStatus.st_size);
    if (const int error = flushAndClose(output.release()); error != 0) throw errnoError(temporary, error);
    return WrittenTemporary{};
}

FileTransferJob::WrittenTemporary FileTransferJob::streamIntoTemporary(const fs::path& source, int sourceFd,
                                                                       const struct stat& sourceStatus,
                                                                       const fs::path& temporary, bool hashing,
                                                                       std::optional<SafeFileIdentity>& initialTemporary) {
    OpenDescriptor output = createTemporary(temporary, initialTemporary);

    // Reserved without changing the size, so a copy that comes up short can never pass the size check.
    if (sourceStatus.st_size > 0) (void)::fallocate(output.get(), FALLOC_FL_KEEP_SIZE, 0, sourceStatus.st_size);
    (void)::posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL);

    DigestContext digest;
    if (hashing && (digest.context == nullptr || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1))
        throw DuvaneError::general(localized("SHA-256 is not available."));

    // Large files hash beside the copy: a few blocks in turn, so reading, writing and hashing overlap.
    const bool pipelined = hashing && sourceStatus.st_size >= pipelinedHashingFrom;
    const std::size_t blockCount = pipelined ? pipelinedBuffers : 1;
    std::unique_ptr<unsigned char[]> blocks(new unsigned char[blockCount * bufferSize_]());
    std::optional<BlockHasher> hasher;
    if (pipelined) hasher.emplace(digest.context);

    std::uint64_t block = 0;
    std::int64_t copied = 0;
    std::int64_t handedToDisk = 0;
    for (;;) {
        const bool wasPaused = control_->isPaused();
        checkpoint();
        if (wasPaused) meter_.reset(progress_.doneBytes);

        unsigned char* buffer = blocks.get() + (block % blockCount) * bufferSize_;
        if (hasher && block >= blockCount) hasher->waitUntilHashed(block - blockCount + 1);
        ssize_t got = ::read(sourceFd, buffer, bufferSize_);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw errnoError(source);
        }
        if (got == 0) break;
        if (hasher)
            hasher->submit(buffer, static_cast<std::size_t>(got));
        else if (hashing)
            EVP_DigestUpdate(digest.context, buffer, static_cast<std::size_t>(got));
        for (ssize_t done = 0; done < got;) {
            ssize_t result = ::write(output.get(), buffer + done, static_cast<std::size_t>(got - done));
            if (result < 0 && errno == EINTR) continue;
            if (result <= 0) throw errnoError(temporary);
            done += result;
        }
        copied += got;
        if (copied - handedToDisk >= writebackStep) {
            // Starts writing back without waiting; the fsync below still makes it durable.
            (void)::sync_file_range(output.get(), handedToDisk, copied - handedToDisk, SYNC_FILE_RANGE_WRITE);
            handedToDisk = copied;
        }
        addCopiedBytes(got);
        ++block;
    }
    if (hasher) hasher->waitUntilHashed(block);

    // Metadata by descriptor before the temporary is closed, so nothing can be swapped in between.
    onTemporary(temporary, [&] { FileMetadata::copy(sourceFd, sourceStatus, output.get(), temporary); });

    WrittenTemporary written;
    if (hashing) {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(digest.context, value, &length);
        written.streamedDigest = Checksum::hexDigest(value);
    }
    if (pipelined) {
        // The disk finishes writing while the verification reads the temporary back from memory.
        written.flush = std::async(std::launch::async, flushAndClose, output.release());
    } else if (const int error = flushAndClose(output.release()); error != 0) {
        throw errnoError(temporary, error);
    }
    return written;
}

}  // namespace skerro
