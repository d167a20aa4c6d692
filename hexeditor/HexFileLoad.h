#pragma once

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/Job.h"
#include "engine/OpenDescriptor.h"
#include "hexeditor/HexBuffer.h"
#include "hexeditor/HexFileStamp.h"

namespace skerro {

class OperationControl;

// The whole of a file the editor opened from its first bytes: a job on the pool reads the rest
// through the descriptor of the opening while the window already shows the first page. The model
// reads the pages it shows meanwhile straight from that descriptor, and takes the bytes when an edit
// needs them or the job is done. Shared by the model and the job; the job alone reads the rest.
class HexFileLoad : public std::enable_shared_from_this<HexFileLoad> {
public:
    // `head` holds the file's first bytes, read under `stamp`; `hook`, when given, runs on the job
    // before it reads on (a test seam).
    HexFileLoad(OpenDescriptor fd, std::filesystem::path path, HexFileStamp stamp, HexBytes head,
                std::function<void(const std::filesystem::path&)> hook = {});

    // The job that reads the rest: up to the stamp's size plus one byte, so that a file that grew is
    // told; the file must then be as long as its stamp said and stamp the same, else the load fails
    // with "The file changed externally. Reopen it before editing.". Cancelled by abandon(). It reports
    // the bytes read (doneBytes of the file's totalBytes) as it goes; its result carries the failure,
    // or is cancelled.
    std::shared_ptr<Job> makeJob();
    const std::shared_ptr<OperationControl>& control() const { return control_; }

    // The bytes of `range` from the file as it is now, while the rest is read: the stamp must still
    // be the opening's. Any thread.
    HexBytes read(HexRange range) const;

    // Waits until the job has ended and hands over the whole file, once; throws why it could not be
    // read.
    HexBytes take();

    // Nothing will take the bytes: the job stops at its next slice. What it read goes with the last
    // holder of the load, the job itself once the model let go.
    void abandon();

private:
    // Why the rest could not be read; null when it was. Reports the bytes read so far to `context`.
    std::exception_ptr readRest(JobContext& context);

    OpenDescriptor fd_;
    std::filesystem::path path_;
    HexFileStamp stamp_;
    HexBytes head_;  // the job's own until it ends
    std::function<void(const std::filesystem::path&)> hook_;
    std::shared_ptr<OperationControl> control_;

    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    HexBytes bytes_;
    std::exception_ptr failure_;
};

}  // namespace skerro
