/*
 * Exercises the FileActions calls for folders, files, renames, links, permissions and dates on a
 * real temporary tree. Tests build items under "base", act on them, and check both the answer and
 * what the disk holds. Calls for one item throw, while the permission and date calls take a list
 * of paths and return a list of failures. Rename and the permission calls also take a recovery
 * store and need the shared operation lock, so a test that holds that lock sees them answer busy.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/DuvaneError.h"
#include "engine/FileActions.h"
#include "engine/OpenDescriptor.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "support/ErrorCapture.h"
#include "support/FailureFacts.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

namespace {

// lstat reads the entry itself, so a link gives its own mode and not its target's. The mask drops
// the file type: a folder's 040750 becomes 0750. A failed lstat also answers 0, so a result of 0
// does not prove that the item exists.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

class FileActionsTest : public ::testing::Test {
protected:
    TempTree tree{{"base/", ""}};
    // Must stay below tree, whose path it takes while being constructed. Constructing it leaves
    // nothing on disk: a later test still finds "base/" as the only entry of the tree.
    SafeCopyStore store{tree.path("SafeCopy")};
};

}  // namespace

// ---- Folder descriptors ----

TEST_F(FileActionsTest, ChildNamesAreSortedByComposedFormAndKeepEveryName) {
    // "é" composed and decomposed are two names on Linux; both are listed, in a fixed order.
    for (const char* name : {"b", "\xC3\xA9", "e\xCC\x81", "a", "\xFF", "B"})
        tree.file(std::string("base/") + name, "");
    OpenDescriptor folder(FileActions::openDirectoryNoFollow(tree.path("base")));
    // The two forms of é are equal once composed, so a second rule must separate them: the
    // decomposed one, starting with byte 0x65, comes before the one starting with 0xC3. The lone
    // byte 0xFF is not valid UTF-8 but is still listed.
    EXPECT_EQ(FileActions::childNames(folder.get()),
              (std::vector<std::string>{"B", "a", "b", "e\xCC\x81", "\xC3\xA9", "\xFF"}));
}

TEST_F(FileActionsTest, OpeningAFolderRefusesALinkAsItsLastComponentOnlyWhenAsked) {
    tree.folder("real");
    tree.symlink("base/link", tree.path("real"));
    // A link in the path given is resolved once; afterwards every component is opened without
    // following links, so the descriptor is the real folder.
    OpenDescriptor folder(FileActions::openDirectoryNoFollow(tree.path("base/link")));
    // Compares the node and not the path, because the folder was reached through "base/link" and
    // must still turn out to be "real".
    EXPECT_TRUE(
        FileActions::identityOfDescriptor(folder.get()).sameNode(*SafeFileIdentity::capture(tree.path("real"))));
    EXPECT_THROW(FileActions::openDirectoryNoFollow(tree.path("base/missing")), std::system_error);
    EXPECT_THROW(FileActions::identityOfEntry(folder.get(), "missing"), std::system_error);
}

// ---- Creating ----

TEST_F(FileActionsTest, CreatesTheMissingFoldersOfATypedPath) {
    tree.folder("base/a");
    EXPECT_EQ(FileActions::createDirectory("a/b/c", tree.path("base")), tree.path("base/a/b/c"));
    EXPECT_TRUE(fs::is_directory(tree.path("base/a/b/c")));
    EXPECT_EQ(messageOf([&] { FileActions::createDirectory("a/b/c", tree.path("base")); }),
              DuvaneError::destinationExists(tree.path("base/a/b/c").string()).description());
    EXPECT_EQ(FileActions::createDirectory("x//y/", tree.path("base")), tree.path("base/x/y"));
}

TEST_F(FileActionsTest, RefusesTypedPathsThatAreNotPlainRelativeNames) {
    // One byte over the 255 that common Linux file systems allow for a name; the last check of
    // this test takes exactly 255.
    const std::string tooLong(256, 'n');
    for (const std::string& typed : {std::string("/tmp/x"), std::string(""), std::string("a/../b"), std::string("./a"),
                                     std::string("///"), "ok/" + tooLong}) {
        EXPECT_EQ(messageOf([&] { FileActions::createDirectory(typed, tree.path("base")); }),
                  DuvaneError::invalidName(typed).description())
            << typed;
    }
    // The case that matters here is "ok/" plus the long name: all components have to be checked
    // before the first folder is made, or "ok" would be left behind.
    EXPECT_EQ(tree.listing(), "base/\n") << "nothing was created";
    EXPECT_EQ(FileActions::createDirectory(std::string(255, 'n'), tree.path("base")),
              tree.path("base") / std::string(255, 'n'));
}

TEST_F(FileActionsTest, NeverCreatesAFolderBehindALink) {
    tree.folder("elsewhere");
    tree.symlink("base/a", tree.path("elsewhere"));
    // A plain mkdir of "base/a/b" would follow the link and succeed, since "elsewhere" exists.
    // Opening each component without following links makes it fail instead.
    EXPECT_THROW(FileActions::createDirectory("a/b", tree.path("base")), std::system_error);
    EXPECT_FALSE(tree.exists("elsewhere/b"));
}

TEST_F(FileActionsTest, CreatesFilesUnderTheNextFreeName) {
    struct Case {
        const char* name;
        std::vector<const char*> created;
    };
    // The number goes in front of the last extension, so the second archive.tar.gz becomes
    // "archive.tar (1).gz". A leading dot, or a final dot with nothing after it, does not start an
    // extension, so there the number goes at the end. Each call leaves its file for the next one
    // to run into, so the names must stand in this order.
    for (const Case& c : std::vector<Case>{
             {"New File.txt", {"New File.txt", "New File (1).txt", "New File (2).txt"}},
             {".env", {".env", ".env (1)"}},
             {"notes.", {"notes.", "notes. (1)"}},
             {"archive.tar.gz", {"archive.tar.gz", "archive.tar (1).gz"}},
         }) {
        for (const char* expected : c.created) {
            fs::path made = FileActions::createFile(c.name, tree.path("base"));
            EXPECT_EQ(made, tree.path("base") / expected) << c.name;
            EXPECT_EQ(fs::file_size(made), 0u);
            EXPECT_EQ(modeOf(made) & 0600, 0600u);
        }
    }
    EXPECT_EQ(messageOf([&] { FileActions::createFile("a/b", tree.path("base")); }),
              DuvaneError::invalidName("a/b").description());
    // The second call needs " (1)", four more bytes, which makes 259 and exceeds the limit. The
    // error gives the numbered name and not the one asked for.
    const std::string longest(255, 'l');
    FileActions::createFile(longest, tree.path("base"));
    EXPECT_EQ(messageOf([&] { FileActions::createFile(longest, tree.path("base")); }),
              DuvaneError::invalidName(longest + " (1)").description());
}

TEST_F(FileActionsTest, CreatingAFileWhereNoOneMayWriteIsAccessDenied) {
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    // 0555 lets the folder be listed and entered but not written to. Root passes that check
    // regardless, which is why the privileges are dropped.
    tree.folder("base/closed", 0555);
    const fs::path folder = tree.path("base/closed");
    // The verdict comes back as a number: 0 for the expected error, 1 for a DuvaneError that
    // differs in kind, text or code, 2 when nothing was thrown.
    int status = runUnprivileged([&] {
        try {
            FileActions::createFile("x", folder);
        } catch (const DuvaneError& error) {
            // The kind, the user's text and the system's own code.
            return error.kind() == DuvaneError::Kind::permissionDenied &&
                           error.description() ==
                               DuvaneError::permissionDenied((folder / "x").string()).description() &&
                           error.code() == std::error_code(EACCES, std::generic_category())
                       ? 0
                       : 1;
        }
        return 2;
    });
    EXPECT_EQ(status, 0);
}

// ---- Renaming and links ----

TEST_F(FileActionsTest, RenamesThroughTheProtectedRename) {
    fs::path item = tree.file("base/old.txt", "o");
    EXPECT_EQ(FileActions::rename(item, "new.txt", store), tree.path("base/new.txt"));
    EXPECT_EQ(tree.read("base/new.txt"), "o");
    ASSERT_EQ(store.loadRecords().size(), 1u);
    EXPECT_EQ(store.loadRecords()[0].kind, "rename");
    EXPECT_EQ(FileActions::rename(tree.path("base/new.txt"), "new.txt", store), tree.path("base/new.txt"));
}

TEST_F(FileActionsTest, RenameRefusesBadNamesBeforeTheLockAndABusyLockAfter) {
    fs::path item = tree.file("base/a", "a");
    // Stays held to the end of the test, so the error each call gives tells which check comes
    // first: the name, then whether the item exists, then the lock. Only the last call, with a
    // good name and an existing item, gets as far as busy.
    auto held = protectedOperationLock().acquireOnce();
    for (const char* name : {"x/y", "..", ""})
        EXPECT_EQ(factsOf(duvaneErrorOf([&] { FileActions::rename(item, name, store); })),
                  (FailureFacts{name, DuvaneError::Kind::invalidName}))
            << name;
    EXPECT_EQ(factsOf(duvaneErrorOf([&] { FileActions::rename(tree.path("base/gone"), "b", store); })),
              (FailureFacts{tree.path("base/gone").string(), DuvaneError::Kind::notFound}));
    EXPECT_EQ(factsOf(duvaneErrorOf([&] { FileActions::rename(item, "b", store); })),
              (FailureFacts{"", DuvaneError::Kind::busy}));
    EXPECT_TRUE(tree.exists("base/a"));
}

TEST_F(FileActionsTest, LinksAreMadeOnlyWhereNothingIs) {
    FileActions::createSymbolicLink(tree.path("base/link"), tree.path("somewhere/that/is/not"));
    EXPECT_EQ(fs::read_symlink(tree.path("base/link")), tree.path("somewhere/that/is/not"));
    // A dangling link counts as something.
    EXPECT_EQ(messageOf([&] { FileActions::createSymbolicLink(tree.path("base/link"), tree.path("base")); }),
              DuvaneError::destinationExists(tree.path("base/link").string()).description());
    EXPECT_EQ(messageOf([&] { FileActions::createSymbolicLink(tree.path("missing/link"), tree.path("base")); }),
              DuvaneError::notFound(tree.path("missing/link").string()).description());
}

// ---- Permissions ----

TEST_F(FileActionsTest, RecursivePermissionsSkipLinksAndReachEverythingElse) {
    tree.build({{"base/t/file", "f"}, {"base/t/sub/deep", "d"}, {"target", "keep my mode"}});
    tree.symlink("base/t/link", tree.path("target"));
    ::chmod(tree.path("target").c_str(), 0644);
    // The link is reported as a failure and not passed over silently. On Linux chmod follows
    // links, so changing it by path would alter "target", which lies outside the folder.
    auto failures = FileActions::setPermissions(0750, {tree.path("base/t")}, true, store);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(factsOf(failures[0]),
              (FailureFacts{tree.path("base/t/link").string(), DuvaneError::Kind::unsupportedType}));
    for (const char* path : {"base/t", "base/t/file", "base/t/sub", "base/t/sub/deep"})
        EXPECT_EQ(modeOf(tree.path(path)), 0750u) << path;
    EXPECT_EQ(modeOf(tree.path("target")), 0644u) << "a link's target is never changed";

    failures = FileActions::setPermissions(0600, {tree.path("base/t/sub")}, false, store);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(modeOf(tree.path("base/t/sub")), 0600u);
    EXPECT_EQ(modeOf(tree.path("base/t/sub/deep")), 0750u);
}

TEST_F(FileActionsTest, RecursivePermissionsRefuseFoldersBelowTheWalksDepthLimit) {
    // top is level 0; the chain's folder n levels down is level n. A chain of 20,000 levels used to
    // exhaust the stack.
    for (int levels : {513, 20000}) {
        SCOPED_TRACE(std::to_string(levels) + " levels");
        // 513 is the shortest chain with a folder below the refused one at level 512, which the
        // last check needs: modeOf answers 0 for a missing path, so with a shorter chain that
        // check would pass without looking at anything.
        const fs::path top = tree.folder("base/top");
        makeFolderChain(top, levels);
        fs::path level511 = top;
        for (int i = 0; i < 511; ++i) level511 /= "d";
        writeFile(level511 / "f", "at level 512", 0644);

        auto failures = FileActions::setPermissions(0700, {top}, true, store);
        // One failure stands for the whole branch; the folders below level 512 are not reported
        // one by one.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0], (TransferFailure{(level511 / "d").string(), "Folder nesting is too deep."}));
        EXPECT_EQ(modeOf(top), 0700u);
        EXPECT_EQ(modeOf(level511), 0700u) << "level 511 is still changed";
        EXPECT_EQ(modeOf(level511 / "f"), 0700u) << "so are the files it holds";
        EXPECT_NE(modeOf(level511 / "d"), 0700u) << "the folder at level 512 is left as it was";
        EXPECT_NE(modeOf(level511 / "d" / "d"), 0700u);

        // With 20,000 levels the full path has over 40,000 bytes, far more than the 4,096 Linux
        // takes in one call, so the chain has its own removal. Both steps must be done before the
        // next round builds "base/top" again.
        removeFolderChain(top);
        fs::remove_all(top);
    }
}

TEST_F(FileActionsTest, PermissionsAreRefusedForTheStoreAndWhileTheLockIsHeld) {
    fs::path a = tree.file("base/a", "a");
    store.prepare();
    // The store is refused, "a" is changed and "gone" is missing: a failing item does not stop the
    // ones after it, and the failures come in the order of the paths.
    auto failures = FileActions::setPermissions(0600, {store.root(), a, tree.path("base/gone")}, false, store);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0], (TransferFailure{store.root().string(),
                                            "Recovery storage is protected from direct transfer operations."}));
    EXPECT_EQ(factsOf(failures[1]),
              (FailureFacts{tree.path("base/gone").string(), DuvaneError::Kind::notFound, errnoCode(ENOENT)}))
        << "the system's own code is kept";
    EXPECT_EQ(modeOf(a), 0600u);
    EXPECT_EQ(modeOf(store.root()), 0700u);

    auto held = protectedOperationLock().acquireOnce();
    // A busy lock is reported once for each path given, even when the same one is given twice.
    failures = FileActions::setPermissions(0644, {a, a}, false, store);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].kind, DuvaneError::Kind::busy) << failures[1].message;
    EXPECT_EQ(modeOf(a), 0600u);
}

TEST_F(FileActionsTest, AnOwnerRepairsItemsTheyCannotRead) {
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    tree.build({{"base/shut/inner", "i"}, {"base/locked", "secret"}});
    // Linux lets an owner change an item's mode whatever that mode is, so the items must belong to
    // the user the lambda below runs as.
    for (const char* path : {"base/shut", "base/shut/inner", "base/locked"})
        ASSERT_EQ(::chown(tree.path(path).c_str(), 65534, 65534), 0);
    ::chmod(tree.path("base/locked").c_str(), 0);
    ::chmod(tree.path("base/shut/inner").c_str(), 0);
    ::chmod(tree.path("base/shut").c_str(), 0300);  // can enter, cannot list
    const fs::path locked = tree.path("base/locked");
    const fs::path shut = tree.path("base/shut");
    // The unprivileged user needs a store and the lock file of its own for the while.
    tree.folder("nobody", 0755);
    ASSERT_EQ(::chown(tree.path("nobody").c_str(), 65534, 65534), 0);
    const fs::path lockFolder = protectedOperationLock().lockFile().parent_path();
    fs::create_directories(lockFolder);
    writeFile(protectedOperationLock().lockFile(), "", 0600);
    // The folder above the lock folder is set to 0711 so that the other user can pass through it;
    // its old mode is kept here to be put back.
    struct stat above {};
    ::stat(lockFolder.parent_path().c_str(), &above);
    ::chmod(lockFolder.parent_path().c_str(), 0711);
    for (const fs::path& path : {lockFolder, protectedOperationLock().lockFile()}) ::chown(path.c_str(), 65534, 65534);
    int status = runUnprivileged([&] {
        SafeCopyStore own(tree.path("nobody/SafeCopy"));
        auto failures = FileActions::setPermissions(0640, {locked}, false, own);
        if (!failures.empty()) return 1;
        // A folder that cannot be listed keeps its mode; the failure names it.
        failures = FileActions::setPermissions(0700, {shut}, true, own);
        if (failures.size() != 1 || failures[0].path != shut.string()) return 2;
        return 0;
    });
    // Undone before the checks, so that the lock is in root's hands again whatever the result.
    for (const fs::path& path : {lockFolder, protectedOperationLock().lockFile()}) ::chown(path.c_str(), 0, 0);
    ::chmod(lockFolder.parent_path().c_str(), above.st_mode & 07777);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(modeOf(locked), 0640u);
    EXPECT_EQ(modeOf(shut), 0300u);
}

// ---- Dates ----

TEST_F(FileActionsTest, ModificationDatesAreSetOnItemsAndOnLinksThemselves) {
    fs::path file = tree.file("base/file", "f");
    fs::path target = tree.file("target", "t");
    fs::path link = tree.symlink("base/link", target);
    struct stat targetBefore {};
    ::lstat(target.c_str(), &targetBefore);
    // The quarter second must arrive as 250,000,000 ns, which shows that the date is not cut to
    // whole seconds.
    const Date date = std::chrono::system_clock::from_time_t(1'600'000'000) + std::chrono::milliseconds(250);
    auto failures = FileActions::setModificationDates({file, link, tree.path("base/gone")}, date);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(factsOf(failures[0]),
              (FailureFacts{tree.path("base/gone").string(), DuvaneError::Kind::notFound, errnoCode(ENOENT)}));
    // lstat reads the link's own time. The target was created moments ago, so the comparison below
    // would show it if the link had been followed.
    for (const fs::path& path : {file, link}) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        EXPECT_EQ(status.st_mtim.tv_sec, 1'600'000'000) << path;
        EXPECT_EQ(status.st_mtim.tv_nsec, 250'000'000) << path;
    }
    struct stat targetAfter {};
    ::lstat(target.c_str(), &targetAfter);
    EXPECT_EQ(targetAfter.st_mtim.tv_sec, targetBefore.st_mtim.tv_sec);
}
