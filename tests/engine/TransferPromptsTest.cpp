// Questions a worker asks on the main thread: the worker waits for the answer the presenter gives.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/DuvaneError.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "platform/Dispatch.h"
#include "support/QueueJobTesting.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

// Runs the question on a thread of its own and pumps the main queue until it has its answer.
template <typename Answer>
Answer askFromWorker(const std::function<Answer()>& ask) {
    // The launch policy has to be async. A deferred task would not run until get is called, on
    // this very thread, and wait_for would report deferred instead of ready, so the pump below
    // would never see its condition met.
    std::future<Answer> answer = std::async(std::launch::async, ask);
    // A wait of zero seconds only polls the future, so the main thread stays free to run the
    // question between polls. EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(Dispatch::main().runUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10))
        << "the worker got no answer";
    // If the question threw on the worker, get rethrows that exception here, so a failure on the
    // other thread surfaces in the test that asked.
    return answer.get();
}

}  // namespace

// The presenters are set through free functions and outlive a single test. Most presenters here
// capture locals of the test by reference, so they are cleared after each test, before a later
// question could reach variables that are gone. It also lets a test begin with no presenter set.
class TransferPromptsTest : public ::testing::Test {
protected:
    void TearDown() override {
        setConflictPresenter(nullptr);
        setErrorPresenter(nullptr);
    }
};

TEST_F(TransferPromptsTest, TheWorkerWaitsForTheAnswerGivenOnTheMainThread) {
    ConflictRequest request;
    request.source = "/src/a.txt";
    request.destination = "/dst/a.txt";
    // An empty given stands for a question closed without an answer. The worker still has to
    // receive a definite value then, which is cancel with the second field false.
    struct Case {
        const char* name;
        std::optional<ConflictAnswer> given;
        ConflictAnswer expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"overwrite all", ConflictAnswer{ConflictResolution::overwrite, true},
              ConflictAnswer{ConflictResolution::overwrite, true}},
             {"rename", ConflictAnswer{ConflictResolution::rename, false},
              ConflictAnswer{ConflictResolution::rename, false}},
             {"closed without an answer", std::nullopt, ConflictAnswer{ConflictResolution::cancel, false}},
         }) {
        // Written by the worker and read by the presenter on the main thread, hence atomic. The
        // plain variables beside it are written by the presenter, which the main thread runs while
        // this test pumps.
        std::atomic<bool> returned{false};
        bool onMainThread = false;
        bool workerWaited = false;
        ConflictRequest shown;
        setConflictPresenter([&](const ConflictRequest& asked) {
            onMainThread = Dispatch::isMainThread();
            // If the worker went on without waiting, returned could already be true when the
            // presenter runs. Reading it inside the presenter shows that the call had not come
            // back while the question was on screen.
            workerWaited = !returned;
            shown = asked;
            return c.given;
        });
        ConflictAnswer answer = askFromWorker<ConflictAnswer>([&] {
            ConflictAnswer result = askConflictOnMain(request);
            returned = true;
            return result;
        });
        EXPECT_EQ(answer, c.expected) << c.name;
        EXPECT_TRUE(onMainThread) << c.name;
        EXPECT_TRUE(workerWaited) << c.name;
        EXPECT_EQ(shown, request) << c.name;
    }

    // The same round trip for errors: retry and skipAll come back unchanged, while an empty answer
    // becomes cancel.
    for (const auto& [given, expected] : std::initializer_list<std::pair<std::optional<ErrorAnswer>, ErrorAnswer>>{
             {ErrorAnswer::retry, ErrorAnswer::retry},
             {ErrorAnswer::skipAll, ErrorAnswer::skipAll},
             {std::nullopt, ErrorAnswer::cancel},
         }) {
        std::string message;
        fs::path item;
        // The init capture makes a real variable out of the structured binding, because C++17 does
        // not let a lambda capture a structured binding itself.
        setErrorPresenter([&, given = given](const std::exception_ptr& error, const fs::path& failing) {
            message = errorDescription(error);
            item = failing;
            return given;
        });
        // The exception_ptr keeps the exception object alive while it travels from this thread to
        // the worker and back to the presenter, where its description is read.
        const auto error = std::make_exception_ptr(DuvaneError::permissionDenied("/src/locked"));
        ErrorAnswer answer = askFromWorker<ErrorAnswer>([&] { return askErrorOnMain(error, "/src/locked"); });
        // In the failure text -1 stands for the empty answer, since there is no enumerator to
        // print then.
        EXPECT_EQ(answer, expected) << "given " << (given ? static_cast<int>(*given) : -1);
        EXPECT_EQ(message, DuvaneError::permissionDenied("/src/locked").description());
        EXPECT_EQ(item, fs::path("/src/locked"));
    }
}

TEST_F(TransferPromptsTest, WithoutAPresenterOrWhenItFailsTheAnswerIsCancel) {
    const auto error = std::make_exception_ptr(DuvaneError::general("Broken"));
    // This half depends on no presenter having been set yet, so it must stay ahead of the setters
    // below. The question still has to come back, or the worker would wait until the pump gives
    // up.
    EXPECT_EQ(askFromWorker<ConflictAnswer>([] { return askConflictOnMain({}); }),
              (ConflictAnswer{ConflictResolution::cancel, false}));
    EXPECT_EQ(askFromWorker<ErrorAnswer>([&] { return askErrorOnMain(error, "/x"); }), ErrorAnswer::cancel);

    // A throwing presenter must not break the pump on the main thread nor leave the worker without
    // an answer. Had the exception travelled to the worker, get in askFromWorker would rethrow it
    // here instead of returning cancel.
    setConflictPresenter(
        [](const ConflictRequest&) -> std::optional<ConflictAnswer> { throw std::runtime_error("no screen"); });
    setErrorPresenter([](const std::exception_ptr&, const fs::path&) -> std::optional<ErrorAnswer> {
        throw std::runtime_error("no screen");
    });
    EXPECT_EQ(askFromWorker<ConflictAnswer>([] { return askConflictOnMain({}); }),
              (ConflictAnswer{ConflictResolution::cancel, false}));
    EXPECT_EQ(askFromWorker<ErrorAnswer>([&] { return askErrorOnMain(error, "/x"); }), ErrorAnswer::cancel);
}

TEST_F(TransferPromptsTest, JobsWaitingSideBySideEachGetTheirOwnAnswer) {
    // The answer depends on the source alone, so an answer handed to the wrong worker shows up as
    // a wrong value at that worker's position.
    setConflictPresenter([](const ConflictRequest& request) -> std::optional<ConflictAnswer> {
        return ConflictAnswer{request.source == "/one" ? ConflictResolution::skip : ConflictResolution::rename, false};
    });
    std::vector<std::future<ConflictAnswer>> answers;
    for (const char* source : {"/one", "/two", "/one", "/two"}) {
        ConflictRequest request;
        request.source = source;
        // The request is captured by value because the loop variable is gone before the worker is
        // sure to have read it.
        answers.push_back(std::async(std::launch::async, [request] { return askConflictOnMain(request); }));
    }
    // One pump serves the four questions together. Waiting for the futures one after another with
    // get would block the main thread, which is the thread that has to answer them.
    ASSERT_TRUE(Dispatch::main().runUntil([&] {
        return std::all_of(answers.begin(), answers.end(), [](auto& answer) {
            return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }));
    std::vector<ConflictResolution> resolutions;
    // The futures are read in the order the workers were started, not the order they were
    // answered, so the expected list is skip, rename, skip, rename however the threads interleave.
    for (auto& answer : answers) resolutions.push_back(answer.get().resolution);
    EXPECT_EQ(resolutions, (std::vector<ConflictResolution>{ConflictResolution::skip, ConflictResolution::rename,
                                                            ConflictResolution::skip, ConflictResolution::rename}));
}

TEST_F(TransferPromptsTest, AQueuedCopyGoesOnWithTheAnswerToItsConflict) {
    struct Case {
        const char* name;
        ConflictResolution resolution;
        QueueJob::State state;
        const char* destination;
        std::int64_t skipped;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"overwrite", ConflictResolution::overwrite, QueueJob::State::finished, "new", 0},
             {"skip", ConflictResolution::skip, QueueJob::State::finished, "old", 1},
             {"cancel", ConflictResolution::cancel, QueueJob::State::cancelled, "old", 0},
         }) {
        // The tree is built anew for each case, because the overwrite case replaces dst/a.txt and
        // the next case needs the old content to conflict with.
        TempTree tree({{"src/a.txt", "new"}, {"dst/a.txt", "old"}});
        SafeCopyStore store(tree.path("SafeCopy"));
        std::vector<ConflictRequest> asked;
        setConflictPresenter([&](const ConflictRequest& request) -> std::optional<ConflictAnswer> {
            asked.push_back(request);
            return ConflictAnswer{c.resolution, false};
        });
        // The work captures the store, the tree and the presenter's data by reference. They stay
        // valid because the loop body waits for the job to end before it leaves the scope.
        auto job = test::makeQueueJob(
            "Copy", nullptr, FileActionSound::copy, [&](QueueJob& job, const JobContext::ProgressHandler& report) {
                FileTransferJob::Options options;
                options.store = &store;
                options.queueJobID = job.id();
                // The transfer gets the queue job's own control, which ties a cancel or pause of
                // the queue job to the copy running inside it.
                FileTransferJob transfer(FileTransferJob::Kind::copy, {tree.path("src/a.txt")}, tree.path("dst"),
                                         job.control(), options);
                JobContext transferContext(transfer.control());
                // The blocking question functions are plugged in directly as handlers, so a
                // conflict found on the worker halts the copy there until the pump below has run
                // the presenter.
                transferContext.conflictHandler = askConflictOnMain;
                transferContext.errorHandler = askErrorOnMain;
                transferContext.progressHandler = report;
                return transfer.run(transferContext);
            });
        auto queue = TransferQueue::make();
        queue->enqueue(job);
        // The pump both runs the presenter and handles the end of the job. It is an ASSERT because
        // the checks below dereference the result, which a job that is still running need not
        // have.
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return !job->isActive(); })) << c.name;

        EXPECT_EQ(job->state(), c.state) << c.name;
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].source, tree.path("src/a.txt")) << c.name;
        EXPECT_EQ(asked[0].destination, tree.path("dst/a.txt")) << c.name;
        EXPECT_EQ(tree.read("dst/a.txt"), c.destination) << c.name;
        EXPECT_EQ(job->result()->skipped, c.skipped) << c.name;
        // The streamed text is evaluated only when the check fails, that is when failures has at
        // least one element, so calling front on it is valid.
        EXPECT_TRUE(job->result()->failures.empty()) << c.name << ": " << job->result()->failures.front().message;
    }
}

// The user may cancel a job while its question still waits for the main thread (the queue pane's
// cancel button was clicked first, or the program is quitting): the question is then never shown.
TEST_F(TransferPromptsTest, AJobCancelledWhileItsQuestionWaitsIsNotAsked) {
    for (const bool conflict : {true, false}) {
        const char* name = conflict ? "conflict" : "error";
        int shown = 0;
        setConflictPresenter([&](const ConflictRequest&) -> std::optional<ConflictAnswer> {
            ++shown;
            return ConflictAnswer{ConflictResolution::overwrite, false};
        });
        setErrorPresenter([&](const std::exception_ptr&, const fs::path&) -> std::optional<ErrorAnswer> {
            ++shown;
            return ErrorAnswer::retry;
        });
        std::atomic<bool> asking{false};
        // The worker writes this plain string and the test reads it only after the job has stopped
        // being active, so the two accesses do not overlap.
        std::string answer;
        auto job = test::makeQueueJob(
            "Copy", nullptr, FileActionSound::copy, [&](QueueJob&, const JobContext::ProgressHandler&) {
                asking = true;
                if (conflict)
                    answer = askConflictOnMain({}).resolution == ConflictResolution::cancel ? "cancel" : "other";
                else
                    answer = askErrorOnMain(std::make_exception_ptr(DuvaneError::general("Broken")), "/x") ==
                                     ErrorAnswer::cancel
                                 ? "cancel"
                                 : "other";
                // The work reports the cancel in its result by itself, as a real transfer would
                // after a cancel answer.
                TransferResult result;
                result.cancelled = true;
                return result;
            });
        auto queue = TransferQueue::make();
        queue->enqueue(job);
        // The main thread takes nothing from its queue until the question waits there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Sleeping instead of pumping is the point: this is the main thread, so the question stays
        // queued. The loop goes on until the work has begun asking and the main queue holds
        // something, or ten seconds have passed.
        while ((!asking || Dispatch::main().pendingCount() == 0) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(asking) << name;
        // The cancel comes before the first pump. When the pump below reaches the question, the
        // job is already cancelled, so shown must stay 0 although both presenters would have
        // answered something other than cancel.
        queue->cancel(job);
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return !job->isActive(); })) << name;
        EXPECT_EQ(shown, 0) << name;
        EXPECT_EQ(answer, "cancel") << name;
        EXPECT_EQ(job->state(), QueueJob::State::cancelled) << name;
    }
}
