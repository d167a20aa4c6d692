/*
 * Checks how edited bytes reach the disk, either in place of the opened file or as a copy whose
 * destination comes from a fake dialog. The tests open a file, overwrite its first three bytes,
 * call save() or saveACopy(), and compare the disk, the message and the dirty state. save() first
 * makes sure that the file is still the one that was opened, and puts the old version into the
 * shared vault. saveACopy() writes the model's bytes to a new file and leaves the edits unsaved.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "HexEditorTestSupport.h"
#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/SafeCopyStore.h"
#include "hexeditor/HexEditorModel.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

class HexEditorSaveTest : public ::testing::Test {
protected:
    TempTree tree;
    std::shared_ptr<FakeSaveDialog> dialog = std::make_shared<FakeSaveDialog>();

    // The overwrite writes all three bytes of NEW although one is selected, so "old contents"
    // becomes "NEW contents" in memory while the disk keeps the old bytes. The file needs at least
    // three bytes, since overwriting past the end is refused.
    std::shared_ptr<HexEditorModel> openEdited(const fs::path& file) {
        auto model = HexEditorModel::open(file, HexEditorServices{.saveDialog = dialog});
        model->setLocked(false);
        model->select({0, 1});
        model->editHex = false;
        model->editText = "NEW";
        model->editBytes(HexEditOperation::overwrite);
        return model;
    }
    std::vector<std::string> entriesBeside(const fs::path& file) {
        std::vector<std::string> names = folderEntryNames(file.parent_path());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(HexEditorSaveTest, SavingReplacesTheFileThroughTheProtectedSave) {
    const fs::path file = tree.file("docs/data.bin", "old contents");
    auto model = openEdited(file);
    std::vector<bool> dirtyReports;
    int saves = 0;
    // Attached after the edit, so the first report in the list is the save's false.
    model->onDirty = [&](bool dirty) { dirtyReports.push_back(dirty); };
    model->onSave = [&] { ++saves; };
    ASSERT_TRUE(model->isDirty());
    EXPECT_TRUE(model->save());
    EXPECT_EQ(readFile(file), "NEW contents");
    EXPECT_EQ(model->message(), "File saved.");
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(dirtyReports, std::vector<bool>{false});
    EXPECT_EQ(model->stamp(), HexFileStamp::capture(file)) << "the stamp of the saved file";
    EXPECT_EQ(entriesBeside(file), std::vector<std::string>{"data.bin"}) << "no staging left beside it";

    SafeCopyStore& store = SafeCopyStore::shared();
    std::vector<std::string> vault;
    // The store is shared and may hold files from other tests, so the old contents are looked for
    // among its entries.
    for (const std::string& name : folderEntryNames(store.vaultFolder()))
        vault.push_back(readFile(store.vaultFolder() / name));
    EXPECT_NE(std::find(vault.begin(), vault.end(), "old contents"), vault.end()) << "the old version is in the vault";
    const std::vector<SafeCopyRecord> records = store.loadRecords();
    ASSERT_FALSE(records.empty());
    for (const SafeCopyRecord& record : records) EXPECT_TRUE(record.isFinished()) << record.state;

    // The history stays: undo makes it dirty again, and saving again works from the new stamp.
    model->undoOrRedo(false);
    EXPECT_TRUE(model->isDirty());
    EXPECT_TRUE(model->save());
    EXPECT_EQ(readFile(file), "old contents");
    EXPECT_TRUE(model->save()) << "nothing left to save";
}

TEST_F(HexEditorSaveTest, ARewriteThatKeepsSizeAndTimeIsCaughtByTheReread) {
    const fs::path file = tree.file("data.bin", "old contents");
    auto model = openEdited(file);
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    {
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, "OTHER", 5, 0), 5);
        ::close(fd);
        // The write kept the size at twelve bytes, and this puts both times back. save() can then
        // notice the change only by comparing the bytes.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    ASSERT_EQ(HexFileStamp::capture(file), model->stamp()) << "the stamp alone cannot tell";
    EXPECT_FALSE(model->save());
    EXPECT_EQ(model->message(), changedExternallyText);
    EXPECT_EQ(readFile(file), "OTHERontents") << "the other program's bytes stay";
    EXPECT_TRUE(model->isDirty());

    // A copy can still be saved.
    dialog->answer = tree.path("rescued.bin");
    // The copy is made from the bytes in the model, so it shows the edit and nothing of OTHER.
    model->saveACopy();
    EXPECT_EQ(model->message(), "Copy saved. The original remains unchanged.");
    EXPECT_EQ(readFile(tree.path("rescued.bin")), "NEW contents");
    EXPECT_TRUE(model->isDirty());
}

TEST_F(HexEditorSaveTest, LinkedOrProtectedFilesAreNotReplacedInPlace) {
    const fs::path linked = tree.file("linked.bin", "old contents");
    // Replacing a file gives its name to a new one, which would leave the second name on the old
    // contents.
    ASSERT_EQ(::link(linked.c_str(), tree.path("second-name.bin").c_str()), 0);
    tree.file("real/through.bin", "old contents");
    tree.symlink("alias", tree.path("real"));
    tree.file("app/Tool.app/Contents/inside.bin", "old contents");
    struct Case {
        const char* what;
        fs::path file;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"two hard links", linked},
             {"a path through a link", tree.path("alias/through.bin")},
             {"inside an application bundle", tree.path("app/Tool.app/Contents/inside.bin")},
         }) {
        // Opening and editing work in these cases. canSaveInPlace() reports the block in advance,
        // and save() has to refuse by itself as well.
        auto model = openEdited(c.file);
        EXPECT_FALSE(model->canSaveInPlace()) << c.what;
        EXPECT_FALSE(model->save()) << c.what;
        EXPECT_EQ(model->message(), protectedText) << c.what;
        EXPECT_EQ(readFile(c.file), "old contents") << c.what;
    }
}

TEST_F(HexEditorSaveTest, AFileTheUserMayNotWriteIsNotReplaced) {
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    const fs::path file = tree.file("mine.bin", "old contents", 0644);
    // Opened and edited while still root; the write check comes later, inside the lambda. Mode
    // 0644 lets another user read the file but not write it.
    auto model = openEdited(file);
    const int status = runUnprivileged([&] {
        // The number tells what went wrong: 1 if saving was allowed, 2 if it was refused with a
        // different message.
        if (model->canSaveInPlace() || model->save()) return 1;
        return model->message() == protectedText ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(file), "old contents");
}

TEST_F(HexEditorSaveTest, CopiesGoToANewFileOnly) {
    const fs::path file = tree.file("data.bin", "old contents");
    tree.file("existing.bin", "keep me");
    tree.symlink("to-data", file);
    tree.folder("Bundle.app");
    auto model = openEdited(file);
    struct Case {
        const char* what;
        fs::path destination;
        std::string message;
    };
    // The link case needs a comparison of the files themselves, as the two names differ. new.app
    // is refused although nothing of that name exists.
    for (const Case& c : std::initializer_list<Case>{
             {"the file itself", file, "Choose a different file for the copy."},
             {"a link to it", tree.path("to-data"), "Choose a different file for the copy."},
             {"a bundle", tree.path("Bundle.app/x.bin"),
              "Choose a location outside application bundles and protected system folders."},
             {"a name ending in .app", tree.path("new.app"),
              "Choose a location outside application bundles and protected system folders."},
         }) {
        dialog->answer = c.destination;
        model->saveACopy();
        EXPECT_EQ(model->message(), c.message) << c.what;
    }
    dialog->answer = tree.path("existing.bin");
    model->saveACopy();
    // This refusal carries the system's own error, so the text for EEXIST is looked for inside the
    // message.
    EXPECT_NE(model->message().find(std::error_code(EEXIST, std::generic_category()).message()), std::string::npos)
        << model->message();
    EXPECT_EQ(readFile(tree.path("existing.bin")), "keep me");
    EXPECT_EQ(dialog->proposed.front(), "data-copy.bin");

    // Fixes the umask so that the expected mode does not depend on the environment: 0666 without
    // the bits of 022 is 0644. The mask is process-wide, hence the reset after the copy.
    const mode_t mask = ::umask(022);
    dialog->answer = tree.path("fresh.bin");
    model->saveACopy();
    ::umask(mask);
    EXPECT_EQ(readFile(tree.path("fresh.bin")), "NEW contents");
    struct stat status {};
    ::lstat(tree.path("fresh.bin").c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0644u) << "the mode a new file gets";
    EXPECT_EQ(readFile(file), "old contents");
    EXPECT_TRUE(model->isDirty()) << "a copy leaves the edits unsaved";
    EXPECT_EQ(tree.listing(), "Bundle.app/\ndata.bin\nexisting.bin\nfresh.bin\nto-data -> " + file.string() + "\n");

    // An empty answer stands for a dismissed dialog. It was still asked, which makes 7 requests:
    // four refused destinations, existing.bin, fresh.bin and this one.
    dialog->answer.reset();
    model->saveACopy();
    EXPECT_EQ(dialog->proposed.size(), 7u);
}

TEST_F(HexEditorSaveTest, ACopyThatDoesNotFitLeavesNoFile) {
    const fs::path volume = tree.folder("small");
    auto mount = TestMount::tmpfs(volume, "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    const fs::path file = tree.path("big.bin");
    // 1 MiB cannot fit on a volume of 64 KiB, so the copy runs out of space.
    makeSizedFile(file, 1 << 20);
    auto model = openEdited(file);
    dialog->answer = volume / "copy.bin";
    model->saveACopy();
    EXPECT_NE(model->message().find(std::error_code(ENOSPC, std::generic_category()).message()), std::string::npos)
        << model->message();
    EXPECT_TRUE(folderEntryNames(volume).empty()) << "neither the copy nor its temporary stays";
}

// The suffix goes before the last extension, so archive.tar.gz still ends in .gz. The folder part
// is dropped.
TEST(HexEditorCopyNameTest, ProposedNames) {
    EXPECT_EQ(HexEditorModel::proposedCopyName("/a/data.bin"), "data-copy.bin");
    EXPECT_EQ(HexEditorModel::proposedCopyName("/a/README"), "README-copy");
    EXPECT_EQ(HexEditorModel::proposedCopyName("/a/archive.tar.gz"), "archive.tar-copy.gz");
}
