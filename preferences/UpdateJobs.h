#pragma once

#include <memory>
#include <optional>

#include "engine/Job.h"
#include "platform/UpdateFramework.h"

namespace skerro {

// The update framework's two long steps as jobs of the one shape: the check reads the feed, the
// install downloads, verifies and puts a build in place. Each reports its progress through the
// context (bytes of the feed or of the archive), stops when the context's control is cancelled, and
// ends with its failure twice: as the framework's UpdateError (error(), which the framework branches
// on, with the system's code) and as a failure of the result under the address it fetched, with its
// kind (network for a download, else general) and the same code. A cancel ends the result as
// cancelled and error() as updateErrorInstallationCanceled. run() never throws. They are not file
// operations, so they do not go through the transfer queue: UpdateJobRunner runs them.

class UpdateCheckJob : public Job {
public:
    explicit UpdateCheckJob(std::shared_ptr<FeedUpdateFramework> framework) : framework_(std::move(framework)) {}
    TransferResult run(JobContext& context) override;

    // Set by run(): the feed read, or why there is none.
    const std::optional<UpdateFeed>& feed() const { return feed_; }
    const std::optional<UpdateError>& error() const { return error_; }

private:
    std::shared_ptr<FeedUpdateFramework> framework_;
    std::optional<UpdateFeed> feed_;
    std::optional<UpdateError> error_;
};

class UpdateInstallJob : public Job {
public:
    UpdateInstallJob(std::shared_ptr<FeedUpdateFramework> framework, UpdateFeed feed)
        : framework_(std::move(framework)), feed_(std::move(feed)) {}
    TransferResult run(JobContext& context) override;

    // The share of the install a progress report stands for: the archive's bytes stand for the
    // whole of it (downloading is the first 90%, then the checks and putting it in place).
    static double fractionOf(const TransferProgress& progress);

    // Set by run(): why the build is not in place.
    const std::optional<UpdateError>& error() const { return error_; }

private:
    std::shared_ptr<FeedUpdateFramework> framework_;
    UpdateFeed feed_;
    std::optional<UpdateError> error_;
};

// Runs each step as its job on the global pool with a control of its own; the step's cancel cancels
// that control. The coordinator gives it to the framework.
class UpdateJobRunner final : public UpdateStepRunner {
public:
    Cancel check(std::shared_ptr<FeedUpdateFramework> framework, CheckFinished finished) override;
    Cancel install(std::shared_ptr<FeedUpdateFramework> framework, const UpdateFeed& feed, InstallProgress progress,
                   InstallFinished finished) override;
};

}  // namespace skerro
