#include "hexeditor/HexFileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// Reads in slices appended to a string that only reserves: a read of many MiB neither fills the
// string with zeros first nor commits room that a shorter file never uses.
void appendSlices(int fd, std::int64_t offset, std::size_t wanted, const std::filesystem::path& path, HexBytes& bytes,
                  OperationControl* control) {
    constexpr std::size_t sliceSize = 0x40000;
    const std::size_t start = bytes.size();
    if (start >= wanted) return;
    bytes.reserve(wanted);
    std::unique_ptr<char[]> slice(new char[std::min(wanted - start, sliceSize)]);
    while (bytes.size() < wanted) {
        if (control) control->checkpoint();
        const std::size_t ask = std::min(wanted - bytes.size(), sliceSize);
        const ssize_t got =
            ::pread(fd, slice.get(), ask, static_cast<off_t>(offset + static_cast<std::int64_t>(bytes.size() - start)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw posixError(path);
        if (got == 0) break;
        bytes.append(slice.get(), static_cast<std::size_t>(got));
    }
}

}  // namespace

DuvaneError changedExternally() {
    return DuvaneError::general(localized("The file changed externally. Reopen it before editing."));
}

OpenDescriptor openForReading(const std::filesystem::path& path) {
    OpenDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) throw posixError(path);
    return fd;
}

HexBytes readUpTo(int fd, std::int64_t offset, std::int64_t count, const std::filesystem::path& path) {
    HexBytes bytes;
    appendSlices(fd, offset, static_cast<std::size_t>(count), path, bytes, nullptr);
    return bytes;
}

void appendUpTo(int fd, std::int64_t count, const std::filesystem::path& path, HexBytes& bytes,
                OperationControl* control) {
    appendSlices(fd, static_cast<std::int64_t>(bytes.size()), static_cast<std::size_t>(count), path, bytes, control);
}

HexFileLoad::HexFileLoad(OpenDescriptor fd, std::filesystem::path path, HexFileStamp stamp, HexBytes head,
                         std::function<void(const std::filesystem::path&)> hook)
    : fd_(std::move(fd)),
      path_(std::move(path)),
      stamp_(stamp),
      head_(std::move(head)),
      hook_(std::move(hook)),
      control_(std::make_shared<OperationControl>()) {}

std::shared_ptr<Job> HexFileLoad::makeJob() {
    return std::make_shared<FunctionJob>([load = shared_from_this()](JobContext& context) mutable {
        load->readRest(context.control());
        // The job waits on the main queue for its result to be delivered: it keeps neither the
        // bytes nor the file meanwhile.
        load.reset();
        return TransferResult();
    });
}

void HexFileLoad::readRest(OperationControl& control) {
    HexBytes bytes = std::move(head_);
    std::exception_ptr failure;
    try {
        if (hook_) hook_(path_);
        // One byte more than the stamp's size tells a file that grew since.
        appendUpTo(fd_.get(), stamp_.size + 1, path_, bytes, &control);
        if (static_cast<std::int64_t>(bytes.size()) != stamp_.size) throw changedExternally();
        if (HexFileStamp::capture(path_) != stamp_) throw changedExternally();
    } catch (...) {
        failure = std::current_exception();
        bytes = HexBytes();
    }
    const std::lock_guard lock(mutex_);
    if (!abandoned_) {
        bytes_ = std::move(bytes);
        failure_ = failure;
    }
    done_ = true;
    ended_.notify_all();
}

HexBytes HexFileLoad::read(HexRange range) const {
    if (HexFileStamp::capture(path_) != stamp_) throw changedExternally();
    if (range.empty()) return {};
    HexBytes bytes = readUpTo(fd_.get(), range.lower, range.length(), path_);
    if (static_cast<std::int64_t>(bytes.size()) != range.length()) throw changedExternally();
    return bytes;
}

HexBytes HexFileLoad::take() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
    if (failure_) std::rethrow_exception(failure_);
    return std::move(bytes_);
}

void HexFileLoad::abandon() {
    control_->cancel();
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    bytes_ = HexBytes();
}

}  // namespace skerro
