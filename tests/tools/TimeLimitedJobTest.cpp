// A job run with a time limit: the body's own result when it ends in time, a time-out failure with
// its code when the limit passes first, and the user's cancel kept as a cancel.
#include <gtest/gtest.h>

#include <thread>

#include "core/OperationControl.h"
#include "tools/RemoteItemJobs.h"

namespace skerro {
namespace {

using namespace std::chrono_literals;

// Ends as told: at once, after cancelling its control itself (the user's cancel), or only once
// something else cancels it.
enum class Ending { atOnce, cancelsItself, waitsForCancel };

std::unique_ptr<Job> body(Ending ending) {
    return std::make_unique<FunctionJob>([ending](JobContext& context) {
        TransferResult result;
        if (ending == Ending::cancelsItself) context.control().cancel();
        while (ending == Ending::waitsForCancel && !context.control().isCancelled()) std::this_thread::sleep_for(1ms);
        result.cancelled = context.control().isCancelled();
        result.processedFiles = result.cancelled ? 0 : 1;
        return result;
    });
}

TEST(TimeLimitedJobTest, OnlyALimitThatPassesFirstIsATimeOut) {
    struct Case {
        const char* label;
        Ending ending;
        std::chrono::milliseconds limit;
        bool timedOut;
        bool cancelled;
    };
    const Case cases[] = {
        {"ends in time", Ending::atOnce, 1h, false, false},
        {"cancelled by the user", Ending::cancelsItself, 1h, false, true},
        {"outlives its limit", Ending::waitsForCancel, 1ms, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TimeLimitedJob job(body(c.ending), c.limit);
        JobContext context(nullptr);
        const TransferResult result = job.run(context);
        EXPECT_EQ(job.timedOut(), c.timedOut);
        EXPECT_EQ(result.cancelled, c.cancelled);
        if (!c.timedOut) {
            EXPECT_TRUE(result.failures.empty());
            continue;
        }
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::network);
        EXPECT_EQ(result.failures[0].code, std::make_error_code(std::errc::timed_out));
    }
}

}  // namespace
}  // namespace skerro
