#include "engine/BackgroundJob.h"

#include <gtest/gtest.h>

#include <optional>
#include <system_error>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"

namespace skerro {
namespace {

// The job's progress goes out on the worker, its result comes back on the main thread, and a job
// that throws instead of returning still ends: a cancel as cancelled, anything else as one failure
// that keeps its kind and the system's code.
TEST(BackgroundJobTest, RunsOnAWorkerAndEndsOnTheMainThread) {
    struct Case {
        std::string name;
        FunctionJob::Body body;
        bool cancelled;
        std::size_t failures;
        DuvaneError::Kind kind;
        std::error_code code;
    };
    const std::vector<Case> cases = {
        {"returns",
         [](JobContext& context) {
             context.report(TransferProgress{});
             TransferResult result;
             result.processedFiles = 1;
             return result;
         },
         false,
         0,
         DuvaneError::Kind::general,
         {}},
        {"throws a cancel",
         [](JobContext&) -> TransferResult { throw DuvaneError::cancelled(); },
         true,
         0,
         DuvaneError::Kind::general,
         {}},
        {"throws a system error",
         [](JobContext&) -> TransferResult {
             throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
         },
         false, 1, DuvaneError::Kind::noSpace, std::make_error_code(std::errc::no_space_on_device)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::thread::id mainThread = std::this_thread::get_id();
        std::vector<std::thread::id> reporters;
        std::optional<TransferResult> ended;
        bool endedOnMain = false;
        BackgroundJob::run(
            std::make_shared<FunctionJob>(test.body), nullptr, QualityOfService::utility,
            [&](const TransferProgress&) { reporters.push_back(std::this_thread::get_id()); },
            [&](const TransferResult& result) {
                endedOnMain = std::this_thread::get_id() == mainThread;
                ended = result;
            });
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return ended.has_value(); }, 10));
        EXPECT_TRUE(endedOnMain);
        for (const std::thread::id reporter : reporters) EXPECT_NE(reporter, mainThread);
        EXPECT_EQ(ended->cancelled, test.cancelled);
        ASSERT_EQ(ended->failures.size(), test.failures);
        if (test.failures > 0) {
            EXPECT_EQ(ended->failures[0].kind, test.kind);
            EXPECT_EQ(ended->failures[0].code, test.code);
        }
    }
}

// The control handed in is the context's: cancelling it reaches the running job.
TEST(BackgroundJobTest, TheJobWorksWithTheGivenControl) {
    const auto control = std::make_shared<OperationControl>();
    std::optional<TransferResult> ended;
    BackgroundJob::run(std::make_shared<FunctionJob>([](JobContext& context) {
                           while (!context.control().isCancelled())
                               std::this_thread::sleep_for(std::chrono::milliseconds(5));
                           TransferResult result;
                           result.cancelled = true;
                           return result;
                       }),
                       control, QualityOfService::utility, {}, [&](const TransferResult& result) { ended = result; });
    Dispatch::main().runFor(0.05);
    EXPECT_FALSE(ended);
    control->cancel();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return ended.has_value(); }, 10));
    EXPECT_TRUE(ended->cancelled);
}

}  // namespace
}  // namespace skerro
