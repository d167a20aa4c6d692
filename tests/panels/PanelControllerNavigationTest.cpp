// Opening the cursor item (folders, files with the desktop's opener, archives, items of servers and
// archives through a local copy that never runs), parent and root, and the history steps.
#include "panels/PanelController.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>

#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "core/VolumeInfo.h"
#include "panels/ArchiveOpening.h"
#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "platform/StandardPaths.h"
#include "settings/HistoryStore.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::cursorOn;
using test::FakeHost;
using test::rowNames;
using test::TestProvider;
using test::waitForListing;
using Names = std::vector<std::string>;

// The permission bits of the path itself: lstat does not follow a symbolic link, and the mask
// 07777 drops the file type but keeps setuid, setgid and sticky. A failed lstat gives -1, which no
// masked mode can equal, so a comparison with 0600 fails rather than passes by accident.
int modeOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 07777);
}

// Archives are files ending in ".zip"; each opens as a provider over a folder standing for its contents.
class ScopedArchives {
public:
    // Installs two functions for as long as this object lives: the first decides whether a file
    // counts as an archive, the second opens it. The second captures this in order to append to
    // opened, so the object must outlive every opening it serves.
    explicit ScopedArchives(fs::path contents) {
        ArchiveOpening::install(
            {[](const fs::path& file) { return file.extension() == ".zip"; },
             [this, contents](const fs::path& file, OperationControl*) -> std::shared_ptr<FileProvider> {
                 // Thrown before anything is added to opened, so a refused archive leaves no
                 // provider there for a test to count.
                 if (file.filename() == "broken.zip")
                     throw DuvaneError::general("Unrecognized archive format")
                         .withCode(std::make_error_code(std::errc::invalid_argument));
                 auto provider = std::make_shared<TestProvider>(TestProvider::Kind::archive, "Bundle.zip");
                 // The provider's "/" shows this folder, so the root of "Bundle.zip" lists "sub",
                 // "notes.txt" and the rest of "contents", whatever bytes the file itself holds.
                 provider->mountedAt = contents;
                 provider->archiveFile = file;
                 opened.push_back(provider);
                 return provider;
             }});
    }
    // The installed functions are shared by the whole process. Empty ones take their place here,
    // because the old ones would keep a dangling this.
    ~ScopedArchives() { ArchiveOpening::install({}); }
    // Filled by the opener, which the panel runs off the main thread, so read it after
    // waitForFetch. The tests compare these pointers with a tab's provider to check identity, not
    // just equal contents.
    std::vector<std::shared_ptr<TestProvider>> opened;
};

// Googletest builds a new fixture, with its own tree and panel, for each test. The settings, the
// history store and the archive functions are shared by the process, so tests have to set or clear
// the ones they rely on.
class PanelControllerNavigationTest : public test::PanelControllerFixture {
protected:
    // Runs after the members are built, so the panel has already made its first listing when these
    // settings change.
    void SetUp() override {
        // The archive test switches this off at its end, while the tests that enter "Bundle.zip"
        // need it on.
        AppSettings::shared().setOpenArchivesAsFolders(true);
        AppSettings::shared().setKeyBindings({});
    }
    // Opening an item of an archive or a server leaves a staged copy behind for the application to
    // read. Googletest calls this before it destroys the members, so the panel still exists while
    // the copies go.
    void TearDown() override { removeAllStagingFolders(); }

    // Waits until the panel fetched and opened (or refused) what was asked.
    bool waitForFetch(const PanelController& on) {
        // Both conditions are needed: an archive is first fetched and then listed, so the end of
        // the fetch alone would let a test look at the tab before its rows arrived. The main queue
        // keeps running meanwhile, and false comes back if the limit of 10 passes.
        return Dispatch::main().runUntil(
            [&] { return !PanelControllerTestAccess::isFetching(on) && !on.isLoadingListing(); }, 10);
    }

    // A trailing slash makes a folder. The odd name has quotes, a space and $(x), which a shell
    // would split or expand. "run.txt" starts with "#!" in spite of its extension, and "tool" has
    // an ELF header and no extension. That header is written as two literals because E is a
    // hexadecimal digit and would otherwise be read as part of the \x7f escape.
    test::TempTree tree{{"docs/report.txt", "r"},
                        {"docs/inner/"},
                        {"it's \"odd\" $(x).txt", "o"},
                        {"Tools.app/"},
                        {"Bundle.zip", "PK"},
                        {"broken.zip", "??"},
                        {"contents/notes.txt", "notes"},
                        {"contents/launch.desktop", "[Desktop Entry]\nExec=xterm\n"},
                        {"contents/photo.jpg", "\xff\xd8\xff"},
                        {"contents/tool",
                         "\x7f"
                         "ELF...."},
                        {"contents/run.txt", "#!/bin/sh\necho\n"},
                        {"contents/sub/deep.txt", "d"}};
    // Declared before the panel so that it is in place before the panel's first listing and is
    // destroyed after the panel.
    test::ScopedRecorders recorders;
    // The last member, since it needs the tree's root and the host of the base class. It is also
    // the first one destroyed, while the folders it lists are still on disk.
    std::unique_ptr<PanelController> panel = test::makeListedPanel(tree.root(), &host);
};

// The one test that goes in through a key press; the others call openCursorItem directly. It needs
// no wait, because a local file is handed over within the call.
TEST_F(PanelControllerNavigationTest, ReturnOnAFileHandsExactlyThatFileToTheDesktopsOpener) {
    cursorOn(*panel, "it's \"odd\" $(x).txt");
    host.dispatchTo = panel.get();
    PanelController::KeyPress returnKey;
    returnKey.event.key = KeyboardKey::named(KeyCode::returnKey);
    EXPECT_TRUE(panel->fileTableKeyDown(returnKey));
    // The whole vector is compared: one path, character for character, so a name that was quoted,
    // split or expanded on the way would fail here.
    EXPECT_EQ(recorders.launcher->opened, (std::vector<fs::path>{tree.path("it's \"odd\" $(x).txt")}));

    // From here on the launcher reports a failure. Its text has to arrive as the informative part
    // of the alert, under the panel's own message.
    recorders.launcher->failure = "No application could be started to open the file.";
    panel->openCursorItem();
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    EXPECT_EQ(recorders.presenter->alerts[0].message, "The file cannot be opened.");
    EXPECT_EQ(recorders.presenter->alerts[0].informativeText, "No application could be started to open the file.");
}

TEST_F(PanelControllerNavigationTest, ReturnEntersFoldersAndTheParentEntryGoesBackWithTheFolderUnderTheCursor) {
    cursorOn(*panel, "docs");
    panel->openCursorItem();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs"));
    // Folders come before files, so "inner" precedes "report.txt", and ".." takes row 0. That is
    // why moveCursor(0) below lands on the parent entry.
    EXPECT_EQ(rowNames(*panel), (Names{"..", "inner", "report.txt"}));
    panel->moveCursor(0);
    panel->openCursorItem();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
    // Going up puts the cursor on the folder just left, not on the first row.
    EXPECT_EQ(panel->cursorItem()->name, "docs");

    // A folder named like an application is handed to the desktop, as the launch of an application.
    cursorOn(*panel, "Tools.app");
    // No wait follows, because the panel starts no listing here: it stays in the root and the
    // launcher already has the path.
    panel->openCursorItem();
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
    EXPECT_EQ(recorders.launcher->opened, (std::vector<fs::path>{tree.path("Tools.app")}));

    // Nothing happens while a listing loads.
    cursorOn(*panel, "docs");
    // The reload leaves a listing in flight when openCursorItem runs. Had that call been queued or
    // carried out, the tab would be in "docs" after the wait.
    panel->reloadListing();
    panel->openCursorItem();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
}

// Covers the way in, the way out, a refused archive and the setting that turns archives back into
// plain files, all in one panel.
TEST_F(PanelControllerNavigationTest, AnArchiveOpensAsAFolderAndItsParentIsTheFolderHoldingIt) {
    ScopedArchives archives(tree.path("contents"));
    cursorOn(*panel, "Bundle.zip");
    panel->openCursorItem();
    ASSERT_TRUE(waitForFetch(*panel));
    ASSERT_EQ(archives.opened.size(), 1u);
    EXPECT_EQ(panel->tabs().current().provider, archives.opened[0]);
    EXPECT_EQ(panel->tabs().current().directory, fs::path("/"));
    EXPECT_EQ(rowNames(*panel), (Names{"..", "sub", "launch.desktop", "notes.txt", "photo.jpg", "run.txt", "tool"}));

    // Row 0 is ".." again. At the archive's root it leaves the provider altogether: the tab
    // returns to the shared local provider and the cursor to the archive file.
    panel->moveCursor(0);
    panel->openCursorItem();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().provider, LocalFileProvider::shared());
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
    EXPECT_EQ(panel->cursorItem()->name, "Bundle.zip");

    // The opener's exception becomes one alert, and the tab stays in the folder it showed. The
    // message is the panel's, the informative text that of the exception.
    cursorOn(*panel, "broken.zip");
    panel->openCursorItem();
    ASSERT_TRUE(waitForFetch(*panel));
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    EXPECT_EQ(recorders.presenter->alerts[0].message, "The archive cannot be opened.");
    EXPECT_EQ(recorders.presenter->alerts[0].informativeText, "Unrecognized archive format");
    ASSERT_TRUE(recorders.presenter->alerts[0].error.has_value()) << "the failure's kind and code are kept";
    EXPECT_EQ(recorders.presenter->alerts[0].error->code, std::errc::invalid_argument);
    EXPECT_EQ(panel->tabs().current().directory, tree.root());

    // With the setting off the file goes to the launcher within the call. The vector then holds
    // exactly this path, which also shows that neither earlier opening reached the launcher.
    AppSettings::shared().setOpenArchivesAsFolders(false);
    cursorOn(*panel, "Bundle.zip");
    panel->openCursorItem();
    EXPECT_EQ(recorders.launcher->opened, (std::vector<fs::path>{tree.path("Bundle.zip")}));
}

// The opener blocks until it is cancelled, so this test can finish only if the panel runs it off
// the main thread and a newer navigation cancels its control.
TEST_F(PanelControllerNavigationTest, ANewerNavigationCancelsTheReadingOfAnArchive) {
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    ArchiveOpening::install({[](const fs::path& file) { return file.extension() == ".zip"; },
                             [&](const fs::path&, OperationControl* control) -> std::shared_ptr<FileProvider> {
                                 // A long reading that only a cancel ends: paused, it waits in its checkpoint.
                                 control->pause();
                                 // Set after the pause, so once the test sees it, the checkpoint
                                 // below is certain to wait until the navigation cancels it.
                                 started = true;
                                 try {
                                     control->checkpoint();
                                 } catch (...) {
                                     // Records the cancel and throws it on, so the panel still
                                     // learns that the reading ended early and can keep quiet
                                     // about it.
                                     sawCancel = true;
                                     throw;
                                 }
                                 return nullptr;
                             }});
    cursorOn(*panel, "Bundle.zip");
    panel->openCursorItem();
    // Without this wait the navigation could come before the opener started, and a cancel in the
    // middle of a reading would not be tested.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return started.load(); }, 10));
    panel->navigate(tree.path("docs"));
    ASSERT_TRUE(waitForFetch(*panel));
    // The lambda holds references to the two local atomics, so it must be uninstalled before they
    // go out of scope.
    ArchiveOpening::install({});
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs"));
    EXPECT_TRUE(recorders.presenter->alerts.empty()) << "a cancelled reading is not reported";
}

// The source of "notes.txt" is made executable first. It still opens, so the mode of the entry is
// no ground for refusal, and the copy's 0600 shows that the mode is not carried over from 0755.
TEST_F(PanelControllerNavigationTest, ItemsFromAnArchiveOpenAsPrivateCopiesAndNeverRunCode) {
    ScopedArchives archives(tree.path("contents"));
    ::chmod(tree.path("contents/notes.txt").c_str(), 0755);
    cursorOn(*panel, "Bundle.zip");
    panel->openCursorItem();
    ASSERT_TRUE(waitForFetch(*panel));

    cursorOn(*panel, "notes.txt");
    panel->openCursorItem();
    ASSERT_TRUE(waitForFetch(*panel));
    ASSERT_EQ(recorders.launcher->opened.size(), 1u);
    const fs::path copy = recorders.launcher->opened[0];
    EXPECT_NE(copy, tree.path("contents/notes.txt")) << "a staged copy, never the entry's own place";
    // The staged copy keeps the entry's file name, extension included.
    EXPECT_EQ(copy.filename(), "notes.txt");
    EXPECT_EQ(test::readFile(copy), "notes");
    EXPECT_EQ(modeOf(copy), 0600) << "the copy can never be executed";
    EXPECT_TRUE(recorders.presenter->alerts.empty());

    // Three different signs of a program: a desktop entry, an ELF header without an extension, and
    // a "#!" line behind a harmless ".txt". The last one can be told from "notes.txt" only by its
    // content.
    for (const char* runnable : {"launch.desktop", "tool", "run.txt"}) {
        SCOPED_TRACE(runnable);
        // Emptied on each round so that the count of 1 below belongs to this item. The launcher's
        // list is left alone: it holds "notes.txt" from before, and must stay at 1.
        recorders.presenter->alerts.clear();
        cursorOn(*panel, runnable);
        panel->openCursorItem();
        ASSERT_TRUE(waitForFetch(*panel));
        ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
        EXPECT_EQ(recorders.presenter->alerts[0].message, "The file cannot be opened.");
        EXPECT_NE(recorders.presenter->alerts[0].informativeText.find("could run a program"), std::string::npos);
        EXPECT_EQ(recorders.launcher->opened.size(), 1u) << "nothing more was opened";
    }
}

// A file of a server takes the same fetch path as an archive's entry, while a folder is listed in
// place without any download.
TEST_F(PanelControllerNavigationTest, AServerItemIsDownloadedFirstAndAFailedDownloadIsReported) {
    auto server = std::make_shared<TestProvider>(TestProvider::Kind::server);
    server->mountedAt = tree.path("contents");
    panel->navigate("/", server);
    ASSERT_TRUE(waitForListing(*panel));

    cursorOn(*panel, "photo.jpg");
    panel->openCursorItem();
    ASSERT_TRUE(waitForFetch(*panel));
    ASSERT_EQ(recorders.launcher->opened.size(), 1u);
    EXPECT_EQ(recorders.launcher->opened[0].filename(), "photo.jpg");
    EXPECT_EQ(server->fetched, 1);

    cursorOn(*panel, "sub");
    panel->openCursorItem();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, fs::path("/sub")) << "a folder on a server is entered";

    // Set only after "/sub" was listed, so the failure strikes the download of "deep.txt" and
    // nothing earlier.
    server->fetchFailure =
        DuvaneError::network("Connection reset by peer").withCode(std::make_error_code(std::errc::connection_reset));
    cursorOn(*panel, "deep.txt");
    panel->openCursorItem();
    // Checked before the main queue runs again, so the spinner has to be switched on within
    // openCursorItem itself, not when the download reports back.
    EXPECT_TRUE(panel->isBusyIndicatorShown()) << "the spinner runs while the item downloads";
    ASSERT_TRUE(waitForFetch(*panel));
    EXPECT_FALSE(panel->isBusyIndicatorShown());
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    EXPECT_EQ(recorders.presenter->alerts[0].message, "The operation could not be completed.");
    // The prefix comes from the error's kind. The general error of the broken archive shows its
    // text without one.
    EXPECT_EQ(recorders.presenter->alerts[0].informativeText, "Network error: Connection reset by peer");
    ASSERT_TRUE(recorders.presenter->alerts[0].error.has_value()) << "the error's kind and code reach the alert";
    EXPECT_EQ(recorders.presenter->alerts[0].error->kind, DuvaneError::Kind::network);
    EXPECT_EQ(recorders.presenter->alerts[0].error->code, std::make_error_code(std::errc::connection_reset));
    EXPECT_EQ(recorders.launcher->opened.size(), 1u);
}

// The fixture starts in the root, so after two navigations the back stack is root, "docs", with
// the newest entry last.
TEST_F(PanelControllerNavigationTest, BackAfterAFailedStepStillHasTheEntry) {
    panel->navigate(tree.path("docs"));
    ASSERT_TRUE(waitForListing(*panel));
    cursorOn(*panel, "inner");
    panel->navigate(tree.path("docs/inner"));
    ASSERT_TRUE(waitForListing(*panel));
    ASSERT_EQ(panel->tabs().current().back.size(), 2u);
    // Makes the next step back fail. The folder now shown, "docs/inner", has moved away as well,
    // yet the tab has to return to it.
    fs::rename(tree.path("docs"), tree.path("docs-away"));

    panel->navigator().goBack();
    ASSERT_TRUE(waitForListing(*panel));
    ASSERT_EQ(host.alerts.size(), 1u) << "the failed step is reported";
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs/inner")) << "the tab returned where it was";
    ASSERT_EQ(panel->tabs().current().back.size(), 2u) << "the entry stays for another try";
    EXPECT_EQ(panel->tabs().current().back.back().directory, tree.path("docs"));
    EXPECT_TRUE(panel->tabs().current().forward.empty());

    // The same step now succeeds: "docs" leaves the back stack, which keeps the root, and
    // "docs/inner" goes onto the forward stack.
    fs::rename(tree.path("docs-away"), tree.path("docs"));
    panel->navigator().goBack();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs"));
    EXPECT_EQ(panel->tabs().current().back.size(), 1u);
    ASSERT_EQ(panel->tabs().current().forward.size(), 1u);
    EXPECT_EQ(panel->tabs().current().forward.back().directory, tree.path("docs/inner"));

    panel->navigator().goForward();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs/inner"));
    EXPECT_EQ(panel->tabs().current().back.size(), 2u);
    EXPECT_TRUE(panel->tabs().current().forward.empty());
    panel->navigator().goForward();
    EXPECT_FALSE(panel->isLoadingListing()) << "an empty stack: nothing happens";

    // Puts "docs/inner" on the forward stack again; without that, the last check would pass on a
    // stack that was already empty.
    panel->navigator().goBack();
    ASSERT_TRUE(waitForListing(*panel));
    panel->navigate(tree.path("contents"));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_TRUE(panel->tabs().current().forward.empty()) << "a new navigation empties the forward stack";
}

TEST_F(PanelControllerNavigationTest, ALockedTabsStepOpensANewTabAndLeavesItsStacksAlone) {
    panel->navigate(tree.path("docs"));
    ASSERT_TRUE(waitForListing(*panel));
    // Locked only after the navigation, so the step to "docs" was made in this tab and its back
    // stack holds the root.
    panel->tabs().current().locked = true;
    // A copy, taken before the step, to compare with the locked tab's own stack afterwards.
    const std::vector<HistoryEntry> back = panel->tabs().current().back;

    panel->navigator().goBack();
    ASSERT_TRUE(waitForListing(*panel));
    ASSERT_EQ(panel->tabs().size(), 2u);
    EXPECT_EQ(panel->tabs().index(), 1);
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
    // The locked tab keeps index 0, since the new one was inserted after it and became current.
    const PanelTab& locked = *panel->tabs()[0];
    EXPECT_EQ(locked.directory, tree.path("docs"));
    ASSERT_EQ(locked.back.size(), back.size());
    EXPECT_EQ(locked.back.back().directory, back.back().directory);
    EXPECT_TRUE(locked.forward.empty());
}

// The second step is taken while the first is still loading. It must count from the pending place,
// "/docs", and not from "/docs/inner", which the panel still shows.
TEST_F(PanelControllerNavigationTest, TwoStepsBeforeTheFirstListingArrivedGoTwoEntriesBack) {
    auto server = std::make_shared<TestProvider>(TestProvider::Kind::server);
    server->mountedAt = tree.root();
    panel->navigate("/docs", server);
    ASSERT_TRUE(waitForListing(*panel));
    panel->navigate("/docs/inner", server);
    ASSERT_TRUE(waitForListing(*panel));
    ASSERT_EQ(panel->tabs().current().back.size(), 2u);  // the local root, /docs

    server->gate();
    panel->navigator().goBack();
    // Waits until the listing of "/docs" is held at the gate, so the second step surely comes
    // while the first is unfinished.
    ASSERT_TRUE(server->waitForWaiting(1));
    panel->navigator().goBack();
    server->openGate();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().provider, LocalFileProvider::shared());
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
    EXPECT_TRUE(panel->tabs().current().back.empty());
    ASSERT_EQ(panel->tabs().current().forward.size(), 2u);
    // The newest entry is last, so Forward takes index 1 first. "/docs" is recorded although its
    // listing never got to be shown.
    EXPECT_EQ(panel->tabs().current().forward[0].directory, fs::path("/docs/inner"));
    EXPECT_EQ(panel->tabs().current().forward[1].directory, fs::path("/docs")) << "Forward goes to /docs first";
    EXPECT_EQ(server->closes, 0) << "the forward stack still holds the connection";
}

TEST_F(PanelControllerNavigationTest, ParentAndRootInFoldersAndResultLists) {
    panel->navigate(tree.path("docs/inner"));
    ASSERT_TRUE(waitForListing(*panel));
    // The header's buttons make the panel active first.
    const int activations = host.activations;
    panel->headerButtons().clicked(PanelHeaderButtons::Button::parent);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(host.activations, activations + 1);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs"));
    EXPECT_EQ(panel->cursorItem()->name, "inner");

    panel->headerButtons().clicked(PanelHeaderButtons::Button::root);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(host.activations, activations + 2);
    // The root button leads to the root of the volume that holds the folder, which need not be
    // "/": a temporary folder may lie on a file system of its own.
    EXPECT_EQ(panel->tabs().current().directory, VolumeInfo::fromURL(tree.path("docs"))->url);
    panel->navigate("/");
    ASSERT_TRUE(waitForListing(*panel));
    panel->navigator().goToParent();
    EXPECT_FALSE(panel->isLoadingListing()) << "nothing above the root";

    // ".." in a result list steps back to where it was shown from, or goes home without history.
    auto results = SearchResultsProvider::fromResults(
        {*FileItem::fromLocalPath(tree.path("docs/report.txt")), *FileItem::fromLocalPath(tree.path("docs/inner"))});
    // Gives the result list a known place to have been shown from, which the ".." step further
    // down must find again.
    panel->navigate(tree.path("contents"));
    ASSERT_TRUE(waitForListing(*panel));
    panel->navigate("/", results);
    ASSERT_TRUE(waitForListing(*panel));
    cursorOn(*panel, "inner");
    panel->openCursorItem();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().provider, LocalFileProvider::shared())
        << "a folder of a result list opens itself";
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs/inner"));
    // Back from "docs/inner" shows the result list, with "contents" now on top of the back stack.
    // The parent step therefore leads to "contents", not to a folder above any of the results.
    panel->navigator().goBack();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().provider, results);
    panel->navigator().goToParent();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.path("contents"));

    // A panel whose single tab starts in the result list has an empty back stack, so the parent
    // step has no earlier place and falls back to the home folder.
    auto fresh = std::make_unique<PanelController>(
        1, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(results, "/")});
    fresh->setHost(&host);
    fresh->reloadListing();
    ASSERT_TRUE(waitForListing(*fresh));
    fresh->navigator().goToParent();
    ASSERT_TRUE(waitForListing(*fresh));
    EXPECT_EQ(fresh->tabs().current().directory, StandardPaths::home());
}

TEST_F(PanelControllerNavigationTest, OnlyLocalFoldersGoIntoTheRecentFolders) {
    // The store is shared by the process and already holds folders listed before this point, the
    // fixture's root among them.
    HistoryStore::shared().clear();
    struct Case {
        const char* what;
        std::shared_ptr<FileProvider> provider;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a server", std::make_shared<TestProvider>()},
             {"an archive", std::make_shared<TestProvider>(TestProvider::Kind::archive)},
             {"a result list", SearchResultsProvider::fromResults({})},
         }) {
        // Each case shows the same existing folder, so it is the kind of provider, not the path,
        // that keeps it out of the store.
        panel->navigate(tree.path("docs"), c.provider);
        EXPECT_TRUE(waitForListing(*panel)) << c.what;
        EXPECT_TRUE(HistoryStore::shared().recent().empty()) << c.what;
    }
    panel->navigate(tree.path("contents"), LocalFileProvider::shared());
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(HistoryStore::shared().recent(), std::vector<std::string>{tree.path("contents").string()});
}

TEST_F(PanelControllerNavigationTest, TheRecentFoldersMenuLeavesOutTheFolderShownAndOpensTheChosenOne) {
    HistoryStore::shared().clear();
    std::vector<std::pair<PanelMenu, PanelMenuAnchor>> shown;
    // Records each menu instead of showing it, together with the place it would be attached to.
    panel->menus().setPresenter(
        [&](const PanelMenu& menu, PanelMenuAnchor anchor) { shown.emplace_back(menu, anchor); });
    panel->menus().showHistory();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].first.size(), 1u);
    EXPECT_EQ(shown[0].first[0].title, "No history yet");
    EXPECT_FALSE(shown[0].first[0].isEnabled());

    // The store now has "docs" and "contents". The second is on screen, so a single row, "docs",
    // remains; the fixture's root was dropped by the clear above.
    panel->navigate(tree.path("docs"));
    ASSERT_TRUE(waitForListing(*panel));
    panel->navigate(tree.path("contents"));
    ASSERT_TRUE(waitForListing(*panel));
    panel->menus().showHistory(PanelMenuAnchor::historyButton);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].second, PanelMenuAnchor::historyButton);
    ASSERT_EQ(shown[1].first.size(), 1u) << "the folder shown is left out";
    EXPECT_EQ(shown[1].first[0].title, tree.path("docs").string());
    shown[1].first[0].block();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs"));

    Favorite server;
    server.name = "Server";
    server.path = "/srv";
    server.connectionID = Uuid::random();
    AppSettings::shared().setFavorites({server});
    // One favorite gives three rows: the server, a separator and the command to add the current
    // folder. The connection ID is what marks this favorite as a server.
    const PanelMenu favorites = panel->menus().favorites();
    ASSERT_EQ(favorites.size(), 3u);
    EXPECT_EQ(favorites[0].symbolName, "network");
    EXPECT_TRUE(favorites[1].isSeparator);
    EXPECT_EQ(favorites[2].title, "Add Current Folder to Favorites");
    favorites[2].block();
    EXPECT_EQ(host.performed.back(), CommandID::addToHotlist);
    // The settings outlive this test, so the default favorites are put back.
    AppSettings::shared().setFavorites(Favorite::defaultFavorites());

    // A menu kept after its panel closed does nothing.
    const PanelMenu recent = panel->menus().history();
    // Makes sure the row is a real folder and not the disabled "No history yet" placeholder, whose
    // action would prove nothing.
    ASSERT_TRUE(recent[0].isEnabled());
    const std::size_t performed = host.performed.size();
    // The blocks kept in both menus now outlive their panel, so they must notice that it is gone
    // before using it. The favorites row did reach the host earlier, so an unchanged count means
    // that it was really held back.
    panel.reset();
    recent[0].block();
    favorites[2].block();
    EXPECT_EQ(host.performed.size(), performed);
}

}  // namespace
}  // namespace skerro
