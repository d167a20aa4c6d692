/*
 * Checks how PropertiesWindowController shows and changes modes, dates and sizes, mostly by
 * opening it on a temporary tree, driving its widgets and reading the result back with lstat. An
 * Apply runs as a job and sizes are counted in the background, so tests wait on isApplying() or
 * isCountingSize() before they look. The fixture records the error prompts and the failure list
 * and fixes locale and time zone, so that texts can be compared. A stub provider stands for a
 * server in the read-only test, and the last test checks the mode arithmetic without a window.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/DuvaneError.h"
#include "core/FileItem.h"
#include "core/FileProvider.h"
#include "engine/FileActions.h"
#include "engine/LocalFileProvider.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "platform/Feedback.h"
#include "settings/Formatters.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "tools/ui/PropertiesWindowController.h"
#include "tools/ui/PropertiesWindowControllerTestAccess.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

// A server's provider: listings only, nothing local.
class RemoteProvider : public FileProvider {
public:
    std::string identifier() const override { return "remote"; }
    std::string title() const override { return "sftp://user@host"; }
    bool isLocal() const override { return false; }
    // Says yes, so the disabled Apply button in the server test cannot be put down to a provider
    // that refuses writes.
    bool isWritable() const override { return true; }
    fs::path rootURL() const override { return "/"; }
    std::vector<FileItem> listItems(const fs::path&, bool, OperationControl*) override { return {}; }
    std::string displayPath(const fs::path& url) const override { return url.string(); }
    void createFolder(const std::string&, const fs::path&) override {}
    void deleteItems(const std::vector<FileItem>&, OperationControl*) override {}
    void rename(const FileItem&, const std::string&) override {}
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>&, OperationControl*,
                                           const ItemHandler&) override {
        return {};
    }
    void upload(const std::vector<fs::path>&, const fs::path&, OperationControl*, const ItemHandler&) override {}
};

// Builds an item by hand, with no file behind it. The mode 0640 is the "640" the server test
// expects in the editor.
FileItem remoteItem(const std::string& name, std::int64_t size, bool folder) {
    FileItem item;
    item.url = "/srv/" + name;
    item.name = name;
    // A folder gets -1 whatever size was passed, which marks its size as unknown.
    item.size = folder ? -1 : size;
    item.isDirectory = folder;
    item.posixPermissions = 0640;
    return item;
}

// The mask keeps the set-ID and sticky bits beside the nine permission bits and drops the file
// type: 0100644 becomes 0644. lstat does not follow links, so a link reports its own mode. If the
// call fails, the test is marked as failed and the zeroed struct gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

time_t modifiedSecondsOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    // Whole seconds are enough, as the date set by the test has no fraction.
    return status.st_mtim.tv_sec;
}

class PropertiesWindowTest : public ::testing::Test {
protected:
    TempTree tree;
    int changes = 0;
    // Holds the last list the window presented. It is not emptied when a run has no failures, so a
    // test with several runs clears it.
    std::vector<TransferFailure> failures;
    // The error prompt records the items it is asked about and gives these answers, then Skip;
    // `beforeAnswer` runs before each answer.
    std::vector<fs::path> questions;
    std::deque<ErrorAnswer> errorAnswers;
    // Receives the item of the question, so that a test can change that very file before the
    // answer is given.
    std::function<void(const fs::path& item)> beforeAnswer;

    void SetUp() override {
        resetUi();
        Feedback::setBeepHandler({});
        SafeCopyStore::shared().prepare();
        // The size texts are compared literally: the comma in "1,524" comes from the US format.
        setFormattingLocale("en_US", "UTC");
        setErrorPresenter([this](const std::exception_ptr&, const fs::path& item) -> std::optional<ErrorAnswer> {
            questions.push_back(item);
            if (beforeAnswer) beforeAnswer(item);
            if (errorAnswers.empty()) return ErrorAnswer::skip;
            const ErrorAnswer answer = errorAnswers.front();
            errorAnswers.pop_front();
            return answer;
        });
    }
    void TearDown() override {
        // The presenter captures the fixture and must not outlive it.
        setErrorPresenter(nullptr);
        setFormattingLocale("", "");
        resetUi();
    }

    // The files have to exist already, as the result of fromLocalPath() is dereferenced unchecked.
    // Returns without running the event loop, so a test can still see the window's first state.
    std::shared_ptr<PropertiesWindowController> open(const std::vector<std::string>& relative) {
        std::vector<FileItem> items;
        for (const std::string& path : relative) items.push_back(*FileItem::fromLocalPath(tree.path(path)));
        auto window =
            std::make_shared<PropertiesWindowController>(items, LocalFileProvider::shared(), [this] { ++changes; });
        window->setFailurePresenter([this](const std::vector<TransferFailure>& list) { failures = list; });
        window->present();
        return window;
    }

    // Calls octalChanged() directly because setText() sends none of the signals QLineEdit emits
    // for a user's typing.
    static void typeOctal(PropertiesWindowController& window, const char* text) {
        PropertiesWindowControllerTestAccess::octalField(window)->setText(QString::fromUtf8(text));
        window.octalChanged();
    }

    // The click starts the job, and its end arrives through the event loop, which qWaitFor() keeps
    // running. On a timeout the ASSERT leaves this helper, not the test.
    static void apply(PropertiesWindowController& window) {
        PropertiesWindowControllerTestAccess::applyButton(window)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isApplying(); }, 20000));
    }

    // A tree with a document, a script and a closed subfolder holding a note.
    void buildTree() {
        // The two files directly in the folder differ in their execute bits, which is what decides
        // their mode in a recursive run.
        tree.folder("top", 0755);
        tree.file("top/doc.txt", "words", 0644);
        tree.file("top/run.sh", "#!/bin/sh\n", 0755);
        tree.folder("top/sub", 0700);
        tree.file("top/sub/notes", "n", 0660);
        tree.file("loose.txt", "l", 0600);
    }
};

TEST_F(PropertiesWindowTest, ADateOnlyApplyKeepsEveryItemsMode) {
    tree.file("a.txt", "a", 0600);
    tree.file("b.sh", "b", 0755);
    auto window = open({"a.txt", "b.sh"});
    EXPECT_EQ(PropertiesWindowControllerTestAccess::octalField(*window)->text().toStdString(), "600")
        << "the editor starts from the first item";
    // The date is ticked while the octal field stays untouched; an unedited mode must not be
    // applied, or b.sh would end up with the 600 of a.txt.
    PropertiesWindowControllerTestAccess::changeDateBox(*window)->setChecked(true);
    // Given as seconds since the epoch, so the check does not depend on the time zone.
    PropertiesWindowControllerTestAccess::datePicker(*window)->setDateTime(
        QDateTime::fromSecsSinceEpoch(1'000'000'000));
    apply(*window);

    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(modeOf(tree.path("a.txt")), 0600u);
    EXPECT_EQ(modeOf(tree.path("b.sh")), 0755u) << "the first item's mode is not spread";
    EXPECT_EQ(modifiedSecondsOf(tree.path("a.txt")), 1'000'000'000);
    EXPECT_EQ(modifiedSecondsOf(tree.path("b.sh")), 1'000'000'000);
    // One call for the whole Apply, not one for each of the two files.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(window->window()->isVisible()) << "a clean Apply closes the window";
}

TEST_F(PropertiesWindowTest, AnEditedModeGoesToEveryItem) {
    tree.file("a.txt", "a", 0600);
    tree.file("b.sh", "b", 0755);
    auto window = open({"a.txt", "b.sh"});
    // The boxes run read, write, execute for owner, group and others, so index 3 adds 040 to the
    // first item's 0600.
    window->permissionBoxes()[3]->click();  // group read
    EXPECT_EQ(PropertiesWindowControllerTestAccess::octalField(*window)->text().toStdString(), "640");
    apply(*window);
    EXPECT_EQ(modeOf(tree.path("a.txt")), 0640u);
    // b.sh was selected itself, so it gets the typed mode exactly and loses its execute bits.
    EXPECT_EQ(modeOf(tree.path("b.sh")), 0640u);
}

TEST_F(PropertiesWindowTest, RecursiveModesKeepFoldersEnterableAndDocumentsPlain) {
    struct Case {
        const char* octal;
        std::vector<std::pair<const char*, mode_t>> expected;
    };
    // Folders gain execute wherever the mode grants read: 644 gives 0755 and 600 gives 0700.
    // Inside the tree, run.sh is executable already and gets the same treatment, while doc.txt and
    // notes lose execute, so 750 leaves them at 0640. loose.txt is selected itself and takes the
    // typed mode unchanged.
    const Case cases[] = {
        {"644",
         {{"top", 0755},
          {"top/sub", 0755},
          {"top/doc.txt", 0644},
          {"top/run.sh", 0755},
          {"top/sub/notes", 0644},
          {"loose.txt", 0644}}},
        {"755",
         {{"top", 0755},
          {"top/sub", 0755},
          {"top/doc.txt", 0644},
          {"top/run.sh", 0755},
          {"top/sub/notes", 0644},
          {"loose.txt", 0755}}},
        {"750",
         {{"top", 0750},
          {"top/sub", 0750},
          {"top/doc.txt", 0640},
          {"top/run.sh", 0750},
          {"top/sub/notes", 0640},
          {"loose.txt", 0750}}},
        {"600",
         {{"top", 0700},
          {"top/sub", 0700},
          {"top/doc.txt", 0600},
          {"top/run.sh", 0700},
          {"top/sub/notes", 0600},
          {"loose.txt", 0600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.octal);
        // From the second case on the entries exist with the modes the case before gave them. The
        // chmod calls after this put the starting modes back, among them the execute bits of
        // run.sh that its result depends on.
        buildTree();
        ::chmod(tree.path("top/sub").c_str(), 0700);
        ::chmod(tree.path("top/doc.txt").c_str(), 0644);
        ::chmod(tree.path("top/run.sh").c_str(), 0755);
        ::chmod(tree.path("loose.txt").c_str(), 0600);
        auto window = open({"top", "loose.txt"});
        // Asks for visibility relative to the window; the box is offered because the selection has
        // a folder in it.
        ASSERT_TRUE(PropertiesWindowControllerTestAccess::recursiveBox(*window)->isVisibleTo(window->window()));
        typeOctal(*window, c.octal);
        PropertiesWindowControllerTestAccess::recursiveBox(*window)->setChecked(true);
        apply(*window);
        EXPECT_TRUE(failures.empty());
        for (const auto& [path, mode] : c.expected) EXPECT_EQ(modeOf(tree.path(path)), mode) << path;
        window->window()->close();
    }
}

TEST_F(PropertiesWindowTest, TheEditorKeepsSetIdBitsAndRefusesTextsItCannotRead) {
    tree.file("a", "a", 0644);
    tree.symlink("link", tree.path("a"));
    auto window = open({"a"});
    EXPECT_FALSE(PropertiesWindowControllerTestAccess::recursiveBox(*window)->isVisibleTo(window->window()))
        << "files only: no recursive box";

    PropertiesWindowControllerTestAccess::octalField(*window)->setText(QStringLiteral("4755"));
    window->octalChanged();
    // Index 7 adds 02, and the leading 4 typed before survives the click: 4755 becomes 4757.
    window->permissionBoxes()[7]->click();  // others write
    EXPECT_EQ(PropertiesWindowControllerTestAccess::octalField(*window)->text().toStdString(), "4757");

    // The counter is compared with its value from before, as it may not start at zero.
    const std::uint64_t beeps = Feedback::beepCount();
    typeOctal(*window, "7");
    EXPECT_EQ(Feedback::beepCount(), beeps + 1);
    // The text "7" is refused and leaves the boxes as they were. modeFromBoxes() reports the
    // permission bits without the leading 4 of 4757, so the Apply below sets 0757.
    EXPECT_EQ(window->modeFromBoxes(), 0757u) << "the boxes stay";
    apply(*window);
    EXPECT_EQ(modeOf(tree.path("a")), 0757u) << "Apply takes the boxes when the text does not parse";
}

TEST_F(PropertiesWindowTest, ALinkToAFolderIsNoFolderForTheRecursiveBox) {
    tree.folder("dir");
    tree.symlink("dirlink", tree.path("dir"));
    // The link is the one selected item; although it leads to a folder, it counts as a file here.
    auto window = open({"dirlink"});
    EXPECT_FALSE(PropertiesWindowControllerTestAccess::recursiveBox(*window)->isVisibleTo(window->window()));
}

TEST_F(PropertiesWindowTest, AnApplyWhileAnotherOperationRunsFailsEveryItemAndStaysOpen) {
    tree.file("a.txt", "a", 0600);
    tree.file("b.txt", "b", 0600);
    auto window = open({"a.txt", "b.txt"});
    typeOctal(*window, "644");
    {
        // Released after apply() has waited for the end, so the job finds the lock taken
        // throughout.
        auto held = protectedOperationLock().acquireOnce();
        apply(*window);
    }
    // The lock stops the whole run, yet each selected item is listed with its own failure.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].kind, DuvaneError::Kind::busy);
    EXPECT_EQ(failures[1].kind, DuvaneError::Kind::busy);
    EXPECT_EQ(modeOf(tree.path("a.txt")), 0600u);
    EXPECT_EQ(changes, 1) << "the panel reloads whatever happened";
    EXPECT_TRUE(window->window()->isVisible());
}

// Apply hands one job to the transfer queue; an entry of the tree that cannot be changed (a named pipe)
// is asked about, and the answer decides: Skip changes the rest and lists the pipe, Retry changes it once
// it is a file, Cancel stops there. Only a clean run closes the window.
TEST_F(PropertiesWindowTest, ApplyRunsAsAQueuedJobThatAsksAboutAnEntryItCannotChange) {
    struct Case {
        // Names the case and its folder, so each round works on a tree of its own.
        const char* folder;
        ErrorAnswer answer;
        bool fixBeforeAnswer;
        std::size_t failed;
        mode_t laterEntryMode;  // of z.txt, changed after the pipe (a document inside loses execute)
        bool staysOpen;
    };
    // The typed 700 turns documents inside the folder into 0600. After Cancel z.txt still has its
    // first mode, 0644, because the run ended at the pipe. Cancel lists no failure, and yet the
    // window stays open.
    for (const Case& c : std::initializer_list<Case>{
             {"skip", ErrorAnswer::skip, false, 1, 0600, true},
             {"retry", ErrorAnswer::retry, true, 0, 0600, false},
             {"cancel", ErrorAnswer::cancel, false, 0, 0644, true},
         }) {
        SCOPED_TRACE(c.folder);
        const std::string top = c.folder;
        tree.folder(top, 0755);
        tree.file(top + "/a.txt", "a", 0644);
        tree.file(top + "/z.txt", "z", 0644);
        // The name sorts between a.txt and z.txt. The checks below count on that order: a.txt is
        // changed before the question and z.txt after it.
        const fs::path pipe = tree.path(top + "/p.pipe");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
        questions.clear();
        failures.clear();
        changes = 0;
        errorAnswers = {c.answer};
        // For Retry, swaps the pipe for a regular file of the same name while the job waits, so
        // the second attempt meets something it can change. The temporary stream closes the file
        // at once.
        beforeAnswer = [&](const fs::path& item) {
            if (!c.fixBeforeAnswer) return;
            fs::remove(item);
            std::ofstream(item) << "now a file";
        };

        auto window = open({top});
        typeOctal(*window, "700");
        PropertiesWindowControllerTestAccess::recursiveBox(*window)->setChecked(true);
        // The queue is shared by the process and may hold earlier jobs, so the test checks for one
        // more rather than for one.
        const std::size_t queued = TransferQueue::shared().jobs().size();
        PropertiesWindowControllerTestAccess::applyButton(*window)->click();
        ASSERT_EQ(TransferQueue::shared().jobs().size(), queued + 1) << "one job on the queue";
        // Keeps the job alive so that its result can be read after it has finished.
        const std::shared_ptr<QueueJob> job = TransferQueue::shared().jobs().back();
        EXPECT_EQ(job->title(), "Change Attributes");
        // Checked before the event loop runs again, so the end of the job cannot have reached the
        // window yet.
        EXPECT_TRUE(window->isApplying());
        EXPECT_FALSE(PropertiesWindowControllerTestAccess::applyButton(*window)->isEnabled())
            << "the window waits for the job";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isApplying(); }, 20000));

        // One question in each case: a successful Retry does not ask again, and the ordinary files
        // are never asked about.
        EXPECT_EQ(questions, (std::vector<fs::path>{pipe}));
        ASSERT_EQ(failures.size(), c.failed);
        if (c.failed > 0) {
            EXPECT_EQ(failures[0].path, pipe.string());
            EXPECT_EQ(failures[0].kind, DuvaneError::Kind::unsupportedType);
        }
        // Has to be there before the next lines dereference it.
        ASSERT_TRUE(job->result());
        EXPECT_EQ(job->result()->failures.size(), c.failed);
        // With no failure listed, this flag is what tells a cancelled run from a clean one.
        EXPECT_EQ(job->result()->cancelled, c.answer == ErrorAnswer::cancel);
        EXPECT_EQ(modeOf(tree.path(top + "/a.txt")), 0600u) << "changed before the pipe";
        EXPECT_EQ(modeOf(tree.path(top + "/z.txt")), c.laterEntryMode);
        EXPECT_EQ(changes, 1) << "the panel reloads whatever happened";
        EXPECT_EQ(window->window()->isVisible(), c.staysOpen);
        if (c.staysOpen) {
            EXPECT_TRUE(PropertiesWindowControllerTestAccess::applyButton(*window)->isEnabled());
            EXPECT_EQ(PropertiesWindowControllerTestAccess::octalField(*window)->text().toStdString(), "700")
                << "the editor keeps what was applied, for another try";
            window->window()->close();
        }
    }
}

TEST_F(PropertiesWindowTest, TheSizeCountSumsEveryItemInTheBackground) {
    tree.file("one", std::string(1000, 'x'));
    tree.file("d/two", std::string(500, 'y'));
    tree.file("d/e/three", std::string(24, 'z'));
    auto window = open({"one", "d"});
    // Read before the event loop gets a turn, so no total can have been delivered.
    EXPECT_EQ(PropertiesWindowControllerTestAccess::sizeLabel(*window)->text().toStdString(), "Calculating…");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isCountingSize(); }, 20000));
    const std::string text = PropertiesWindowControllerTestAccess::sizeLabel(*window)->text().toStdString();
    // 1000 + 500 + 24 = 1524 bytes, with the file in the nested folder included.
    EXPECT_NE(text.find("1,524"), std::string::npos) << text;
    // Of the two folders in the tree, d and d/e, the text counts one.
    EXPECT_NE(text.find("in 3 files, 1 folders"), std::string::npos) << text;
}

TEST_F(PropertiesWindowTest, ClosingStopsTheSizeCount) {
    tree.folder("big");
    // Enough entries that the count is unlikely to be over before the window closes.
    for (int i = 0; i < 3000; ++i) tree.file("big/f" + std::to_string(i), "x");
    auto window = open({"big"});
    window->window()->close();
    // Gives a late total time to arrive; the label must keep its first text even so.
    QTest::qWait(200);
    pumpEvents();
    EXPECT_EQ(PropertiesWindowControllerTestAccess::sizeLabel(*window)->text().toStdString(), "Calculating…");
}

TEST_F(PropertiesWindowTest, ItemsOfAServerAreShownReadOnlyWithTheirListedSizes) {
    struct Case {
        std::vector<FileItem> items;
        std::string size;
    };
    // The listed sizes are added up: 1500 + 500 = 2000 bytes, shown as 2 KB. In the second case
    // the folder's size is unknown, so the window says that instead of showing the 1500 of the
    // file as the total.
    const Case cases[] = {
        {{remoteItem("a.log", 1500, false), remoteItem("b.log", 500, false)}, "2 KB"},
        {{remoteItem("a.log", 1500, false), remoteItem("logs", 0, true)}, "Size unavailable (incomplete read)"},
    };
    for (const Case& c : cases) {
        // Built directly because open() makes items from local paths.
        auto window = std::make_shared<PropertiesWindowController>(c.items, std::make_shared<RemoteProvider>(), [] {});
        window->present();
        EXPECT_FALSE(window->isCountingSize()) << "nothing is counted in the background";
        EXPECT_EQ(PropertiesWindowControllerTestAccess::sizeLabel(*window)->text().toStdString(), c.size);
        EXPECT_FALSE(PropertiesWindowControllerTestAccess::applyButton(*window)->isEnabled());
        EXPECT_FALSE(PropertiesWindowControllerTestAccess::revealButton(*window)->isEnabled());
        EXPECT_EQ(PropertiesWindowControllerTestAccess::octalField(*window)->text().toStdString(), "640");
        window->window()->close();
    }
}

TEST(PermissionSpreadTest, FoldersBecomeSearchableWhereReadableAndOnlyProgramsStayExecutable) {
    // The typed mode, the mode the entry has now, whether it is a folder, and whether it was
    // selected itself or found inside a selected folder.
    struct Case {
        mode_t mode;
        mode_t current;
        bool folder;
        bool selected;
        mode_t expected;
    };
    // A folder gains execute beside each read bit, so 0640 gives 0750, and keeps execute bits it
    // was given, as 0711 shows. For a file inside, one execute bit is enough to count as a
    // program: 0644 over 0744 gives 0755. A file without any loses execute and the set-ID bit too,
    // so 04755 over 0644 gives 0644, while over 0755 it stays whole. A selected file takes the
    // mode as typed, and a folder keeps the sticky bit of 01777.
    const Case cases[] = {
        {0644, 0700, true, true, 0755},    {0644, 0600, true, false, 0755},    {0640, 0, true, false, 0750},
        {0600, 0, true, false, 0700},      {0711, 0, true, false, 0711},       {0644, 0755, false, false, 0755},
        {0644, 0744, false, false, 0755},  {0755, 0644, false, false, 0644},   {0755, 0644, false, true, 0755},
        {04755, 0644, false, false, 0644}, {04755, 0755, false, false, 04755}, {01777, 0, true, false, 01777},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileActions::spreadMode(c.mode, c.current, c.folder, c.selected), c.expected)
            << std::oct << c.mode << " over " << c.current << (c.folder ? " folder" : " file")
            << (c.selected ? " selected" : " inside");
}

}  // namespace
