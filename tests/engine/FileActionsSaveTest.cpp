#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "core/DuvaneError.h"
#include "engine/FileActions.h"
#include "engine/FileSystemSupport.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "support/ErrorCapture.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

namespace {

const std::string changedExternally = "The file changed externally. Reopen it before editing.";

class FileActionsSaveTest : public ::testing::Test {
protected:
    TempTree tree{{"docs/notes.txt", "first version"}};
    SafeCopyStore store{tree.path("SafeCopy")};
    fs::path file = tree.path("docs/notes.txt");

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
    SafeFileIdentity first = save("second version", loaded());
    EXPECT_EQ(tree.read("docs/notes.txt"), "second version");
    EXPECT_EQ(first, loaded());
    EXPECT_EQ(first.mode & 07777, 0640u) << "the saved file keeps the old file's permissions";
    SafeFileIdentity second = save("third version", first);
    EXPECT_EQ(tree.read("docs/notes.txt"), "third version");
    EXPECT_EQ(second, loaded());
    EXPECT_TRUE(leftovers().empty()) << "no staging folder stays behind";
    for (const SafeCopyRecord& record : store.loadRecords()) EXPECT_TRUE(record.isFinished()) << record.state;
}

TEST_F(FileActionsSaveTest, BackupsFollowThePolicy) {
    SafeFileIdentity saved = save("with backup", loaded(), SafeCopyPolicy{.backup = true});
    EXPECT_EQ(vaultItems(), std::vector<std::string>{"first version"});
    save("without backup", saved, SafeCopyPolicy{.backup = false});
    EXPECT_EQ(vaultItems(), std::vector<std::string>{"first version"}) << "nothing more went to the vault";
    EXPECT_EQ(tree.read("docs/notes.txt"), "without backup");
}

TEST_F(FileActionsSaveTest, AFileTouchedFromOutsideIsNotOverwritten) {
    SafeFileIdentity expected = loaded();
    struct timespec times[2] = {{UTIME_OMIT, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);  // same contents, new identity
    EXPECT_EQ(duvaneErrorOf([&] { save("lost?", expected); }).description(), changedExternally);
    EXPECT_EQ(tree.read("docs/notes.txt"), "first version");
    EXPECT_TRUE(leftovers().empty());

    SafeFileIdentity folder = *SafeFileIdentity::capture(tree.path("docs"));
    EXPECT_EQ(
        duvaneErrorOf([&] { FileActions::saveEditedFile("x", tree.path("docs"), folder, {}, store); }).description(),
        changedExternally)
        << "only regular files are saved";
}

TEST_F(FileActionsSaveTest, ASaveWhileAnotherOperationRunsFailsAtOnce) {
    SafeFileIdentity expected = loaded();
    auto held = protectedOperationLock().acquireOnce();
    EXPECT_EQ(duvaneErrorOf([&] { save("blocked", expected); }).description(),
              "Another protected file operation is running.");
    EXPECT_EQ(tree.read("docs/notes.txt"), "first version");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FileActionsSaveTest, TheRecoveryStoreIsNeverEdited) {
    store.prepare();
    fs::path inside = tree.file("SafeCopy/Journal/some.json", "{}");
    EXPECT_EQ(duvaneErrorOf([&] {
                  FileActions::saveEditedFile("x", inside, *SafeFileIdentity::capture(inside), {}, store);
              }).description(),
              "Recovery storage is protected from direct transfer operations.");
}

TEST_F(FileActionsSaveTest, AStagedCopyAnUnfinishedRecordNamesIsKept) {
    fs::path staging = tree.folder("docs/.skerro-editor-TEST");
    fs::path staged = tree.file("docs/.skerro-editor-TEST/edited", "new contents");
    SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), staged, file);
    record.setState(SafeCopyRecord::State::commitPending);
    store.write(record);
    FileActions::removeStagingUnlessPending(store, staged, staging);
    EXPECT_EQ(tree.read("docs/.skerro-editor-TEST/edited"), "new contents");

    record.setState(SafeCopyRecord::State::completed);
    store.write(record);
    FileActions::removeStagingUnlessPending(store, staged, staging);
    EXPECT_FALSE(tree.exists("docs/.skerro-editor-TEST"));
}
