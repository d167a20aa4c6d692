// What the progress window shows of a job's progress: bars with their caps, the value and percent
// texts, the left and remaining labels, and the paused look.
#include <gtest/gtest.h>

#include <functional>

#include "engine/ProgressWindowState.h"
#include "settings/Formatters.h"

using namespace skerro;

namespace {

using Phase = TransferProgress::Phase;
using Bar = ProgressWindowState::Bar;

// Expected texts such as "12.5 MB/s" depend on the formatting locale, which outlives a single
// test. Each test here therefore runs under a fixed one, and TearDown passes an empty value so the
// choice does not carry over.
class ProgressWindowStateTest : public ::testing::Test {
protected:
    void SetUp() override { setFormattingLocale("en_US", "UTC"); }
    void TearDown() override { setFormattingLocale({}); }
};

// Starts in the running phase and then applies `change`, so a case names just the fields that
// matter to it. The phase is set first, which lets a case override it, as the finished and
// preparing ones do.
TransferProgress progressWith(const std::function<void(TransferProgress&)>& change) {
    TransferProgress progress;
    progress.phase = Phase::running;
    change(progress);
    return progress;
}

}  // namespace

TEST_F(ProgressWindowStateTest, BarsStopAtNinetyNinePercentUntilTheJobHasFinished) {
    struct Case {
        const char* name;
        TransferProgress progress;
        Bar filesBar;
        const char* filesPercent;
        const char* filesValue;
    };
    // Each Bar pairs a flag with a fraction. Where there is no final total the flag is false and
    // the percent text is empty. 10 of 10 would be 1.0, but in the running phase it is held at
    // 0.99 and "99 %"; the same counts reach 1.0 in the finished phase.
    const std::vector<Case> table{
        {"nothing done yet", progressWith([](TransferProgress& p) { p.totalFiles = 10; }), {true, 0}, "0 %", "0 of 10"},
        {"all done while still running",
         progressWith([](TransferProgress& p) {
             p.doneFiles = 10;
             p.totalFiles = 10;
         }),
         {true, 0.99},
         "99 %",
         "10 of 10"},
        {"finished",
         progressWith([](TransferProgress& p) {
             p.phase = Phase::finished;
             p.doneFiles = 10;
             p.totalFiles = 10;
         }),
         {true, 1.0},
         "100 %",
         "10 of 10"},
        {"still counting",
         progressWith([](TransferProgress& p) {
             p.doneFiles = 3;
             p.totalFiles = 12;
             // An unfinished count makes 12 a lower bound, so 3/12 would mislead: the bar gets no
             // fraction and the text says "at least".
             p.countingComplete = false;
         }),
         {false, 0},
         "",
         "3 of at least 12"},
        {"preparing",
         progressWith([](TransferProgress& p) {
             // The phase by itself makes the total provisional here, as countingComplete is left
             // at its default.
             p.phase = Phase::preparing;
             p.totalFiles = 4;
         }),
         {false, 0},
         "",
         "0 of at least 4"},
        {"no total", progressWith([](TransferProgress& p) { p.doneFiles = 7; }), {false, 0}, "", "7 files transferred"},
        {"no total, nothing done", progressWith([](TransferProgress&) {}), {false, 0}, "", ""},
    };
    for (const Case& c : table) {
        const ProgressWindowState state = ProgressWindowState::make("Copy", c.progress, false, 0);
        EXPECT_EQ(state.filesBar, c.filesBar) << c.name;
        EXPECT_EQ(state.filesPercent, c.filesPercent) << c.name;
        EXPECT_EQ(state.filesValue, c.filesValue) << c.name;
    }
}

TEST_F(ProgressWindowStateTest, TheDataBlockShowsBytesWithTheRateOnlyWhenThereIsATotal) {
    // There are files but no byte total: totalBytes keeps its default, and that is what hides the
    // bytes block.
    const ProgressWindowState none =
        ProgressWindowState::make("Copy", progressWith([](TransferProgress& p) { p.totalFiles = 2; }), false, 0);
    EXPECT_FALSE(none.bytesVisible);
    EXPECT_EQ(none.filesValue, "0 of 2") << "the Files block stays";

    // Units are decimal: 2'000'000'000 bytes read as 2 GB, and 2 of 10 GB gives the 0.2 bar and
    // "20 %".
    const TransferProgress counted = progressWith([](TransferProgress& p) {
        p.doneBytes = 2'000'000'000;
        p.totalBytes = 10'000'000'000;
        p.bytesPerSecond = 12'500'000;
        p.doneFiles = 3;
        p.totalFiles = 10;
    });
    // The last argument is the rate in files per second. 2.4 is shown as a whole number, 2, while
    // 0.9 is dropped altogether and not rounded up to 1.
    const ProgressWindowState state = ProgressWindowState::make("Copy", counted, false, 2.4);
    EXPECT_TRUE(state.bytesVisible);
    EXPECT_EQ(state.bytesBar, (Bar{true, 0.2}));
    EXPECT_EQ(state.bytesPercent, "20 %");
    EXPECT_EQ(state.bytesValue, "2 GB of 10 GB  ·  12.5 MB/s");
    EXPECT_EQ(state.filesValue, "3 of 10  ·  2 files/s");
    EXPECT_EQ(ProgressWindowState::make("Copy", counted, false, 0.9).filesValue, "3 of 10")
        << "below one file a second";

    TransferProgress counting = counted;
    counting.countingComplete = false;
    // A negative byte count must not reach the text or the bar: -1 is shown as "0 bytes". The
    // speed stays, since it does not depend on the total.
    counting.doneBytes = -1;
    const ProgressWindowState uncounted = ProgressWindowState::make("Copy", counting, false, 0);
    EXPECT_EQ(uncounted.bytesBar, (Bar{false, 0}));
    EXPECT_EQ(uncounted.bytesPercent, "");
    EXPECT_EQ(uncounted.bytesValue, "0 bytes of at least 10 GB  ·  12.5 MB/s");
    // rfind with position 0 matches at the start or not at all, so this checks the prefix and
    // leaves the rest of the label open.
    EXPECT_EQ(uncounted.leftText.rfind("still counting…", 0), 0u) << uncounted.leftText;
}

TEST_F(ProgressWindowStateTest, PausedShowsPausedAndNoSpeed) {
    // Speed and remaining time are filled in on purpose: a paused job must hide both, even though
    // the last figures are still in its progress.
    const TransferProgress progress = progressWith([](TransferProgress& p) {
        p.phase = Phase::paused;
        p.stage = "Step 1 of 2";
        p.message = "Copying";
        p.doneBytes = 500;
        p.totalBytes = 1000;
        p.bytesPerSecond = 100;
        p.remainingSeconds = 5;
    });
    const ProgressWindowState state = ProgressWindowState::make("Copy", progress, true, 0);
    EXPECT_TRUE(state.paused);
    EXPECT_EQ(state.statusText, "Step 1 of 2  ·  Paused");
    EXPECT_EQ(state.remainingText, "Paused");
    EXPECT_EQ(state.bytesValue, "500 bytes of 1 KB");
    EXPECT_EQ(state.pauseTitle, "Resume");

    // The control paused before the phase says so counts as paused too.
    TransferProgress stillRunning = progress;
    stillRunning.phase = Phase::running;
    EXPECT_EQ(ProgressWindowState::make("Copy", stillRunning, true, 0).remainingText, "Paused");
    // With neither pause signal the same progress shows its message and estimate again, so pausing
    // hides them without clearing them.
    const ProgressWindowState unpaused = ProgressWindowState::make("Copy", stillRunning, false, 0);
    EXPECT_EQ(unpaused.statusText, "Step 1 of 2  ·  Copying");
    EXPECT_EQ(unpaused.remainingText, "About 5 seconds remaining");
    EXPECT_EQ(unpaused.pauseTitle, "Pause");
}

TEST_F(ProgressWindowStateTest, LabelsAroundTheBars) {
    struct Case {
        const char* name;
        TransferProgress progress;
        const char* left;
        const char* status;
    };
    // Files left are the total minus the done ones: 10 - 7 gives 3. With 12 done of 10 the result
    // is held at 0 instead of -2. Skipped and error counts of zero drop out of the label.
    const std::vector<Case> table{
        {"left, skipped and errors", progressWith([](TransferProgress& p) {
             p.doneFiles = 7;
             p.totalFiles = 10;
             p.skippedCount = 2;
             p.errorCount = 4;
         }),
         "3 files left  ·  2 skipped  ·  4 errors", ""},
        {"one left", progressWith([](TransferProgress& p) {
             p.doneFiles = 9;
             p.totalFiles = 10;
         }),
         "1 file left", ""},
        {"more done than counted", progressWith([](TransferProgress& p) {
             p.doneFiles = 12;
             p.totalFiles = 10;
         }),
         "0 files left", ""},
        {"nothing to report keeps the row's height", progressWith([](TransferProgress&) {}), " ", ""},
        {"preparing", progressWith([](TransferProgress& p) {
             // While preparing, the label stays blank although 3 files are known, and the status
             // falls back to "Preparing…" unless the job has a message.
             p.phase = Phase::preparing;
             p.totalFiles = 3;
         }),
         " ", "Preparing…"},
        {"preparing with a message", progressWith([](TransferProgress& p) {
             p.phase = Phase::preparing;
             p.message = "Waiting for another operation";
         }),
         " ", "Waiting for another operation"},
    };
    for (const Case& c : table) {
        const ProgressWindowState state = ProgressWindowState::make("Copy", c.progress, false, 0);
        EXPECT_EQ(state.leftText, c.left) << c.name;
        EXPECT_EQ(state.statusText, c.status) << c.name;
        EXPECT_EQ(state.remainingText, " ") << c.name;
    }

    // Without a current file the job's title takes its place, and missing folders are shown as a
    // dash.
    const ProgressWindowState titled =
        ProgressWindowState::make("Copy", progressWith([](TransferProgress&) {}), false, 0);
    EXPECT_EQ(titled.fileText, "Copy");
    EXPECT_EQ(titled.fromText, "–");
    EXPECT_EQ(titled.toText, "–");
    const ProgressWindowState named = ProgressWindowState::make("Copy", progressWith([](TransferProgress& p) {
                                                                    p.currentFile = "Photos/IMG_1.JPEG";
                                                                    p.sourceDirectory = "/home/u/Photos";
                                                                    p.destinationDirectory = "/media/usb";
                                                                }),
                                                                false, 0);
    EXPECT_EQ(named.fileText, "Photos/IMG_1.JPEG");
    EXPECT_EQ(named.iconExtension, "jpeg");
    EXPECT_EQ(named.fromText, "/home/u/Photos");
    EXPECT_EQ(named.toText, "/media/usb");
}

TEST_F(ProgressWindowStateTest, ExtensionOfTheFileText) {
    // The extension starts after the last dot of the last path component: "a.b/c" has its dot in
    // the folder, and a leading or trailing dot yields nothing. "Ä" checks that lowercasing goes
    // beyond ASCII.
    for (const auto& [text, extension] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Archive.TAR.GZ", "gz"}, {".bashrc", ""}, {"name.", ""}, {"README", ""}, {"a.b/c", ""}, {"x/y.Ä", "ä"}}) {
        EXPECT_EQ(lowercasedPathExtension(text), extension) << text;
    }
}
