// The protected save of edited contents: the new contents are staged beside the file and published
// over it by an ordinary protected copy job, bound to the identity the editor loaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/evp.h>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/ItemCopy.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"
#include "platform/Uuid.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

DuvaneError changedExternally() {
    return DuvaneError::general(localized("The file changed externally. Reopen it before editing."));
}
DuvaneError verificationFailed() { return DuvaneError::general(localized("SafeCopy verification failed.")); }

std::string sha256Of(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw DuvaneError::general(localized("SHA-256 is not available."));
    return Checksum::hexDigest(digest);
}

// A plain write of the whole contents into the staged file, which keeps its attributes.
void writeContents(const fs::path& file, std::string_view contents) {
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw posixError(file);
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            errno = error;
            throw posixError(file);
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) throw posixError(file);
}

}  // namespace

void FileActions::removeStagingUnlessPending(SafeCopyStore& store, const fs::path& stagedFile,
                                             const fs::path& stagingFolder) noexcept {
    try {
        for (const SafeCopyStore::PendingEntry& entry : store.pendingEntries()) {
            // The staged copy may be all that is left of the new contents after an interruption.
            if (entry.record.source == stagedFile) return;
        }
        removeItemTree(stagingFolder);
    } catch (...) {
    }
}

SafeFileIdentity FileActions::saveEditedFile(std::string_view contents, const fs::path& givenFile,
                                             const SafeFileIdentity& expected, const SafeCopyPolicy& policy,
                                             SafeCopyStore& store) {
    const fs::path file = standardizedPath(fs::absolute(givenFile));
    store.assertOutsideStorage({file});
    std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(file);
    if (!expected.isRegularFile() || !current || *current != expected) throw changedExternally();

    const fs::path folder = file.parent_path();
    const fs::path staging = folder / (".skerro-editor-" + Uuid::random().uuidString());
    if (::mkdir(staging.c_str(), 0700) != 0) throw posixError(staging);
    const fs::path staged = staging / "edited";
    try {
        copyItem(file, staged);
        writeContents(staged, contents);
        current = SafeFileIdentity::capture(file);
        if (!current || *current != expected) throw changedExternally();
        std::optional<SafeFileIdentity> stagedIdentity = SafeFileIdentity::capture(staged);
        if (!stagedIdentity || !stagedIdentity->isRegularFile()) throw changedExternally();
        const std::string digest = sha256Of(contents);

        FileTransferJob::Options options;
        options.renameSingleTo = file.filename().string();
        options.presetConflictResolution = ConflictResolution::overwrite;
        options.policy = policy;
        options.store = &store;
        options.requiredSourceDigests = {{staged, digest}};
        options.reviewedSource = stagedIdentity;
        options.reviewedTarget = expected;
        options.enforceReviewedTarget = true;
        FileTransferJob job(FileTransferJob::Kind::copy, {staged}, folder, std::make_shared<OperationControl>(),
                            std::move(options));
        const TransferResult result = job.run(false);
        if (result.cancelled) throw DuvaneError::cancelled();
        if (!result.failures.empty()) throw DuvaneError::general(result.failures.front().message);
        // The job's handlers skip silently; anything skipped or not published is a failed save.
        if (result.skipped > 0 || result.successfulSources.count(standardizedPath(staged)) == 0)
            throw verificationFailed();

        std::optional<SafeFileIdentity> published = SafeFileIdentity::capture(file);
        if (!published || !published->isRegularFile()) throw verificationFailed();
        if (SafeCopyStore::digest(file) != digest) throw verificationFailed();
        std::optional<SafeFileIdentity> again = SafeFileIdentity::capture(file);
        if (!again || *again != *published) throw verificationFailed();
        removeStagingUnlessPending(store, staged, staging);
        return *published;
    } catch (...) {
        removeStagingUnlessPending(store, staged, staging);
        throw;
    }
}

}  // namespace skerro
