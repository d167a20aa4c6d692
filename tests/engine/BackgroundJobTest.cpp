#include "engine/BackgroundJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// A call's value or error comes back on the main thread, the error as it was thrown: a DuvaneError
// with its kind and the system's code, any other exception as itself.
TEST(BackgroundJobTest, ACallHandsItsValueOrItsErrorToTheMainThread) {
    struct Case {
        std::string name;
        std::function<int()> work;
        bool succeeded;
        DuvaneError::Kind kind;
        std::error_code code;
    };
    const std::vector<Case> cases = {
        {"returns", [] { return 42; }, true, DuvaneError::Kind::general, {}},
        {"throws a refusal", []() -> int { throw DuvaneError::fromErrno("/x", EACCES); }, false,
         DuvaneError::Kind::permissionDenied, std::error_code(EACCES, std::generic_category())},
        {"throws a system error",
         []() -> int { throw std::system_error(std::make_error_code(std::errc::no_space_on_device)); }, false,
         DuvaneError::Kind::noSpace, std::make_error_code(std::errc::no_space_on_device)},
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::optional<std::thread::id> worker;
        std::optional<CallResult<int>> delivered;
        bool onMain = false;
        BackgroundJob::call(
            [&] {
                worker = std::this_thread::get_id();
                return test.work();
            },
            std::make_shared<OperationControl>(), AfterCancel::drop,
            [&](CallResult<int> result) {
                onMain = std::this_thread::get_id() == mainThread;
                delivered = std::move(result);
            });
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return delivered.has_value(); }, 10));
        EXPECT_TRUE(onMain);
        ASSERT_TRUE(worker);
        EXPECT_NE(*worker, mainThread);
        EXPECT_EQ(delivered->succeeded(), test.succeeded);
        if (test.succeeded) {
            EXPECT_EQ(delivered->value(), 42);
            continue;
        }
        EXPECT_FALSE(delivered->isCancelled());
        const ErrorFacts facts = errorFacts(delivered->error());
        EXPECT_EQ(facts.kind, test.kind);
        EXPECT_EQ(facts.code, test.code);
        EXPECT_THROW(delivered->value(), std::exception);
    }
}

// The work gets the call's control; once it is cancelled nothing reaches the main thread, neither a
// value the work still returned nor the cancel it threw, and a call cancelled before a worker took it
// does not run. Without a control the cancel a work throws is delivered like any error.
TEST(BackgroundJobTest, ACancelledCallDeliversNothing) {
    for (const bool throwsCancel : {false, true}) {
        SCOPED_TRACE(throwsCancel ? "the work throws the cancel" : "the work returns anyway");
        const auto control = std::make_shared<OperationControl>();
        std::atomic<bool> started = false;
        bool delivered = false;
        BackgroundJob::call(
            [&, throwsCancel](OperationControl& given) {
                EXPECT_EQ(&given, control.get());
                started = true;
                while (!given.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (throwsCancel) given.checkpoint();
                return 1;
            },
            control, AfterCancel::drop, [&](CallResult<int>) { delivered = true; });
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return started.load(); }, 10));
        control->cancel();
        ASSERT_TRUE(Dispatch::waitUntilIdle(10));
        Dispatch::main().drain();
        EXPECT_FALSE(delivered);
    }

    const auto cancelled = std::make_shared<OperationControl>();
    cancelled->cancel();
    std::atomic<bool> ran = false;
    BackgroundJob::call([&] { ran = true; }, cancelled, AfterCancel::drop,
                        [](CallResult<void>) { ADD_FAILURE() << "delivered"; });
    ASSERT_TRUE(Dispatch::waitUntilIdle(10));
    Dispatch::main().drain();
    EXPECT_FALSE(ran);

    std::optional<CallResult<void>> unwatched;
    BackgroundJob::call([] { throw DuvaneError::cancelled(); }, nullptr, AfterCancel::deliver,
                        [&](CallResult<void> result) { unwatched = std::move(result); });
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return unwatched.has_value(); }, 10));
    EXPECT_TRUE(unwatched->isCancelled());
}

// Each rule does what it says whenever the cancel comes: a dropped call neither starts late nor hands
// anything over, a delivered one runs and hands over what its work made of the cancel.
TEST(BackgroundJobTest, EachRuleSaysWhetherACancelledCallDelivers) {
    struct Case {
        std::string name;
        AfterCancel rule;
        bool cancelledBeforeStart;
        bool throwsCancel;
        bool runs;
        bool delivers;
    };
    const std::vector<Case> cases = {
        {"drop, cancelled before start", AfterCancel::drop, true, false, false, false},
        {"drop, cancelled while the work returns anyway", AfterCancel::drop, false, false, true, false},
        {"drop, cancelled while the work throws the cancel", AfterCancel::drop, false, true, true, false},
        {"deliver, cancelled before start", AfterCancel::deliver, true, false, true, true},
        {"deliver, cancelled while the work returns anyway", AfterCancel::deliver, false, false, true, true},
        {"deliver, cancelled while the work throws the cancel", AfterCancel::deliver, false, true, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto control = std::make_shared<OperationControl>();
        if (test.cancelledBeforeStart) control->cancel();
        std::atomic<bool> started = false;
        std::optional<CallResult<int>> delivered;
        BackgroundJob::call(
            [&, throwsCancel = test.throwsCancel](OperationControl& given) {
                EXPECT_EQ(&given, control.get());
                started = true;
                while (!given.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (throwsCancel) given.checkpoint();
                return 1;
            },
            control, test.rule, [&](CallResult<int> result) { delivered = std::move(result); });
        if (!test.cancelledBeforeStart) {
            ASSERT_TRUE(Dispatch::main().runUntil([&] { return started.load(); }, 10));
            control->cancel();
        }
        ASSERT_TRUE(Dispatch::waitUntilIdle(10));
        Dispatch::main().drain();
        if (test.delivers) {
            ASSERT_TRUE(Dispatch::main().runUntil([&] { return delivered.has_value(); }, 10));
        }
        EXPECT_EQ(started.load(), test.runs);
        ASSERT_EQ(delivered.has_value(), test.delivers);
        if (!delivered) continue;
        EXPECT_EQ(delivered->isCancelled(), test.throwsCancel);
        if (!test.throwsCancel) {
            EXPECT_EQ(delivered->value(), 1);
        }
    }

    // Nothing could ever cancel a dropped call without a control, so it would deliver after all.
    EXPECT_THROW(BackgroundJob::call([] {}, nullptr, AfterCancel::drop, nullptr), std::invalid_argument);
}

// A failed call's error as the one error type a model keeps: a DuvaneError as thrown, anything else
// general with its own text and the system's code.
TEST(BackgroundJobTest, AFailedCallBecomesADuvaneErrorThatKeepsTheSystemsCode) {
    struct Case {
        std::string name;
        std::exception_ptr thrown;
        DuvaneError::Kind kind;
        std::string description;
        std::error_code code;
    };
    const std::error_code noSpace = std::make_error_code(std::errc::no_space_on_device);
    const std::system_error systemError(noSpace, "writing /x");
    const DuvaneError refusal = DuvaneError::fromErrno("/x", EACCES);
    const std::vector<Case> cases = {
        {"a DuvaneError", std::make_exception_ptr(refusal), DuvaneError::Kind::permissionDenied, refusal.description(),
         std::error_code(EACCES, std::generic_category())},
        {"a system error", std::make_exception_ptr(systemError), DuvaneError::Kind::general, systemError.what(),
         noSpace},
        {"another exception",
         std::make_exception_ptr(std::runtime_error("broken pipe of thought")),
         DuvaneError::Kind::general,
         "broken pipe of thought",
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const DuvaneError error = asDuvaneError(test.thrown);
        EXPECT_EQ(error.kind(), test.kind);
        EXPECT_EQ(error.description(), test.description);
        EXPECT_EQ(error.code(), test.code);
    }
}

}  // namespace
}  // namespace skerro
