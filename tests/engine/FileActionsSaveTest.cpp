/*
 * Tests saving an edited document in place, on real files in a temporary folder. A save takes the
 * identity the file had when it was loaded, refuses if the file no longer matches, and returns the
 * new identity for the next save. The new contents are staged in a folder beside the document, and
 * the recovery store journals the operation and may keep a backup of the old contents. The tests
 * therefore look at three places: the document, the names left beside it and the store. The last
 * ones cover staging folders left by killed saves, which a later save sweeps away only under
 * strict conditions.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/DuvaneError.h"
#include "engine/FileActions.h"
#include "engine/FileSystemSupport.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "support/CrashHarness.h"
#include "support/ErrorCapture.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

namespace {

// Shared by two refusals: a file whose identity changed, and a target that is not a regular file.
const std::string changedExternally = "The file changed externally. Reopen it before editing.";

// The store is not prepared here, so the first save of a test also has to work with a store folder
// that does not exist yet.
class FileActionsSaveTest : public ::testing::Test {
protected:
    TempTree tree{{"docs/notes.txt", "first version"}};
    SafeCopyStore store{tree.path("SafeCopy")};
    fs::path file = tree.path("docs/notes.txt");

    // Captures the identity at the moment of the call, as an editor would on opening the file. A
    // test that wants a change noticed has to call this before making the change.
    SafeFileIdentity loaded() { return *SafeFileIdentity::capture(file); }
    SafeFileIdentity save(const std::string& contents, const SafeFileIdentity& expected,
                          SafeCopyPolicy policy = SafeCopyPolicy{}) {
        return FileActions::saveEditedFile(contents, file, expected, policy, store);
    }
    // Names in the file's folder besides the file itself (a staging folder would show here).
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const std::string& name : folderEntryNames(tree.path("docs")))
            if (name != "notes.txt") names.push_back(name);
        return names;
    }
    // Narrower than leftovers(): only names with the staging prefix, whether or not the rest of
    // the name is well formed.
    std::vector<std::string> stagingFolders() {
        std::vector<std::string> names;
        for (const std::string& name : leftovers())
            if (name.starts_with(".skerro-editor-")) names.push_back(name);
        return names;
    }
    // Returns contents instead of names, so a test can tell which version of the document was
    // kept.
    std::vector<std::string> vaultItems() {
        std::vector<std::string> contents;
        for (const std::string& name : folderEntryNames(store.vaultFolder()))
            contents.push_back(readFile(store.vaultFolder() / name));
        return contents;
    }
};

}  // namespace

TEST_F(FileActionsSaveTest, SavesTwiceInARowWithTheReturnedIdentity) {
    ::chmod(file.c_str(), 0640);
    // loaded() runs after the chmod above, so the expected identity already carries mode 0640.
    // Captured earlier, it would no longer describe the file.
    SafeFileIdentity first = save("second version", loaded());
    EXPECT_EQ(tree.read("docs/notes.txt"), "second version");
    // The returned identity must equal a fresh capture; otherwise the second save below would be
    // refused as an external change.
    EXPECT_EQ(first, loaded());
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(first.mode & 07777, 0640u) << "the saved file keeps the old file's permissions";
    SafeFileIdentity second = save("third version", first);
    EXPECT_EQ(tree.read("docs/notes.txt"), "third version");
    EXPECT_EQ(second, loaded());
    EXPECT_TRUE(leftovers().empty()) << "no staging folder stays behind";
    for (const SafeCopyRecord& record : store.loadRecords()) EXPECT_TRUE(record.isFinished()) << record.state;
}

// A backup holds the contents being replaced, not the new ones: the first save puts "first
// version" in the vault. The second save replaces "with backup" with backups off, so that text is
// not kept and the vault still has one item.
TEST_F(FileActionsSaveTest, BackupsFollowThePolicy) {
    SafeFileIdentity saved = save("with backup", loaded(), SafeCopyPolicy{.backup = true});
    EXPECT_EQ(vaultItems(), std::vector<std::string>{"first version"});
    save("without backup", saved, SafeCopyPolicy{.backup = false});
    EXPECT_EQ(vaultItems(), std::vector<std::string>{"first version"}) << "nothing more went to the vault";
    EXPECT_EQ(tree.read("docs/notes.txt"), "without backup");
}

TEST_F(FileActionsSaveTest, AFileTouchedFromOutsideIsNotOverwritten) {
    SafeFileIdentity expected = loaded();
    // UTIME_OMIT leaves the access time alone, while the modification time moves to a fixed old
    // value. An identity that compared contents or size alone would miss this.
    struct timespec times[2] = {{UTIME_OMIT, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);  // same contents, new identity
    EXPECT_EQ(duvaneErrorOf([&] { save("lost?", expected); }).description(), changedExternally);
    EXPECT_EQ(tree.read("docs/notes.txt"), "first version");
    EXPECT_TRUE(leftovers().empty());

    // The folder's identity is fresh and correct, so the refusal can only come from the kind of
    // the target.
    SafeFileIdentity folder = *SafeFileIdentity::capture(tree.path("docs"));
    EXPECT_EQ(
        duvaneErrorOf([&] { FileActions::saveEditedFile("x", tree.path("docs"), folder, {}, store); }).description(),
        changedExternally)
        << "only regular files are saved";
}

TEST_F(FileActionsSaveTest, ASaveWhileAnotherOperationRunsFailsAtOnce) {
    // Captured before the lock is taken and still valid, so the busy lock is the one reason for
    // this save to fail.
    SafeFileIdentity expected = loaded();
    auto held = protectedOperationLock().acquireOnce();
    EXPECT_EQ(duvaneErrorOf([&] { save("blocked", expected); }).kind(), DuvaneError::Kind::busy);
    EXPECT_EQ(tree.read("docs/notes.txt"), "first version");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FileActionsSaveTest, TheRecoveryStoreIsNeverEdited) {
    store.prepare();
    fs::path inside = tree.file("SafeCopy/Journal/some.json", "{}");
    // The identity is captured right here and matches, so it is the location inside the store that
    // causes the refusal.
    EXPECT_EQ(duvaneErrorOf([&] {
                  FileActions::saveEditedFile("x", inside, *SafeFileIdentity::capture(inside), {}, store);
              }).description(),
              "Recovery storage is protected from direct transfer operations.");
}

// Calls the cleanup step directly, with a record that names the staged copy. While the stored
// record is commitPending the copy may still be needed, so folder and contents stay; once it is
// completed, the folder goes with the file inside it.
TEST_F(FileActionsSaveTest, AStagedCopyAnUnfinishedRecordNamesIsKept) {
    fs::path staging = tree.folder("docs/.skerro-editor-TEST");
    fs::path staged = tree.file("docs/.skerro-editor-TEST/edited", "new contents");
    SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), staged, file);
    record.setState(SafeCopyRecord::State::commitPending);
    store.write(record);
    FileActions::removeStagingUnlessPending(store, staged, staging);
    EXPECT_EQ(tree.read("docs/.skerro-editor-TEST/edited"), "new contents");

    record.setState(SafeCopyRecord::State::completed);
    // The cleanup is handed the store and not the record, so the new state has to be written
    // before it can count.
    store.write(record);
    FileActions::removeStagingUnlessPending(store, staged, staging);
    EXPECT_FALSE(tree.exists("docs/.skerro-editor-TEST"));
}

// A save killed midway leaves its staging folder (a whole copy of the document) beside the file;
// the next save into that folder removes it, once no unfinished record needs the copy any more.
TEST_F(FileActionsSaveTest, TheNextSaveRemovesTheStagingFolderACrashLeft) {
    using State = SafeCopyRecord::State;
    struct Case {
        const char* name;
        CrashPoint point;
        bool recordUnfinished;  // the copy's record still names the staged copy
    };
    // The states differ in whether the record is finished when the process dies. After completed,
    // the next save may sweep the folder at once; after commitPending or copying, the record has
    // to be closed first.
    const std::vector<Case> cases = {
        {"published, not yet cleaned up", CrashPoint::after(State::completed), false},
        {"before publishing", CrashPoint::after(State::commitPending), true},
        {"while copying", CrashPoint::after(State::copying), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SafeFileIdentity before = loaded();
        const CrashResult crash = runUntilCrash(c.point, [&] { save("killed save", before); });
        ASSERT_TRUE(crash.killed) << crash.describe();
        // Has to be an ASSERT, since front() on the next line needs an element.
        ASSERT_EQ(stagingFolders().size(), 1u) << "the crash left the staging folder";
        const std::string left = stagingFolders().front();

        if (c.recordUnfinished) {
            // The unfinished record still holds the file, so this save is refused; its sweep runs all the same.
            try {
                save("next save", loaded());
            } catch (const DuvaneError&) {
            }
            EXPECT_EQ(stagingFolders(), std::vector<std::string>{left}) << "the copy an unfinished record names stays";
            // Closed as the user closes a record after reviewing it.
            SafeCopyStore reviewing(store.root());
            for (SafeCopyRecord record : reviewing.loadRecords()) {
                if (record.isFinished()) continue;
                // reconciled counts as finished, so the record stops protecting the staged copy
                // and the save below can sweep it.
                record.setState(SafeCopyRecord::State::reconciled, "reviewed");
                reviewing.write(record);
            }
        }
        // The identity is captured again because the killed save may already have replaced the
        // document, as in the published case; the one in before would then be refused.
        save("after the crash", loaded());
        EXPECT_TRUE(stagingFolders().empty()) << "the leftover staging folder is gone";
        EXPECT_EQ(tree.read("docs/notes.txt"), "after the crash");
    }
}

// Only staging folders that are ours for certain go: the name pattern, this user's, closed to
// others, nothing but the staged copy inside, and no save still running in it (another instance
// holds an flock on the folder while it saves).
TEST_F(FileActionsSaveTest, StagingFoldersThatMayNotBeLeftoversOfOursStay) {
    // The defaults build a folder that qualifies for removal. Each folder below except the first
    // breaks a single condition, so a survivor points to the check that kept it.
    const auto makeStaging = [&](const std::string& name, mode_t mode = 0700) {
        const fs::path folder = tree.folder("docs/" + name);
        writeFile(folder / "edited", "a whole copy", 0644);
        ::chmod(folder.c_str(), mode);
        return folder;
    };
    // Lacks its last digit. Each folder adds its own, 0 to 5, which gives distinct names that all
    // fit the pattern.
    const std::string uuid = "-0F8FAD5B-D9CB-469F-A165-70867728950";
    const fs::path stale = makeStaging(".skerro-editor" + uuid + "0");
    const fs::path foreign = makeStaging(".skerro-editor" + uuid + "1");
    // Giving a folder to another user takes privileges on Linux, so this test has to run as root.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    const fs::path extra = makeStaging(".skerro-editor" + uuid + "2");
    writeFile(extra / "notes.txt", "something else");
    const fs::path open = makeStaging(".skerro-editor" + uuid + "3", 0755);
    const fs::path notOurName = makeStaging(".skerro-editor-mine");
    const fs::path nested = makeStaging(".skerro-editor" + uuid + "4");
    // Here the expected name is present but is a folder, so checking the name alone would not be
    // enough.
    fs::remove(nested / "edited");
    fs::create_directory(nested / "edited");
    const fs::path live = makeStaging(".skerro-editor" + uuid + "5");

    // Another running instance in the middle of its save: it holds its staging folder locked.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t instance = ::fork();
    ASSERT_GE(instance, 0);
    // The child closes its own copy of the release pipe's writing end, or its read would never see
    // the end of file. The lock lasts as long as its descriptor, which is until the child exits.
    // _exit skips destructors, so the child does not take down the parent's temporary tree.
    if (instance == 0) {
        const int fd = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        char answer = locked ? 'L' : 'E';
        (void)::write(ready[1], &answer, 1);
        ::close(release[1]);
        (void)::read(release[0], &answer, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 0;
    // Blocks until the child has answered, so the save cannot start before the lock is in place.
    // The parent has closed its own writing end, so a child that died early gives 0 here and not a
    // hang.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'L');

    // Must run before the release pipe is closed; afterwards the child lets go of its lock and the
    // live folder would be an ordinary leftover.
    save("saved", loaded());
    ::close(release[1]);
    int status = 0;
    ::waitpid(instance, &status, 0);

    EXPECT_FALSE(fs::exists(stale)) << "a leftover of ours goes";
    for (const fs::path& kept : {foreign, extra, open, notOurName, nested, live})
        EXPECT_TRUE(fs::exists(kept)) << kept.filename();
    EXPECT_EQ(tree.read("docs/notes.txt"), "saved");
}
