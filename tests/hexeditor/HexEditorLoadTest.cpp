// A file larger than the opening's first read: the first page shows at once while a job reads the
// rest, and whatever needs the whole file gets it whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "HexEditorTestSupport.h"
#include "core/OperationControl.h"
#include "engine/Job.h"
#include "hexeditor/HexEditorModel.h"
#include "hexeditor/HexEditorViewState.h"
#include "hexeditor/HexFileAccess.h"
#include "hexeditor/HexFileLoad.h"
#include "platform/Dispatch.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

// Holds every loading job before it reads the rest of its file until release() (at most a minute,
// so a failing test never leaves a job waiting for good).
class HeldLoads {
public:
    // Made before the model is opened in each test, so that the hook is in place when the loading
    // job starts. The hook holds its own copy of the shared future and does not refer back to this
    // object.
    HeldLoads() {
        HexEditorModel::setLoadingHookForTesting(
            [released = released_](const fs::path&) { released.wait_for(std::chrono::minutes(1)); });
    }
    ~HeldLoads() {
        // Comes before the hook is removed, so a test that leaves early through a failed assertion
        // still lets its job go on.
        release();
        HexEditorModel::setLoadingHookForTesting(nullptr);
    }
    void release() {
        // A second set_value would throw std::future_error, and the destructor calls this again
        // after a test has released the jobs itself.
        if (!releasedOnce_) promise_.set_value();
        releasedOnce_ = true;
    }

private:
    // Must stay declared before `released_`, whose initialiser takes its future from it.
    std::promise<void> promise_;
    std::shared_future<void> released_ = promise_.get_future().share();
    bool releasedOnce_ = false;
};

// Bytes in which every page differs from every other and no 16 bytes repeat.
std::string patternedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes on every run. It must not be zero, because the shifts and
    // XORs below would then yield zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 56);
    }
    return bytes;
}

// Runs the main queue while it waits, so that work posted there gets its turn; merely sleeping on
// this thread would hold it up.
bool waitForLoad(const HexEditorModel& model) {
    return Dispatch::main().runUntil([&] { return !model.loading(); }, 60);
}

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    // The directory being listed has a descriptor of its own, which is counted too. That adds the
    // same one to each count, so two counts can be compared.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class HexEditorLoadTest : public ::testing::Test {
protected:
    // The members are initialised in this order, and `file` needs both the tree and the contents.
    // The fixture is built anew for each test, so edits to the file do not carry over.
    TempTree tree;
    // Past the first read and past several of the slices the rest is read in, ending mid-slice.
    const std::string contents = patternedBytes(3 * 0x100000 + 123);
    const std::int64_t size = static_cast<std::int64_t>(contents.size());
    const fs::path file = tree.file("large.bin", contents);

    std::string expectedPage(std::int64_t start) const {
        // substr stops at the end of the contents, so the last page comes out shorter than
        // pageSize, as the model's must.
        return contents.substr(static_cast<std::size_t>(start), HexEditorModel::pageSize);
    }
};

}  // namespace

TEST_F(HexEditorLoadTest, TheFirstPageShowsBeforeTheRestIsRead) {
    // A file that fitted into the first read would leave nothing to load, and the test would show
    // nothing.
    ASSERT_GT(size, HexEditorModel::firstReadSize);
    HeldLoads held;
    auto model = HexEditorModel::open(file);
    ASSERT_TRUE(model->loading());
    EXPECT_EQ(model->byteCount(), size);
    EXPECT_EQ(model->page(), expectedPage(0));
    EXPECT_EQ(model->selection(), (HexRange{0, 1}));

    // Pages past the first read come from the file while it is read.
    const std::int64_t lastPage = (size - 1) / HexEditorModel::pageSize * HexEditorModel::pageSize;
    model->select({size - 1, size});
    EXPECT_EQ(model->pageStart(), lastPage);
    EXPECT_EQ(model->page(), expectedPage(lastPage));
    model->select({0x12345, 0x12346});
    EXPECT_EQ(model->page(), expectedPage(0x12200));

    model->setLocked(false);
    const HexEditorViewState state = HexEditorViewState::of(*model);
    EXPECT_FALSE(state.pagedMode) << "the file is going to be edited in memory";
    EXPECT_TRUE(state.editEnabled && state.saveCopyEnabled);
    EXPECT_FALSE(state.undoEnabled || state.saveEnabled);
    EXPECT_TRUE(model->loading()) << "showing pages waits for nothing";
    EXPECT_EQ(state.statusText, "Loading… 2 %") << "the first read's share of the file";

    std::vector<int> shown;
    // Set while the job is still held, after the 2 % has been seen, so only later steps are
    // collected. Once loading is over there is no percentage, so the final change adds nothing.
    model->onChange = [&] {
        if (const std::optional<int> percent = model->loadingPercent()) shown.push_back(*percent);
    };
    held.release();
    ASSERT_TRUE(waitForLoad(*model));
    // Sorted and without equal neighbours means strictly rising: the window is not told of a
    // change that shows the same number.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) && std::ranges::adjacent_find(shown) == shown.end());
    EXPECT_TRUE(!shown.empty() && shown.front() > 2 && shown.back() < 100)
        << "the line moves on while the rest is read, and is never full before it is";
    EXPECT_EQ(model->loadingPercent(), std::nullopt);
    EXPECT_EQ(HexEditorViewState::of(*model).statusText, "Editing enabled");
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(model->buffer()->data == contents);
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(model->page(), expectedPage(0x12200));
    EXPECT_EQ(model->message(), "");
}

TEST_F(HexEditorLoadTest, SearchesEditsAndSavesNearTheEndGetTheWholeFile) {
    HeldLoads held;
    auto model = HexEditorModel::open(file);
    model->setLocked(false);

    // A search while the rest is read reads the file itself.
    model->searchHex = false;
    // Sixteen bytes near the end, far past the first read, so a search limited to the bytes
    // already in memory would miss them.
    model->searchText = contents.substr(static_cast<std::size_t>(size - 300), 16);
    model->startSearch(false);
    ASSERT_TRUE(waitForSearch(*model));
    EXPECT_EQ(model->message(), "Match found.");
    EXPECT_EQ(model->selection(), (HexRange{size - 300, size - 284}));
    ASSERT_TRUE(model->loading());

    // The bytes are taken only by the edit, which waits for the job to have read them all.
    held.release();
    // One byte is selected but two are typed. The overwrite starts at the selection and runs on
    // over the next byte, so size - 3 and size - 2 change and the length stays.
    model->select({size - 3, size - 2});
    model->editHex = true;
    model->editText = "AA BB";
    model->editBytes(HexEditOperation::overwrite);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->message(), "");
    // An empty range at the very end is a valid place to insert, and the byte is appended.
    model->select({size, size});
    model->editText = "CC";
    model->editBytes(HexEditOperation::insert);
    std::string expected = contents;
    expected.replace(static_cast<std::size_t>(size - 3), 2, "\xAA\xBB");
    expected += "\xCC";
    EXPECT_TRUE(model->buffer()->data == expected);

    model->searchHex = true;
    model->searchText = "AABB";
    // Moves away from the end, so the match has to be found again and is not merely the selection
    // the edits left.
    model->select({0, 1});
    model->startSearch(true);
    ASSERT_TRUE(waitForSearch(*model));
    EXPECT_EQ(model->selection(), (HexRange{size - 3, size - 1})) << "the edited bytes, searched in memory";

    ASSERT_TRUE(model->save()) << model->message();
    const std::string saved = readFile(file);
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected) << "exactly the file with the edits";
    // Saving keeps the history: the first undo removes the appended CC, the second brings back the
    // two overwritten bytes, and the next save writes the original file again.
    model->undoOrRedo(false);
    model->undoOrRedo(false);
    ASSERT_TRUE(model->save()) << model->message();
    EXPECT_TRUE(readFile(file) == contents);
}

// Each case changes the file between the first read and the rest. Joining the two would mix bytes
// of two states, so the model has to give up the load and stay read-only.
TEST_F(HexEditorLoadTest, AFileChangedBeforeTheRestIsReadIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        bool editAtOnce;  // the edit, not the job's end, is the first to take the bytes
    };
    const auto writeAt = [](const fs::path& path, std::int64_t at, std::string_view bytes) {
        // Opened without O_TRUNC or O_APPEND, so the write lands at its offset and leaves the
        // other bytes alone; written at `size`, it makes the file grow.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    for (const Case& c : std::initializer_list<Case>{
             {"bytes past the first read rewritten, the size kept",
              [&](const fs::path& path) {
                  // Past the first read, and the same size and file as before, so neither the
                  // length nor the bytes already held give the change away.
                  writeAt(path, size / 2, "OTHER");
                  touchLater(path);
              },
              false},
             {"the same, edited at once",
              [&](const fs::path& path) {
                  writeAt(path, size - 10, "OTHER");
                  touchLater(path);
              },
              true},
             {"grown", [&](const fs::path& path) { writeAt(path, size, "more"); }, false},
             {"cut short", [&](const fs::path& path) { ASSERT_EQ(::truncate(path.c_str(), size / 2), 0); }, true},
             {"replaced by another file",
              [&](const fs::path& path) {
                  // The same contents under another identity: the path now leads to a different
                  // file, and that alone is enough for a refusal.
                  const fs::path other = tree.file("other.bin", contents);
                  fs::rename(other, path);
              },
              false},
         }) {
        // Puts the original contents back, since the case before has altered, cut or replaced the
        // file.
        tree.file("large.bin", contents);
        HeldLoads held;
        auto model = HexEditorModel::open(file);
        model->setLocked(false);
        // Shown from the first read while the file was still intact; this is the page that must be
        // gone later.
        EXPECT_EQ(model->page(), expectedPage(0)) << c.what;
        c.change(file);
        held.release();
        model->editText = "00";
        if (c.editAtOnce)
            model->editBytes(HexEditOperation::overwrite);  // the first byte, its page still on screen
        else
            ASSERT_TRUE(waitForLoad(*model)) << c.what;
        // Holds even where the change lay far behind this page, as with the grown file: once the
        // file is refused, none of its earlier bytes are shown.
        EXPECT_TRUE(model->page().empty()) << c.what << ": the page read before the change is gone";
        EXPECT_FALSE(model->loading()) << c.what;
        EXPECT_EQ(model->message(), changedExternallyText) << c.what;
        EXPECT_TRUE(model->isPaged()) << c.what << ": read-only, as a paged file";
        EXPECT_FALSE(model->isEditable()) << c.what;
        EXPECT_FALSE(model->buffer()) << c.what << ": no partial bytes are kept";
        // Tries an edit once more at another place, to show that the refusal lasts beyond the
        // first attempt.
        model->select({size - 10, size - 9});
        model->editBytes(HexEditOperation::overwrite);
        EXPECT_FALSE(model->isDirty()) << c.what;
        model->movePage(-1);
        EXPECT_TRUE(model->page().empty()) << c.what << ": no stale page";
    }
}

TEST_F(HexEditorLoadTest, TheLoadingJobsResultTellsWhetherTheRestWasRead) {
    struct Case {
        const char* what;
        // Runs after the first read and the stamp, and before the job, which is the gap in which a
        // file can change or its window close.
        std::function<void(HexFileLoad&)> before;
        bool failed;
        bool cancelled;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"read whole", [](HexFileLoad&) {}, false, false},
             {"grown before the rest is read",
              [&](HexFileLoad&) {
                  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                  ASSERT_GE(fd, 0);
                  ASSERT_EQ(::write(fd, "more", 4), 4);
                  ::close(fd);
              },
              true, false},
             {"abandoned before the rest is read", [](HexFileLoad& load) { load.abandon(); }, false, true},
         }) {
        tree.file("large.bin", contents);
        OpenDescriptor fd = openForReading(file);
        HexBytes head = readUpTo(fd.get(), 0, HexEditorModel::firstReadSize, file);
        // The head is read in a statement of its own because the descriptor is moved into the load
        // here and can no longer be used through `fd`.
        auto load = std::make_shared<HexFileLoad>(std::move(fd), file, HexFileStamp::capture(file), std::move(head));
        c.before(*load);
        JobContext context(load->control());
        // Runs on the test's own thread without a model, so the result is complete when the call
        // returns.
        const TransferResult result = load->makeJob()->run(context);
        EXPECT_EQ(result.cancelled, c.cancelled) << c.what;
        // An assertion, since front() below needs an entry. An abandoned load counts as cancelled
        // and lists no failure.
        ASSERT_EQ(result.failures.size(), c.failed ? 1u : 0u) << c.what;
        if (c.failed) {
            EXPECT_EQ(result.failures.front().message, changedExternallyText) << c.what;
        }
        if (c.failed || c.cancelled) {
            // A load that did not finish throws instead of handing over the part it has read.
            EXPECT_ANY_THROW(load->take()) << c.what;
        } else {
            EXPECT_TRUE(load->take() == contents) << c.what;
        }
    }
}

TEST_F(HexEditorLoadTest, AWindowClosedWhileTheRestIsReadLeavesNothingOpen) {
    const std::size_t before = openDescriptorCount();
    {
        HeldLoads held;
        std::weak_ptr<HexEditorModel> gone;
        {
            auto model = HexEditorModel::open(file);
            ASSERT_TRUE(model->loading());
            gone = model;
        }
        // The job is still held at this point, so an expired pointer shows that it does not keep
        // the model alive.
        EXPECT_TRUE(gone.expired());
        held.release();
    }
    ASSERT_TRUE(Dispatch::waitUntilIdle(60));
    // Runs what the job has left on the main queue before counting, as anything waiting there
    // could still hold the load and its descriptor.
    Dispatch::main().drain();
    EXPECT_EQ(openDescriptorCount(), before) << "the file is closed once the job has stopped";
}
