// The conflict prompt: what it shows, how its buttons and keys answer, and how a real copy job
// through the queue goes on with the answer.
#include <fcntl.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "TransferUiTesting.h"
#include "engine/ui/ConflictDialog.h"
#include "engine/ui/ConflictDialogTestAccess.h"
#include "settings/Formatters.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

using R = ConflictResolution;

class ConflictDialogTest : public TransferUiTest {};

// Looks the label up inside the named view, because both views have a label called "path" and a
// search of the whole dialog could return the wrong one. A missing view or label gives a null
// string, so the test fails on a comparison instead of crashing.
QString labelText(QWidget& dialog, const char* view, const char* label) {
    auto* item = dialog.findChild<QWidget*>(QString::fromLatin1(view));
    if (item == nullptr) return {};
    auto* text = item->findChild<QLabel*>(QString::fromLatin1(label));
    return text == nullptr ? QString() : text->text();
}

// What the user saw in one conflict prompt.
struct Shown {
    QString source;
    QString destination;
    QString sourceDetail;
    QString statusLine;
    bool overwriteEnabled = false;
    bool overwriteOlderEnabled = false;
    bool applicationModal = false;
};

// Copies the values out while the prompt is still open, since the tests compare them after it has
// been answered.
Shown shownIn(ConflictDialog& dialog) {
    Shown shown;
    shown.source = labelText(dialog, "source", "path");
    shown.destination = labelText(dialog, "destination", "path");
    shown.sourceDetail = labelText(dialog, "source", "detail");
    shown.statusLine = ConflictDialogTestAccess::statusLine(dialog)->text();
    shown.overwriteEnabled = dialog.button(R::overwrite)->isEnabled();
    shown.overwriteOlderEnabled = dialog.button(R::overwriteOlder)->isEnabled();
    shown.applicationModal = dialog.windowModality() == Qt::ApplicationModal;
    return shown;
}

// Sets access and modification time alike, and on a link itself rather than its target. ASSERT_EQ
// returns from the function it stands in, so this one must return void, and a failure here is
// recorded without ending the calling test.
void setModificationTime(const fs::path& path, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

// Every way of answering the prompt, each on a prompt of its own run as the program runs it.
TEST_F(ConflictDialogTest, ButtonsAndKeysAnswer) {
    ConflictRequest files;
    files.source = "/src/a.txt";
    files.destination = "/dst/a.txt";
    ConflictRequest folder = files;
    // This flag alone separates the two requests, and it is enough to turn Return from overwrite
    // into skip.
    folder.destinationIsDirectory = true;
    struct Case {
        const char* name;
        ConflictRequest request;
        bool check;
        std::function<void(ConflictDialog&)> act;
        ConflictAnswer answer;
    };
    // The inner lambdas capture by value because the outer parameter is gone by the time a case's
    // act runs.
    const auto click = [](R resolution) { return [resolution](ConflictDialog& d) { d.button(resolution)->click(); }; };
    const auto key = [](Qt::Key k) { return [k](ConflictDialog& d) { pressKey(d, k); }; };
    // The second part of an answer is "apply to all". It follows the check box, even for Escape,
    // except for Overwrite Older, which reports true with the box left unchecked.
    const std::vector<Case> table{
        {"Return overwrites two files", files, false, key(Qt::Key_Return), {R::overwrite, false}},
        {"Return with the box checked", files, true, key(Qt::Key_Return), {R::overwrite, true}},
        {"Return skips when a folder is involved", folder, false, key(Qt::Key_Return), {R::skip, false}},
        {"Escape cancels", files, false, key(Qt::Key_Escape), {R::cancel, false}},
        {"Escape with the box checked", files, true, key(Qt::Key_Escape), {R::cancel, true}},
        {"Overwrite Older applies to all", files, false, click(R::overwriteOlder), {R::overwriteOlder, true}},
        {"Rename", files, false, click(R::rename), {R::rename, false}},
        {"Skip with the box checked", files, true, click(R::skip), {R::skip, true}},
        {"Cancel", files, false, click(R::cancel), {R::cancel, false}},
    };
    for (const Case& c : table) {
        bool modal = false;
        // Has to exist before run() is called: run() returns the answer, so the prompt must be
        // answered from this callback while run() is still waiting.
        ModalAnswerer answerer([&](QWidget& widget) {
            auto* dialog = qobject_cast<ConflictDialog*>(&widget);
            ASSERT_NE(dialog, nullptr) << c.name;
            modal = dialog->windowModality() == Qt::ApplicationModal;
            // The click lands near the left edge at half height, on the check box's indicator. A
            // check box reacts to its indicator and label, not to its whole width, so a click in
            // the middle of a stretched one could miss.
            if (c.check)
                QTest::mouseClick(ConflictDialogTestAccess::allBox(*dialog), Qt::LeftButton, {},
                                  QPoint(4, ConflictDialogTestAccess::allBox(*dialog)->height() / 2));
            c.act(*dialog);
        });
        EXPECT_EQ(ConflictDialog::run(c.request), c.answer) << c.name;
        // Exactly one prompt per run; a second one would mean that the first answer was not taken.
        EXPECT_EQ(answerer.answered(), 1) << c.name;
        EXPECT_TRUE(modal) << c.name;
    }
}

// A copy into a folder that holds every name already: the prompt shows both items, and "Overwrite"
// with "Apply to all" answers this job's later conflicts, but not another job's.
TEST_F(ConflictDialogTest, OverwriteForAllAnswersTheRestOfThatJobOnly) {
    TempTree tree({{"src/a.txt", "new a"},
                   {"src/b.txt", "new b"},
                   {"src/c.txt", "new c"},
                   {"dst/a.txt", "old"},
                   {"dst/b.txt", "old"},
                   {"dst/c.txt", "old"},
                   {"other/a.txt", "old"}});
    // Puts the existing files well into the past so that the sources, written just now, are
    // clearly newer. The status line checked below depends on that order.
    for (const char* old : {"dst/a.txt", "dst/b.txt", "dst/c.txt", "other/a.txt"})
        setModificationTime(tree.path(old), 1'600'000'000);
    // Both jobs get this store by pointer, so it must outlive their runs.
    SafeCopyStore store(tree.path("SafeCopy"));

    std::vector<Shown> shown;
    std::vector<R> answers{R::overwrite, R::skip};
    ModalAnswerer answerer([&](QWidget& widget) {
        auto* dialog = qobject_cast<ConflictDialog*>(&widget);
        ASSERT_NE(dialog, nullptr);
        shown.push_back(shownIn(*dialog));
        // The first prompt gets overwrite, later ones skip. The index is capped at the last
        // answer: a third prompt would use min(2, 1) = 1. An unexpected prompt is therefore still
        // answered, and shows up as a wrong count instead of reading past the end or leaving the
        // job waiting.
        const R answer = answers[std::min(shown.size() - 1, answers.size() - 1)];
        // The box is checked for the overwrite answer alone, so the later skip covers just its own
        // item.
        if (answer == R::overwrite)
            QTest::mouseClick(ConflictDialogTestAccess::allBox(*dialog), Qt::LeftButton, {}, QPoint(4, 6));
        QTest::mouseClick(dialog->button(answer), Qt::LeftButton);
    });

    auto first =
        makeCopyJob({tree.path("src/a.txt"), tree.path("src/b.txt"), tree.path("src/c.txt")}, tree.path("dst"), &store);
    TransferQueue::shared().enqueue(first);
    // The prompt needs this thread's event loop, so the wait has to keep handling events; simply
    // blocking here would leave the job waiting for an answer.
    ASSERT_TRUE(pumpUntil([&] { return !first->isActive(); }, 20));
    EXPECT_EQ(first->state(), QueueJob::State::finished);
    // An ASSERT, because shown[0] is read below.
    ASSERT_EQ(shown.size(), 1u) << "the rest of the job was answered by the first prompt";
    EXPECT_EQ(tree.read("dst/a.txt"), "new a");
    EXPECT_EQ(tree.read("dst/b.txt"), "new b");
    EXPECT_EQ(tree.read("dst/c.txt"), "new c");

    const Shown& prompt = shown[0];
    EXPECT_EQ(prompt.source.toStdString(), tree.path("src/a.txt").string());
    EXPECT_EQ(prompt.destination.toStdString(), tree.path("dst/a.txt").string());
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test. The 5 is the length of "new a"; the rest of the detail line is left open.
    EXPECT_EQ(prompt.sourceDetail.toStdString().rfind(formatSize(5) + " · ", 0), 0u)
        << prompt.sourceDetail.toStdString();
    EXPECT_EQ(prompt.statusLine.toStdString(),
              "The source is newer.  VavoZorev: an overwrite requires a verified backup.");
    EXPECT_TRUE(prompt.overwriteEnabled);
    EXPECT_TRUE(prompt.applicationModal);

    auto second = makeCopyJob({tree.path("src/a.txt")}, tree.path("other"), &store);
    TransferQueue::shared().enqueue(second);
    ASSERT_TRUE(pumpUntil([&] { return !second->isActive(); }, 20));
    // The first job's "apply to all" must not carry over: the count goes from 1 to 2, and this
    // prompt takes answers[1], skip, which leaves the old file in place.
    EXPECT_EQ(shown.size(), 2u) << "another job asks again";
    EXPECT_EQ(tree.read("other/a.txt"), "old");
    EXPECT_EQ(second->result()->skipped, 1);
}

// Escape with "Apply to all" checked cancels the job: nothing more is asked or copied.
TEST_F(ConflictDialogTest, EscapeWithTheBoxCheckedCancelsTheJob) {
    TempTree tree({{"src/a.txt", "new"}, {"src/b.txt", "new"}, {"dst/a.txt", "old"}, {"dst/b.txt", "old"}});
    SafeCopyStore store(tree.path("SafeCopy"));
    ModalAnswerer answerer([&](QWidget& widget) {
        auto* dialog = qobject_cast<ConflictDialog*>(&widget);
        ASSERT_NE(dialog, nullptr);
        // The box is set directly because this test is about the key; the checked state must not
        // turn Escape into anything but a cancel.
        ConflictDialogTestAccess::allBox(*dialog)->setChecked(true);
        pressKey(*dialog, Qt::Key_Escape);
    });
    auto job = makeCopyJob({tree.path("src/a.txt"), tree.path("src/b.txt")}, tree.path("dst"), &store);
    TransferQueue::shared().enqueue(job);
    ASSERT_TRUE(pumpUntil([&] { return !job->isActive(); }, 20));
    EXPECT_EQ(job->state(), QueueJob::State::cancelled);
    // The second file conflicts as well, so one prompt shows that the job stopped at the first
    // instead of asking again.
    EXPECT_EQ(answerer.answered(), 1);
    EXPECT_EQ(tree.read("dst/a.txt"), "old");
    EXPECT_EQ(tree.read("dst/b.txt"), "old");
}

// A folder on either side: both overwrite buttons are disabled and Return skips the item.
TEST_F(ConflictDialogTest, AFolderOnEitherSideIsSkippedByReturn) {
    struct Case {
        const char* name;
        std::initializer_list<TempTree::Entry> entries;
        const char* source;
        const char* kept;  // the destination entry, unchanged
    };
    for (const Case& c : std::initializer_list<Case>{
             {"folder onto a file", {{"src/docs/a.txt", "new"}, {"dst/docs", "old file"}}, "src/docs", "dst/docs"},
             {"file onto a folder",
              {{"src/docs", "new file"}, {"dst/docs/a.txt", "old"}},
              "src/docs",
              "dst/docs/a.txt"},
         }) {
        // Each case gets a new tree, since the two use the same names with file and folder
        // swapped.
        TempTree tree(c.entries);
        SafeCopyStore store(tree.path("SafeCopy"));
        std::vector<Shown> shown;
        ModalAnswerer answerer([&](QWidget& widget) {
            auto* dialog = qobject_cast<ConflictDialog*>(&widget);
            ASSERT_NE(dialog, nullptr) << c.name;
            shown.push_back(shownIn(*dialog));
            pressKey(*dialog, Qt::Key_Return);
        });
        auto job = makeCopyJob({tree.path(c.source)}, tree.path("dst"), &store);
        TransferQueue::shared().enqueue(job);
        ASSERT_TRUE(pumpUntil([&] { return !job->isActive(); }, 20)) << c.name;
        // Ends the test before shown[0] is read if no prompt came up.
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_FALSE(shown[0].overwriteEnabled) << c.name;
        EXPECT_FALSE(shown[0].overwriteOlderEnabled) << c.name;
        // A skipped conflict is not a failure, so the job counts as finished. In the first case
        // the skipped source is a folder with a file in it, and it still counts as one item.
        EXPECT_EQ(job->state(), QueueJob::State::finished) << c.name;
        EXPECT_EQ(job->result()->skipped, 1) << c.name;
        // The expected content follows from the name: "dst/docs/a.txt" must still hold "old", and
        // "dst/docs" must still be the file holding "old file".
        EXPECT_EQ(tree.read(c.kept), std::string(c.kept).ends_with("a.txt") ? "old" : "old file") << c.name;
    }
}
