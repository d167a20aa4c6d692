// In-place rename on a real folder through the protected rename, and on a server in the background:
// what is selected, what is refused with which message, when the extension question comes and what
// its answers do.
#include "panels/PanelController.h"

#include <gtest/gtest.h>

#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "panels/PanelTestSupport.h"
#include "platform/BytePreservingEdit.h"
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

// The fixture lists a real temporary folder in one panel and drives the rename editor through
// begin(), which opens it on the cursor's item, and end(), which takes the typed text and a flag
// for cancelling. Outcomes are read from three places: the files on disk, the panel's cursor and
// editor state, and the alerts the recorders keep. Waiting is done by running the main dispatch
// queue, so nothing arrives in the panel until a test pumps it.
class PanelControllerRenameTest : public test::PanelControllerFixture {
protected:
    // The setting lives in the shared AppSettings, and several tests switch it off, so it is put
    // back on before every test here.
    void SetUp() override {
        AppSettings::shared().setConfirmExtensionChange(true);
        // A failing rename asks Retry / Skip as a copy does; these tests skip.
        setErrorPresenter([this](const std::exception_ptr&, const fs::path&) -> std::optional<ErrorAnswer> {
            // The count shows that the retry question came at all; skip lets the rename end with
            // its failure instead of starting over.
            ++errorPrompts;
            return ErrorAnswer::skip;
        });
    }

    // The presenter captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { setErrorPresenter(nullptr); }

    // Renames the item through the editor and waits until the rename and its listing are back.
    void rename(const std::string& from, const std::string& typed) {
        cursorOn(*panel, from);
        panel->rename().begin(false);
        panel->rename().end(typed, false);
        // Both conditions are needed: after the rename ends, the panel may still be loading the
        // listing that shows the new name. A timeout leaves just this helper, and the calling test
        // goes on to its own checks.
        ASSERT_TRUE(
            Dispatch::main().runUntil([&] { return !panel->rename().isRunning() && !panel->isLoadingListing(); }));
    }

    // Shows a server whose renames wait at a gate, and starts renaming "notes.txt" to "letter.txt"
    // there; returns once the server holds the rename.
    std::shared_ptr<TestProvider> startHeldServerRename() {
        // The server is mounted on the temporary folder, so its path "/" shows the same files and
        // a rename on the server can be checked with tree.exists().
        auto server = std::make_shared<TestProvider>();
        server->mountedAt = tree.root();
        panel->navigate("/", server, std::nullopt, false);
        EXPECT_TRUE(waitForListing(*panel));
        AppSettings::shared().setConfirmExtensionChange(false);
        // The gate is closed before end() starts the rename. With an open gate the rename could be
        // over before the wait below sees it held.
        server->gateRenames(true);
        cursorOn(*panel, "notes.txt");
        panel->rename().begin(false);
        panel->rename().end("letter.txt", false);
        // This is an expectation because ASSERT macros need a void function, and the helper
        // returns the server. Callers check HasFailure() instead before they go on.
        EXPECT_TRUE(server->waitForRenameWaiting()) << "the window's thread went on while the server works";
        return server;
    }

    // Every file holds a different letter, so reading a file back tells which original it is, even
    // if a rename put it under another name. A trailing slash makes a folder.
    test::TempTree tree{{"report.txt", "r"},       {"notes.txt", "n"},     {"README", "m"},   {"photo.jpg", "p"},
                        {"report.final.PDF", "f"}, {"backup.tar.gz", "b"}, {"taken.md", "t"}, {"folder/"}};
    test::ScopedRecorders recorders;
    int errorPrompts = 0;
    // The panel is declared last because its initializer needs the tree, and so it is also
    // destroyed first, while the tree and the recorders still exist.
    std::unique_ptr<PanelController> panel = test::makeListedPanel(tree.root(), &host);
};

// Runs begin() and a cancelling end() for several kinds of name, checking the selection, the
// edited row and the change sent to observers, then repeats the whole-name case through the key.
TEST_F(PanelControllerRenameTest, TheEditorSelectsTheNameBeforeItsExtensionOrAll) {
    std::vector<PanelChange> began;
    auto subscription = panel->observe([&](const PanelChange& change) {
        if (change.kind == PanelChange::Kind::renameBegan) began.push_back(change);
    });
    struct Case {
        const char* name;
        bool whole;
        std::pair<int, int> selection;
    };
    // In "report.final.PDF" only the last extension is left out: 16 characters less the 4 of
    // ".PDF" give 12. "backup.tar.gz" counts ".tar.gz" as one extension, so 6 characters remain.
    // Names without an extension are selected whole.
    for (const Case& c : std::initializer_list<Case>{{"report.final.PDF", false, {0, 12}},
                                                     {"report.final.PDF", true, {0, 16}},
                                                     {"backup.tar.gz", false, {0, 6}},
                                                     {"README", false, {0, 6}},
                                                     {"folder", false, {0, 6}}}) {
        SCOPED_TRACE(c.name);
        cursorOn(*panel, c.name);
        panel->rename().begin(c.whole);
        ASSERT_TRUE(panel->rename().item());
        EXPECT_EQ(panel->rename().item()->name, c.name);
        EXPECT_EQ(panel->rename().selectedRange(), c.selection);
        EXPECT_EQ(panel->rename().editRow(), panel->selection().cursor());
        ASSERT_FALSE(began.empty());
        // The observer is told which row to edit, and that must be the cursor's row, or the view
        // would open its editor on another item.
        EXPECT_EQ(began.back().firstRow, panel->selection().cursor());
        // The second argument cancels the edit, so the text "ignored" must not reach the disk; the
        // check after the loop relies on this.
        panel->rename().end("ignored", true);
        EXPECT_FALSE(panel->rename().item());
    }
    EXPECT_TRUE(tree.exists("report.final.PDF")) << "Escape renames nothing";

    // Shift+F2 selects everything through the panel's own key.
    cursorOn(*panel, "report.final.PDF");
    // The key press goes through the panel's key handler, so this covers the binding of Shift+F2
    // as well as the selection of all 16 characters.
    PanelController::KeyPress shiftF2;
    shiftF2.event.key = KeyboardKey::functionKey(2);
    shiftF2.event.modifiers.shift = true;
    EXPECT_TRUE(panel->fileTableKeyDown(shiftF2));
    EXPECT_EQ(panel->rename().selectedRange(), (std::pair<int, int>{0, 16}));
    // Cancelling closes the editor that the key press opened, without a rename to wait for.
    panel->rename().end("", true);
}

// Three reasons for begin() to refuse are tried in turn. The beep counter is not reset between
// them, so it must read 1, 2 and 3, one beep for each refusal.
TEST_F(PanelControllerRenameTest, NothingToRenameBeeps) {
    // Row 0 is the parent entry "..", which stands for the folder above and cannot be renamed from
    // here.
    panel->moveCursor(0);
    panel->rename().begin(false);
    EXPECT_FALSE(panel->rename().item()) << "the parent entry";
    EXPECT_EQ(recorders.presenter->beeps, 1);

    auto readOnly = std::make_shared<TestProvider>(TestProvider::Kind::archive);
    // The provider is made read-only before the panel navigates to it. The cursor is then put on
    // an ordinary file, so the refusal can only come from the provider.
    readOnly->writable = false;
    panel->navigate(tree.root(), readOnly, std::nullopt, false);
    ASSERT_TRUE(waitForListing(*panel));
    cursorOn(*panel, "notes.txt");
    panel->rename().begin(false);
    EXPECT_FALSE(panel->rename().item()) << "a provider that cannot write";
    EXPECT_EQ(recorders.presenter->beeps, 2);

    auto empty = test::makeListedPanel(tree.path("folder"), &host);
    // The folder is empty and the cursor is moved to -1, before the first row, so begin() finds no
    // item. This second panel reports to the same recorder, hence the third beep.
    empty->moveCursor(-1);
    empty->rename().begin(true);
    EXPECT_FALSE(empty->rename().item()) << "no item under the cursor";
    EXPECT_EQ(recorders.presenter->beeps, 3);
}

// A refused name has to leave one alert with an OK button and both files as they were, for a name
// already in use as well as for names that are not valid.
TEST_F(PanelControllerRenameTest, ATakenAnEmptyAndASlashedNameAreRefusedWithTheirMessages) {
    struct Case {
        std::string typed;
        std::string message;
    };
    // The invalid names are quoted as typed, so for the empty name the message ends right after
    // the colon and its space. A taken name is reported with its full path.
    const std::vector<Case> cases = {
        {"taken.md", "The destination already exists: " + tree.path("taken.md").string()},
        {"", "Invalid file name: "},
        {"sub/dir.txt", "Invalid file name: sub/dir.txt"},
        {"..", "Invalid file name: .."},
    };
    // Typing "taken.md" over "report.txt" also changes the extension. With the setting on, a
    // question would come first and the single alert expected below would not be the refusal.
    AppSettings::shared().setConfirmExtensionChange(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The recorder keeps adding alerts, so it is emptied for each case to make the count of 1
        // mean this rename alone.
        recorders.presenter->alerts.clear();
        rename("report.txt", c.typed);
        ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
        EXPECT_EQ(recorders.presenter->alerts[0].message, "Rename failed");
        EXPECT_EQ(recorders.presenter->alerts[0].informativeText, c.message);
        EXPECT_EQ(recorders.presenter->alerts[0].buttonTitles(), (std::vector<std::string>{"OK"}));
        // The contents are compared, not just the names: "r" and "t" show that neither file was
        // overwritten by the other.
        EXPECT_EQ(tree.read("report.txt"), "r");
        EXPECT_EQ(tree.read("taken.md"), "t") << "nothing was replaced";
    }
}

TEST_F(PanelControllerRenameTest, AChangedExtensionAsksAndTheAnswerDecidesTheName) {
    struct Case {
        const char* from;
        const char* typed;
        std::vector<std::string> buttons;  // empty: no question
        // Index of the button to press, from 0 for keeping the old extension to 2 for Cancel; -1
        // marks a case where no question may come.
        int answer;
        const char* result;  // the name afterwards
    };
    // The order matters, as later cases start from names left by earlier ones. "report.txt" typed
    // as "summary.md" with .txt kept becomes "summary.txt", the next case turns that into
    // "summary.md", and the third cancels and leaves "summary.md". A change of case alone, .jpg to
    // .JPG, asks nothing.
    const std::vector<Case> cases = {
        {"report.txt", "summary.md", {"Keep .txt", "Use .md", "Cancel"}, 0, "summary.txt"},
        {"summary.txt", "summary.md", {"Keep .txt", "Use .md", "Cancel"}, 1, "summary.md"},
        {"summary.md", "other.txt", {"Keep .md", "Use .txt", "Cancel"}, 2, "summary.md"},
        {"notes.txt", "notes", {"Keep .txt", "Use without extension", "Cancel"}, 0, "notes.txt"},
        {"README", "README.md", {"Keep without extension", "Use .md", "Cancel"}, 1, "README.md"},
        {"photo.jpg", "photo.JPG", {}, -1, "photo.JPG"},
        {"backup.tar.gz", "backup.zip", {"Keep .tar.gz", "Use .zip", "Cancel"}, 0, "backup.tar.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.typed);
        recorders.presenter->alerts.clear();
        // The answer is queued before the rename starts, because the question is put and answered
        // while the helper is still running.
        if (c.answer >= 0) recorders.presenter->answers = {c.answer};
        rename(c.from, c.typed);
        if (c.buttons.empty()) {
            EXPECT_TRUE(recorders.presenter->alerts.empty());
        } else {
            ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
            const PanelAlert& question = recorders.presenter->alerts[0];
            EXPECT_EQ(question.message, "Change file extension?");
            EXPECT_EQ(question.informativeText,
                      std::string("You are changing the extension of '") + c.from + "' to '" + c.typed +
                          "'. This can change which app opens the file. Renaming does not convert its contents.");
            EXPECT_EQ(question.buttonTitles(), c.buttons);
            // Return keeps the old extension and Escape cancels, so neither key alone can change
            // the file's type.
            EXPECT_TRUE(question.buttons[0].answersReturn);
            EXPECT_TRUE(question.buttons[2].answersEscape);
        }
        EXPECT_TRUE(tree.exists(c.result));
        // The exact name is compared because a file system that ignores case would find
        // "photo.JPG" even if the file were still called "photo.jpg".
        EXPECT_EQ(panel->cursorItem()->name, c.result) << "the cursor lands on the item under its name";
    }
    EXPECT_TRUE(recorders.presenter->open.empty());

    AppSettings::shared().setConfirmExtensionChange(false);
    recorders.presenter->alerts.clear();
    // "summary.md" is there because the third case above was cancelled. With the setting off the
    // extension changes at once.
    rename("summary.md", "summary.txt");
    EXPECT_TRUE(recorders.presenter->alerts.empty()) << "the setting is off";
    EXPECT_TRUE(tree.exists("summary.txt"));
}

// Covers a server rename twice: held at the gate and then let through, and failing with a
// permission error.
TEST_F(PanelControllerRenameTest, OnAServerTheRenameRunsInTheBackground) {
    const std::shared_ptr<TestProvider> server = startHeldServerRename();
    // The helper can only record a failure, so the test stops here if the rename was not held; the
    // steps below depend on it.
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(panel->rename().isRunning());
    server->gateRenames(false);
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !panel->rename().isRunning() && !panel->isLoadingListing(); }));
    EXPECT_TRUE(tree.exists("letter.txt"));
    EXPECT_EQ(panel->cursorItem()->name, "letter.txt");

    server->renameFailure =
        DuvaneError::general("Permission denied (server)").withCode(std::make_error_code(std::errc::permission_denied));
    // The count is taken after the first rename and its reload are over, so an equal count later
    // means the failed rename caused no further listing.
    const int listings = server->listings;
    errorPrompts = 0;
    rename("letter.txt", "again.txt");
    EXPECT_EQ(errorPrompts, 1) << "the failing rename asks Retry / Skip";
    // Alerts were not cleared after the first rename, so a count of 1 also shows that the
    // successful one raised none.
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    EXPECT_EQ(recorders.presenter->alerts[0].message, "Rename failed");
    EXPECT_EQ(recorders.presenter->alerts[0].informativeText, "Permission denied (server)");
    ASSERT_TRUE(recorders.presenter->alerts[0].error.has_value());
    EXPECT_EQ(recorders.presenter->alerts[0].error->code, std::errc::permission_denied);
    EXPECT_EQ(server->listings, listings) << "the listing is not reloaded";
    // After the failure the editor is closed and the cell is back to the old name, shown without
    // ".txt" as outside an edit.
    EXPECT_EQ(panel->rename().displayName(*panel->cursorItem()), "letter");
}

// The rename and its question hold the panel weakly: a panel closed meanwhile is not touched, and an
// answer that comes after it renames nothing.
TEST_F(PanelControllerRenameTest, APanelClosedWhileItsRenameRunsOrItsQuestionIsOpenIsLeftAlone) {
    const std::shared_ptr<TestProvider> server = startHeldServerRename();
    ASSERT_FALSE(HasFailure());
    // The panel is destroyed while the server still holds the rename, so the result comes back
    // when there is no panel to take it.
    panel.reset();
    server->gateRenames(false);
    // With the panel gone there is no isRunning() to ask, so the wait is on the shared queue
    // having no active jobs.
    ASSERT_TRUE(Dispatch::main().runUntil([] { return TransferQueue::shared().activeJobCount() == 0; }));
    EXPECT_TRUE(tree.exists("letter.txt")) << "the rename itself went on";

    panel = test::makeListedPanel(tree.root(), &host);
    // The helper that held the server rename switched the question off, and the second half of the
    // test needs it.
    AppSettings::shared().setConfirmExtensionChange(true);
    cursorOn(*panel, "report.txt");
    panel->rename().begin(false);
    panel->rename().end("summary.md", false);
    // No answer was queued in this test, so the question stays open and can be answered after the
    // panel is gone.
    ASSERT_EQ(recorders.presenter->open.size(), 1u) << "the question waits";
    panel.reset();
    // Button 1 is "Use .md", which would rename "report.txt" to "summary.md" if the panel were
    // still there. Cancel would prove nothing.
    recorders.presenter->answer(1);
    EXPECT_TRUE(tree.exists("report.txt"));
    EXPECT_FALSE(tree.exists("summary.md"));
}

TEST(BytePreservingEditTest, EveryByteTheUserDidNotTouchStaysAsItWas) {
    // The byte E9 opens a longer UTF-8 sequence, but a dot follows it, so the name is not valid
    // UTF-8. It is shown as the replacement character U+FFFD, which takes three bytes where the
    // name has one.
    const std::string name = "caf\xE9.txt";
    const std::string shown = "caf\uFFFD.txt";
    EXPECT_EQ(BytePreservingEdit::displayed(name), shown);
    struct Case {
        std::string typed;
        std::string name;
    };
    // Typing around the replacement character keeps the byte E9 behind it, whether the text is
    // added before it, after it or in the extension. A lone U+FFFD shares neither the start "c"
    // nor the end "t" of the old name, so it stays as typed.
    for (const Case& c : std::initializer_list<Case>{
             {shown, name},
             {"caf\uFFFD-2.txt", "caf\xE9-2.txt"},
             {"my caf\uFFFD.txt", "my caf\xE9.txt"},
             {"caf\uFFFD.md", "caf\xE9.md"},
             {"new.txt", "new.txt"},
             {"\uFFFD", "\uFFFD"},
             {"", ""},
         })
        EXPECT_EQ(BytePreservingEdit::restored(name, c.typed), c.name) << c.typed;
    // Both bad bytes look the same on screen, so they have to be told apart by position: the first
    // mark gives FF back and the last gives FE, even with an "x" typed between them.
    EXPECT_EQ(BytePreservingEdit::restored("\xFF\xFE", "\uFFFD\uFFFD"), "\xFF\xFE");
    EXPECT_EQ(BytePreservingEdit::restored("\xFF\xFE", "\uFFFDx\uFFFD"), "\xFFx\xFE");
    EXPECT_EQ(BytePreservingEdit::restored("plain", "plain"), "plain");
}

// F2 and Return without typing on a name that is not valid UTF-8 renames nothing; an edit keeps the
// bytes around it.
TEST_F(PanelControllerRenameTest, ANameThatIsNotUTF8KeepsItsBytesThroughTheEditor) {
    tree.file("caf\xE9.txt", "c");
    // The file was added after the fixture had listed the folder, so the panel needs a reload
    // before the cursor can be put on it.
    panel->reloadListing("caf\xE9.txt", false, false, {});
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !panel->isLoadingListing(); }));
    rename("caf\xE9.txt", BytePreservingEdit::displayed("caf\xE9.txt"));
    EXPECT_TRUE(tree.exists("caf\xE9.txt")) << "nothing was renamed";
    // This name would exist if the text in the editor had been used as it stands, without
    // restoring the byte E9.
    EXPECT_FALSE(tree.exists("caf\uFFFD.txt"));
    rename("caf\xE9.txt", "caf\uFFFD-2.txt");
    EXPECT_TRUE(tree.exists("caf\xE9-2.txt"));
    EXPECT_FALSE(tree.exists("caf\xE9.txt"));
}

TEST_F(PanelControllerRenameTest, TheNameCellShowsTheFullNameOnlyWhileItIsEdited) {
    cursorOn(*panel, "report.final.PDF");
    // A copy of the item is kept, so that the same item can be asked about with the column shown,
    // hidden, and during the edit.
    const FileItem item = *panel->cursorItem();
    EXPECT_EQ(panel->rename().displayName(item), "report.final");
    // Without an extension column nothing else would show ".PDF", so the name cell has to carry
    // the full name.
    panel->rename().setExtensionColumnShown(false);
    EXPECT_EQ(panel->rename().displayName(item), "report.final.PDF");
    panel->rename().setExtensionColumnShown(true);
    panel->rename().begin(false);
    EXPECT_EQ(panel->rename().displayName(item), "report.final.PDF") << "a reload while editing does not cut the name";
    panel->rename().end("", true);
    // The parent entry consists of dots only and must not be cut as if it had an extension.
    EXPECT_EQ(panel->rename().displayName(panel->listing().item(0)), "..");
    cursorOn(*panel, "folder");
    EXPECT_EQ(panel->rename().displayName(*panel->cursorItem()), "folder");
    cursorOn(*panel, "README");
    EXPECT_EQ(panel->rename().displayName(*panel->cursorItem()), "README");
}

}  // namespace
}  // namespace skerro
