// The protected save of edited contents: the new contents are staged beside the file and published
// over it by an ordinary protected copy job, bound to the identity the editor loaded.
#include <fcntl.h>
#include <sys/file.h>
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
#include "engine/HeldFolder.h"
#include "engine/ItemCopy.h"
#include "engine/ProtectedOperationLock.h"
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

// Writes the contents into the staged file (which keeps its attributes) piece by piece, with plain
// writes, and returns their SHA-256 digest.
std::string writeContents(const fs::path& file, const FileActions::ContentsSource& contents) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), Checksum::sha256Method(), nullptr) != 1)
        throw DuvaneError::general(localized("SHA-256 is not available."));
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw posixError(file);
    try {
        contents([&](std::string_view piece) {
            if (EVP_DigestUpdate(hash.get(), piece.data(), piece.size()) != 1)
                throw DuvaneError::general(localized("SHA-256 is not available."));
            while (!piece.empty()) {
                const ssize_t written = ::write(fd, piece.data(), piece.size());
                if (written < 0) {
                    if (errno == EINTR) continue;
                    throw posixError(file);
                }
                piece.remove_prefix(static_cast<std::size_t>(written));
            }
        });
    } catch (...) {
        const int error = errno;
        ::close(fd);
        errno = error;
        throw;
    }
    if (::close(fd) != 0) throw posixError(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1 || length != 32)
        throw DuvaneError::general(localized("SHA-256 is not available."));
    return Checksum::hexDigest(digest);
}

constexpr std::string_view stagingPrefix = ".skerro-editor-";
constexpr const char* stagedName = "edited";

// Whether an unfinished record names anything in the staging folder at `staging`.
bool namedByPendingRecord(const std::vector<SafeCopyStore::PendingEntry>& pending, const fs::path& staging) {
    const std::string folder = SafeCopyStore::normalizedPath(staging);
    for (const SafeCopyStore::PendingEntry& entry : pending)
        for (const std::string& path : entry.paths)
            if (path == folder ||
                (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/'))
                return true;
    return false;
}

// Staging folders earlier saves into this folder left behind when they were cut short (a crash, a
// kill), each holding a whole copy of the document. Only what is ours for certain goes: our name
// pattern, made by this user and closed to others, holding nothing but the staged copy, named by no
// unfinished record, and not locked by a save still running (each save holds an flock on its
// staging folder; the caller holds the protected-operation lock, under which every save makes and
// locks its folder). Everything is done through the held folder. Never fails.
void removeStaleStagingFolders(const HeldFolder& folder, SafeCopyStore& store) noexcept {
    try {
        std::optional<std::vector<SafeCopyStore::PendingEntry>> pending;
        bool removed = false;
        for (const std::string& name : folder.names()) {
            if (!name.starts_with(stagingPrefix) || !Uuid::fromString(name.substr(stagingPrefix.size()))) continue;
            const std::optional<HeldFolder> staging = folder.enterCreated(name);
            if (!staging || ::flock(staging->fd(), LOCK_EX | LOCK_NB) != 0) continue;
            const std::vector<std::string> inside = staging->names();
            if (inside.size() > 1 || (inside.size() == 1 && inside.front() != stagedName)) continue;
            if (!inside.empty()) {
                const std::optional<struct stat> staged = staging->entryStatus(stagedName);
                if (!staged || !S_ISREG(staged->st_mode) || staged->st_uid != ::geteuid()) continue;
            }
            if (!pending) pending = store.pendingEntries();
            if (namedByPendingRecord(*pending, staging->path())) continue;
            if (!staging->inPlace()) continue;
            try {
                if (!inside.empty()) staging->removeFile(stagedName);
                folder.removeFolder(name);
                removed = true;
            } catch (const std::system_error&) {
                // Something changed in it meanwhile: it stays.
            }
        }
        if (removed) folder.flush();
    } catch (...) {
    }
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

SafeFileIdentity FileActions::saveEditedFile(std::string_view contents, const fs::path& file,
                                             const SafeFileIdentity& expected, const SafeCopyPolicy& policy,
                                             SafeCopyStore& store) {
    return saveEditedFile([contents](const ContentsSink& sink) { sink(contents); }, file, expected, policy, store);
}

SafeFileIdentity FileActions::saveEditedFile(const ContentsSource& contents, const fs::path& givenFile,
                                             const SafeFileIdentity& expected, const SafeCopyPolicy& policy,
                                             SafeCopyStore& store) {
    const fs::path file = standardizedPath(fs::absolute(givenFile));
    store.assertOutsideStorage({file});
    std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(file);
    if (!expected.isRegularFile() || !current || *current != expected) throw changedExternally();

    const fs::path folder = file.parent_path();
    const std::string stagingName = std::string(stagingPrefix) + Uuid::random().uuidString();
    const fs::path staging = folder / stagingName;
    const fs::path staged = staging / stagedName;
    // Made and locked under the protected-operation lock, so another instance sweeping this folder
    // never takes it for a leftover; the lock is the job's again before anything is written.
    OpenDescriptor stagingLock;
    {
        const std::unique_lock<ProtectedOperationLock> held = protectedOperationLock().acquireOnce();
        const HeldFolder parent = HeldFolder::open(folder);
        removeStaleStagingFolders(parent, store);
        parent.makeFolder(stagingName, 0700);
        stagingLock = parent.openFile(stagingName, O_RDONLY | O_DIRECTORY);
        // Where the file system cannot lock, no sweep can lock it either, and a sweep leaves alone
        // what it cannot lock.
        (void)::flock(stagingLock.get(), LOCK_EX | LOCK_NB);
    }
    try {
        copyItem(file, staged);
        const std::string digest = writeContents(staged, contents);
        current = SafeFileIdentity::capture(file);
        if (!current || *current != expected) throw changedExternally();
        std::optional<SafeFileIdentity> stagedIdentity = SafeFileIdentity::capture(staged);
        if (!stagedIdentity || !stagedIdentity->isRegularFile()) throw changedExternally();

        FileTransferJob::Options options;
        options.renameSingleTo = file.filename().string();
        options.presetConflictResolution = ConflictResolution::overwrite;
        options.policy = policy;
        options.store = &store;
        options.requiredSourceDigests = {{staged, digest}};
        options.reviewedSource = stagedIdentity;
        options.reviewedTarget = expected;
        options.enforceReviewedTarget = true;
        options.waitForLock = false;
        FileTransferJob job(FileTransferJob::Kind::copy, {staged}, folder, std::make_shared<OperationControl>(),
                            std::move(options));
        JobContext context(job.control());
        const TransferResult result = job.run(context);
        if (result.cancelled) throw DuvaneError::cancelled();
        if (!result.failures.empty()) throw DuvaneError::general(result.failures.front().message);
        // The context skips silently; anything skipped or not published is a failed save.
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
