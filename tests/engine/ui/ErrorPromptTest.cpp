// The error prompt: how its buttons and keys answer, and a real copy job that meets an unreadable
// file: Retry after the permission is fixed copies it, Skip All skips the rest without asking.
#include <sys/stat.h>

#include <QPushButton>

#include "../TransferTestSupport.h"
#include "TransferUiTesting.h"
#include "core/DuvaneError.h"
#include "engine/ui/ErrorPrompt.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

class ErrorPromptTest : public TransferUiTest {};

}  // namespace

TEST_F(ErrorPromptTest, ButtonsAndKeysAnswer) {
    // The name contains "<b>" on purpose: the title and the description are both expected to keep
    // it as literal characters.
    const auto error = std::make_exception_ptr(DuvaneError::permissionDenied("/data/<b>locked"));
    struct Case {
        const char* name;
        std::function<void(ErrorPrompt&)> act;
        ErrorAnswer answer;
    };
    // The index is a position in answerButtons(), where 0 is Skip, 1 Skip All, 2 Retry and 3
    // Cancel. It is captured by value because the returned function runs after this call has
    // ended.
    const auto click = [](int index) {
        return [index](ErrorPrompt& p) {
            QTest::mouseClick(p.answerButtons()[static_cast<std::size_t>(index)], Qt::LeftButton);
        };
    };
    // The two keys have to agree with buttons: Return gives what Skip gives, and Escape what
    // Cancel gives.
    for (const Case& c : std::initializer_list<Case>{
             {"Return", [](ErrorPrompt& p) { pressKey(p, Qt::Key_Return); }, ErrorAnswer::skip},
             {"Escape", [](ErrorPrompt& p) { pressKey(p, Qt::Key_Escape); }, ErrorAnswer::cancel},
             {"Skip", click(0), ErrorAnswer::skip},
             {"Skip All", click(1), ErrorAnswer::skipAll},
             {"Retry", click(2), ErrorAnswer::retry},
             {"Cancel", click(3), ErrorAnswer::cancel},
         }) {
        QString text;
        QString informative;
        std::vector<QString> order;
        bool modal = false;
        // Everything compared below is copied out here, while the prompt is open, and the case's
        // action comes last because it answers the prompt.
        ModalAnswerer answerer([&](QWidget& widget) {
            auto* prompt = qobject_cast<ErrorPrompt*>(&widget);
            ASSERT_NE(prompt, nullptr) << c.name;
            text = prompt->text();
            informative = prompt->informativeText();
            modal = prompt->windowModality() == Qt::ApplicationModal;
            // Sorting by x gives the order the user sees, whatever order answerButtons() has. The
            // sort works on a copy of the pointers, so the prompt's own list stays as it is for
            // the click that follows.
            std::vector<QPushButton*> buttons(prompt->answerButtons().begin(), prompt->answerButtons().end());
            std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
            for (QPushButton* button : buttons) order.push_back(button->text());
            c.act(*prompt);
        });
        EXPECT_EQ(ErrorPrompt::run(error, "/data/<b>locked"), c.answer) << c.name;
        // The title names just the last part of the path; the description below is the error's
        // own.
        EXPECT_EQ(text.toStdString(), "Problem with “<b>locked”") << c.name;
        EXPECT_EQ(informative.toStdString(), DuvaneError::permissionDenied("/data/<b>locked").description()) << c.name;
        EXPECT_EQ(order, (std::vector<QString>{"Skip", "Skip All", "Retry", "Cancel"})) << c.name << ": left to right";
        EXPECT_TRUE(modal) << c.name;
    }
}

// An item of a kind the operation does not handle stays so: its question offers Skip, Skip All and
// Cancel, and closing it still cancels rather than retries.
TEST_F(ErrorPromptTest, AnItemThatTryingAgainCannotChangeIsOfferedNoRetry) {
    const auto error = std::make_exception_ptr(DuvaneError::unsupported("Unsupported file type: sftp://host/d/queue"));
    struct Case {
        const char* name;
        Qt::Key key;
        ErrorAnswer answer;
    };
    for (const Case& c :
         {Case{"Return", Qt::Key_Return, ErrorAnswer::skip}, Case{"Escape", Qt::Key_Escape, ErrorAnswer::cancel}}) {
        std::vector<QString> order;
        ModalAnswerer answerer([&](QWidget& widget) {
            auto* prompt = qobject_cast<ErrorPrompt*>(&widget);
            ASSERT_NE(prompt, nullptr) << c.name;
            // Searches all child buttons instead of using answerButtons(), so any button on show
            // counts. Hidden ones are dropped next, which means a Retry that exists but is not
            // visible passes as not offered.
            const QList<QPushButton*> children = prompt->findChildren<QPushButton*>();
            std::vector<QPushButton*> buttons(children.begin(), children.end());
            std::erase_if(buttons, [](QPushButton* button) { return !button->isVisible(); });
            std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
            for (QPushButton* button : buttons) order.push_back(button->text());
            pressKey(*prompt, c.key);
        });
        // The keys answer as they do with Retry present: Return skips and Escape cancels.
        EXPECT_EQ(ErrorPrompt::run(error, "/d"), c.answer) << c.name;
        EXPECT_EQ(order, (std::vector<QString>{"Skip", "Skip All", "Cancel"})) << c.name << ": left to right";
    }
}

// The job reaches the files as an unprivileged user; the prompt runs on the main thread meanwhile,
// where the test fixes the permission before it answers Retry.
TEST_F(ErrorPromptTest, RetryAfterFixingThePermissionCopiesTheFile) {
    // Root can read a file whatever its mode, so the error appears only if the job runs as another
    // user, and switching users takes root.
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to act as another user");
    openLockFileToEveryone();
    TempTree tree({{"src/locked.txt", "secret"}, {"dst/", ""}, {"open/", ""}});
    // Mode 0600 shuts out everyone but the owner, which produces the error. The two folders are
    // opened to all so that nothing else fails: the job has to write into dst and into the store
    // below open/.
    ASSERT_EQ(::chmod(tree.path("src/locked.txt").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(tree.path("dst").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tree.path("open").c_str(), 0777), 0);
    SafeCopyStore store(tree.path("open/SafeCopy"));
    prepareThreadsForUnprivilegedJob();

    QString message;
    ModalAnswerer answerer([&](QWidget& widget) {
        auto* prompt = qobject_cast<ErrorPrompt*>(&widget);
        ASSERT_NE(prompt, nullptr);
        message = prompt->text() + " / " + prompt->informativeText();
        // The mode must change before the click, because the click lets the job try again. 0644
        // lets other users read the file. If chmod fails, the ASSERT leaves this callback without
        // answering Retry.
        ASSERT_EQ(::chmod(tree.path("src/locked.txt").c_str(), 0644), 0);
        QTest::mouseClick(prompt->answerButtons()[2], Qt::LeftButton);  // Retry
    });
    auto job = makeCopyJob({tree.path("src/locked.txt")}, tree.path("dst"), &store, true);
    TransferQueue::shared().enqueue(job);
    ASSERT_TRUE(pumpUntil([&] { return !job->isActive(); }, 20));
    // One prompt shows that the second attempt succeeded; a failed retry would have asked again.
    EXPECT_EQ(answerer.answered(), 1);
    // Title and description were joined with " / " so that a single comparison covers both. The
    // title has the bare file name, the description the full path.
    EXPECT_EQ(message.toStdString(),
              "Problem with “locked.txt” / " +
                  DuvaneError::permissionDenied(tree.path("src/locked.txt").string()).description());
    EXPECT_EQ(job->state(), QueueJob::State::finished);
    EXPECT_EQ(tree.read("dst/locked.txt"), "secret");
}

TEST_F(ErrorPromptTest, SkipAllSkipsTheRestWithoutAsking) {
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to act as another user");
    openLockFileToEveryone();
    TempTree tree({{"src/a.txt", "a"}, {"src/b.txt", "b"}, {"src/c.txt", "c"}, {"dst/", ""}, {"open/", ""}});
    // a.txt and b.txt are closed to the job's user while c.txt stays readable. The first error
    // brings up the prompt, the second must be skipped silently, and the readable file at the end
    // shows that the job carries on after both.
    ASSERT_EQ(::chmod(tree.path("src/a.txt").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(tree.path("src/b.txt").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(tree.path("dst").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tree.path("open").c_str(), 0777), 0);
    SafeCopyStore store(tree.path("open/SafeCopy"));
    prepareThreadsForUnprivilegedJob();

    ModalAnswerer answerer([&](QWidget& widget) {
        auto* prompt = qobject_cast<ErrorPrompt*>(&widget);
        ASSERT_NE(prompt, nullptr);
        QTest::mouseClick(prompt->answerButtons()[1], Qt::LeftButton);  // Skip All
    });
    auto job = makeCopyJob({tree.path("src/a.txt"), tree.path("src/b.txt"), tree.path("src/c.txt")}, tree.path("dst"),
                           &store, true);
    TransferQueue::shared().enqueue(job);
    ASSERT_TRUE(pumpUntil([&] { return !job->isActive(); }, 20));
    EXPECT_EQ(answerer.answered(), 1) << "Skip All asks no more";
    // Items skipped because of an error are kept as failures, so the job ends as failed even
    // though c.txt was copied. A conflict answered with skip, by contrast, leaves a job finished.
    EXPECT_EQ(job->state(), QueueJob::State::failed);
    // Checked with ASSERT because the next lines index the list. The failures are expected in the
    // order in which the sources were given.
    ASSERT_EQ(job->result()->failures.size(), 2u);
    EXPECT_EQ(job->result()->failures[0].path, tree.path("src/a.txt").string());
    EXPECT_EQ(job->result()->failures[1].path, tree.path("src/b.txt").string());
    EXPECT_EQ(tree.read("dst/c.txt"), "c");
    // A skipped file must leave nothing under its final name in the destination, not even an empty
    // file.
    EXPECT_FALSE(tree.exists("dst/a.txt"));
    EXPECT_FALSE(tree.exists("dst/b.txt"));
}
