#include "hexeditor/HexFileLoad.h"

#include <algorithm>

#include "core/OperationControl.h"
#include "engine/TransferProgress.h"
#include "hexeditor/HexFileAccess.h"

namespace skerro {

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
        const std::exception_ptr failure = load->readRest(context);
        // The job waits on the main queue for its result to be delivered: it keeps neither the
        // bytes nor the file meanwhile.
        load.reset();
        TransferResult result = failure ? TransferResult::ofThrown(failure) : TransferResult();
        if (context.control().isCancelled()) result.cancelled = true;
        return result;
    });
}

std::exception_ptr HexFileLoad::readRest(JobContext& context) {
    HexBytes bytes = std::move(head_);
    std::exception_ptr failure;
    try {
        if (hook_) hook_(path_);
        TransferProgress progress;
        progress.totalBytes = stamp_.size;
        // Read in steps of about a hundredth (1 MiB at least), so the window can say how far it is
        // without being woken for every slice.
        const std::int64_t step = std::max<std::int64_t>(0x100000, stamp_.size / 100);
        // One byte more than the stamp's size tells a file that grew since.
        const std::int64_t wanted = stamp_.size + 1;
        while (true) {
            progress.doneBytes = static_cast<std::int64_t>(bytes.size());
            context.report(progress);
            const std::int64_t target = std::min(wanted, progress.doneBytes + step);
            appendUpTo(fd_.get(), target, path_, bytes, &context.control());
            if (static_cast<std::int64_t>(bytes.size()) < target || target == wanted) break;
        }
        if (static_cast<std::int64_t>(bytes.size()) != stamp_.size) throw changedExternally();
        if (HexFileStamp::capture(path_) != stamp_) throw changedExternally();
    } catch (...) {
        failure = std::current_exception();
        bytes = HexBytes();
    }
    const std::lock_guard lock(mutex_);
    bytes_ = std::move(bytes);
    failure_ = failure;
    done_ = true;
    ended_.notify_all();
    return failure;
}

HexBytes HexFileLoad::read(HexRange range) const {
    if (HexFileStamp::capture(path_) != stamp_) throw changedExternally();
    return readExactly(fd_.get(), range, path_);
}

HexBytes HexFileLoad::take() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
    if (failure_) std::rethrow_exception(failure_);
    return std::move(bytes_);
}

void HexFileLoad::abandon() { control_->cancel(); }

}  // namespace skerro
