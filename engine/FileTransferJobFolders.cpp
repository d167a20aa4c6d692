// Folders a transfer creates: journalled before mkdir, flushed, settled; and the source folder's
// permissions and modification time given to the new folder once its children are in.
#include <fcntl.h>
#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

void FileTransferJob::createDirectory(const fs::path& source, const fs::path& destination) {
    approvals_[destination.string()] = Approval{std::nullopt};
    SafeCopyRecord record = makeRecord(source, destination, SafeCopyRecord::Kind::createDirectory);
    try {
        record.setState(State::commitPending);
        store_->write(record);
        if (::mkdir(destination.c_str(), 0777) != 0) throw errnoError(destination);
        fsyncDirectory(parentFolder(destination));
        record.setState(State::completed);
        store_->write(record);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        storeFinalState(record, State::recoveryRequired, errorDescription(error));
        std::rethrow_exception(error);
    }
    discardUnlessKeepingHistory(record);
}

void FileTransferJob::copyFolderAttributes(const fs::path& from, const fs::path& to) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) throw posixError(from);
    if (::chmod(to.c_str(), source.st_mode & 07777) != 0) throw posixError(to);
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw posixError(to);
}

}  // namespace skerro
