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
#include <memory>
#include <system_error>

#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileMetadata.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the outcome, so a failing close of a written file is not lost.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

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
        const std::optional<std::string> streamedDigest =
            writeTemporary(source, temporary, record, policy_.verify || isMove || hasRequiredDigest, initialTemporary);

        // Complete: the temporary is the file we created, as long as the source, and the source is
        // still the one we planned with.
        const std::optional<SafeFileIdentity> written = SafeFileIdentity::capture(temporary);
        if (!written || written->size != sourceIdentity.size || !initialTemporary ||
            !written->sameNode(*initialTemporary))
            throw sourceChangedError();
        const std::optional<SafeFileIdentity> sourceNow = SafeFileIdentity::capture(source);
        if (!sourceNow || !(*sourceNow == sourceIdentity)) throw sourceChangedError();
        record.temporaryIdentity = written;

        if (policy_.verify || isMove || isLink || hasRequiredDigest) {
            progress_.message = localized(isLink ? "Verifying link target" : "Verifying SHA-256");
            report();
            record.setState(State::verifying);
            runTestHook(TestPoint::beforeVerification, record);
            const std::string expected =
                streamedDigest ? *streamedDigest : SafeCopyStore::digest(source, control_.get());
            const std::string actual = SafeCopyStore::digest(temporary, control_.get());
            if (actual != expected) throw verificationFailedError();
            if (hasRequiredDigest && required->second != expected) throw verificationFailedError();
            const std::optional<SafeFileIdentity> sourceAfter = SafeFileIdentity::capture(source);
            const std::optional<SafeFileIdentity> temporaryAfter = SafeFileIdentity::capture(temporary);
            if (!sourceAfter || !(*sourceAfter == sourceIdentity) || !temporaryAfter ||
                !(*temporaryAfter == *record.temporaryIdentity))
                throw sourceChangedError();
            record.digest = actual;
        }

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
        if (!policy_.history) {
            try {
                store_->discardIfFinished(record);
            } catch (...) {
            }
        }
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
            const bool cancelled = [&] {
                try {
                    std::rethrow_exception(error);
                } catch (const DuvaneError& duvane) {
                    return duvane.isCancelled();
                } catch (...) {
                    return false;
                }
            }();
            record.setState(temporaryLeft || record.backup ? State::recoveryRequired
                            : cancelled                    ? State::cancelled
                                                           : State::failed,
                            errorDescription(error));
            try {
                store_->write(record);
            } catch (...) {
                record.setState(State::recoveryRequired, errorDescription(std::current_exception()));
                try {
                    store_->write(record);
                } catch (...) {
                }
            }
            progress_.doneBytes = doneBytesBefore;
            meter_.reset(doneBytesBefore);
        } else {
            record.setState(State::recoveryRequired, errorDescription(error));
            try {
                store_->write(record);
            } catch (...) {
            }
        }
        std::rethrow_exception(error);
    }

    progress_.message.clear();
    if (fileLog) fileLog->record(source.string(), std::nullopt, JobFileLog::State::done);
    progress_.doneFiles += 1;
    result_.processedFiles += 1;
    report();
}

std::optional<std::string> FileTransferJob::writeTemporary(const fs::path& source, const fs::path& temporary,
                                                           const SafeCopyRecord& record, bool hashing,
                                                           std::optional<SafeFileIdentity>& initialTemporary) {
    if (record.sourceIdentity->isSymbolicLink()) {
        const std::string target = readLinkTarget(source);
        if (::symlink(target.c_str(), temporary.c_str()) != 0) throw errnoError(temporary);
        initialTemporary = SafeFileIdentity::capture(temporary);
        return std::nullopt;
    }

    // O_NONBLOCK: should a named pipe have taken the file's place, the open must not hang on it; the
    // identity check right after refuses it.
    Descriptor input(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (input.get() < 0) throw errnoError(source);
    struct stat sourceStatus {};
    if (::fstat(input.get(), &sourceStatus) != 0) throw errnoError(source);
    if (!(SafeFileIdentity::fromStatus(sourceStatus) == *record.sourceIdentity)) throw sourceChangedError();

    if (allowCloning && canClone(source, parentFolder(temporary)) &&
        cloneIntoTemporary(input.get(), sourceStatus, temporary, initialTemporary))
        return std::nullopt;
    return streamIntoTemporary(source, input.get(), sourceStatus, temporary, hashing, initialTemporary);
}

bool FileTransferJob::cloneIntoTemporary(int sourceFd, const struct stat& sourceStatus, const fs::path& temporary,
                                         std::optional<SafeFileIdentity>& initialTemporary) {
    Descriptor output(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (output.get() < 0) throw errnoError(temporary);
    struct stat created {};
    if (::fstat(output.get(), &created) != 0) throw errnoError(temporary);
    initialTemporary = SafeFileIdentity::fromStatus(created);

    if (::ioctl(output.get(), FICLONE, sourceFd) != 0) {
        const int error = errno;
        if (cloneRefused(error)) cloneSupport_[static_cast<std::uint64_t>(created.st_dev)] = false;
        // The attempt's empty file goes again, and the copy is streamed instead.
        output.close();
        if (::unlink(temporary.c_str()) != 0) throw errnoError(temporary);
        initialTemporary.reset();
        return false;
    }
    onTemporary(temporary, [&] { FileMetadata::copy(sourceFd, sourceStatus, output.get(), temporary); });
    addCopiedBytes(sourceStatus.st_size);
    if (::fsync(output.get()) != 0) throw errnoError(temporary);
    if (output.close() != 0) throw errnoError(temporary);
    return true;
}

std::optional<std::string> FileTransferJob::streamIntoTemporary(const fs::path& source, int sourceFd,
                                                                const struct stat& sourceStatus,
                                                                const fs::path& temporary, bool hashing,
                                                                std::optional<SafeFileIdentity>& initialTemporary) {
    Descriptor output(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (output.get() < 0) throw errnoError(temporary);
    struct stat created {};
    if (::fstat(output.get(), &created) != 0) throw errnoError(temporary);
    initialTemporary = SafeFileIdentity::fromStatus(created);

    // Reserved without changing the size, so a copy that comes up short can never pass the size check.
    if (sourceStatus.st_size > 0) (void)::fallocate(output.get(), FALLOC_FL_KEEP_SIZE, 0, sourceStatus.st_size);
    (void)::posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL);

    DigestContext digest;
    if (hashing && (digest.context == nullptr || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1))
        throw DuvaneError::general(localized("SHA-256 is not available."));

    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize_]());
    for (;;) {
        const bool wasPaused = control_->isPaused();
        checkpoint();
        if (wasPaused) meter_.reset(progress_.doneBytes);

        ssize_t got = ::read(sourceFd, buffer.get(), bufferSize_);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw errnoError(source);
        }
        if (got == 0) break;
        if (hashing) EVP_DigestUpdate(digest.context, buffer.get(), static_cast<std::size_t>(got));
        for (ssize_t done = 0; done < got;) {
            ssize_t written = ::write(output.get(), buffer.get() + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) throw errnoError(temporary);
            done += written;
        }
        addCopiedBytes(got);
    }

    // Metadata by descriptor before the temporary is closed, so nothing can be swapped in between.
    onTemporary(temporary, [&] { FileMetadata::copy(sourceFd, sourceStatus, output.get(), temporary); });
    if (::fsync(output.get()) != 0) throw errnoError(temporary);
    if (output.close() != 0) throw errnoError(temporary);
    if (!hashing) return std::nullopt;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.context, value, &length);
    return Checksum::hexDigest(value);
}

}  // namespace skerro
