#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "ArchiveTestSupport.h"
#include "archives/ArchiveJobs.h"
#include "archives/ArchiveService.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/SafeCopyStore.h"
#include "platform/StandardPaths.h"
#include "settings/Formatters.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

namespace fs = std::filesystem;

namespace skerro {
namespace {

using test::ArchiveItem;
using test::makeArchive;
using test::sortedNamesIn;
using test::TempTree;
using Type = ArchiveItem::Type;
namespace AS = ArchiveService;

void extractAll(const fs::path& archive, const fs::path& destination, OperationControl* control = nullptr) {
    AS::extractArchive(std::nullopt, archive, destination, control, AS::standardByteLimit, AS::standardEntryLimit,
                       AS::standardComponentLimit);
}

TEST(ArchiveExtractionTest, PublishesExactlyTheTopLevelItemsAndNoStagingFolder) {
    TempTree tree;
    const fs::path archive = tree.path("a.zip");
    makeArchive(archive, "zip", {{"a.txt", "A"}, {"docs/", "", Type::folder, 0755}, {"docs/b.txt", "B"}});
    const fs::path out = tree.folder("out");
    extractAll(archive, out);
    EXPECT_EQ(sortedNamesIn(out), (std::vector<std::string>{"a.txt", "docs"}));
    EXPECT_EQ(test::readFile(out / "docs/b.txt"), "B");
}

// Each file is checked against what was written to it, by its bytes while they are few and by
// digest past that: sizes on both sides of the reader's block and of that switch land whole.
TEST(ArchiveExtractionTest, FilesOfEverySizeLandWhole) {
    TempTree tree;
    const std::vector<std::size_t> sizes = {0, 1, 65535, 65536, 65537, 1 << 20, (1 << 20) + 1, (3 << 20) + 7};
    std::vector<ArchiveItem> items;
    std::uint32_t state = 12345;
    for (std::size_t size : sizes) {
        std::string content(size, '\0');
        for (char& byte : content) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        items.push_back({"f" + std::to_string(size), content});
    }
    for (const std::string format : {"tar.gz", "zip"}) {
        const fs::path archive = tree.path("sizes." + format);
        makeArchive(archive, format, items);
        const fs::path out = tree.folder("out-" + format);
        AS::unpackArchive(archive, out, nullptr);
        for (const ArchiveItem& item : items)
            EXPECT_TRUE(test::readFile(out / item.path) == item.data) << format << " " << item.path;
    }
}

TEST(ArchiveExtractionTest, RefusesADestinationThatIsNotAnEmptyFolder) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar");
    makeArchive(archive, "tar", {{"a.txt", "A"}});
    tree.file("busy/.hidden", "x");
    tree.file("plain", "x");
    tree.symlink("link", tree.folder("empty"));
    for (const std::string name : {"busy", "plain", "link", "missing"}) {
        try {
            extractAll(archive, tree.path(name));
            ADD_FAILURE() << name;
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::destinationExists) << name;
            EXPECT_EQ(error.payload(), tree.path(name).string());
        }
    }
    EXPECT_TRUE(fs::is_empty(tree.path("empty")));
}

TEST(ArchiveExtractionTest, AFileThatCannotBeCreatedKeepsItsOwnReason) {
    TempTree tree;
    const fs::path archive = tree.path("many.tar");
    std::vector<ArchiveItem> items;
    for (int i = 0; i < 40; ++i) items.push_back({"f" + std::to_string(i) + ".txt", "x"});
    makeArchive(archive, "tar", items);
    const fs::path volume = tree.folder("volume");
    auto mount = test::TestMount::tmpfs(volume, "size=32m,nr_inodes=16");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    const fs::path out = volume / "out";
    fs::create_directory(out);
    try {
        extractAll(archive, out);
        ADD_FAILURE() << "extracted 40 files onto a volume of 16 inodes";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::noSpace) << "a full volume is not a taken name: " << error.what();
        EXPECT_EQ(error.code(), std::error_code(ENOSPC, std::generic_category()));
    }
}

// An archive and a folder the caller holds are used through their descriptors alone: the archive
// is read from its start whatever its offset (the offset stays), its format told by its content; the
// folder receives the entries wherever it was moved, and a link put in its place leads nowhere.
TEST(ArchiveExtractionTest, AHeldArchiveIsUnpackedIntoTheHeldFolder) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar.gz");
    makeArchive(archive, "tar.gz", {{"a.txt", "A"}, {"docs/b.txt", "B"}});
    const int file = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const off_t end = ::lseek(file, 0, SEEK_END);
    const int folder = ::open(tree.folder("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    fs::rename(archive, tree.path("renamed"));
    fs::rename(tree.path("out"), tree.path("moved"));
    fs::create_directory_symlink(tree.folder("elsewhere"), tree.path("out"));

    AS::unpackHeldArchive(file, folder, nullptr);
    EXPECT_EQ(sortedNamesIn(tree.path("moved")), (std::vector<std::string>{"a.txt", "docs"}));
    EXPECT_EQ(test::readFile(tree.path("moved/docs/b.txt")), "B");
    EXPECT_TRUE(fs::is_empty(tree.path("elsewhere")));
    EXPECT_EQ(::lseek(file, 0, SEEK_CUR), end) << "the caller's offset is left as it was";

    // A second time: the folder is no longer empty.
    try {
        AS::unpackHeldArchive(file, folder, nullptr);
        ADD_FAILURE() << "unpacked into a full folder";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::destinationExists);
    }
    ::close(folder);
    ::close(file);

    // What is not a regular file is refused, however it is held.
    const fs::path fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int pipe = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    const int empty = ::open(tree.folder("empty").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    try {
        AS::unpackHeldArchive(pipe, empty, nullptr);
        ADD_FAILURE() << "unpacked a FIFO";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::unsupported);
    }
    EXPECT_TRUE(fs::is_empty(tree.path("empty")));
    ::close(empty);
    ::close(pipe);
}

// Whether a descriptor of this process is open on the file `path` names.
bool heldByThisProcess(const fs::path& given) {
    const fs::path path = fs::canonical(given);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable) == path) return true;
    }
    return false;
}

// Runs `work` on a thread whose control is paused from the start, so that it stops at its first
// checkpoint; once the thread holds `archive` open, runs `meanwhile`, then lets the work go on.
// Rethrows what the work threw.
void interruptOnceOpen(const fs::path& archive, const std::function<void(OperationControl*)>& work,
                       const std::function<void()>& meanwhile) {
    OperationControl control;
    control.pause();
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work(&control);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!heldByThisProcess(archive) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool held = heldByThisProcess(archive);
    if (held) meanwhile();
    control.resume();
    worker.join();
    ASSERT_TRUE(held) << "the work never opened the archive";
    if (failure) std::rethrow_exception(failure);
}

// Every check and pass of one unpack reads the one descriptor opened first: another archive put in
// the name's place after the first pass began is never read.
TEST(ArchiveExtractionTest, AnArchiveSwappedDuringTheUnpackIsNotRead) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar");
    makeArchive(archive, "tar", {{"first.txt", "first"}});
    const fs::path other = tree.path("other.tar");
    makeArchive(other, "tar", {{"other.txt", "other"}});
    const fs::path out = tree.folder("out");
    interruptOnceOpen(
        archive, [&](OperationControl* control) { AS::unpackArchive(archive, out, control); },
        [&] { fs::rename(other, archive); });
    EXPECT_EQ(sortedNamesIn(out), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(test::readFile(out / "first.txt"), "first");

    // The archive test reads it twice, both times from the same descriptor.
    makeArchive(other, "tar", {{"../evil", "E"}});
    interruptOnceOpen(
        archive, [&](OperationControl* control) { AS::testArchive(archive, control); },
        [&] { fs::rename(other, archive); });
}

// The destination is held before anything is checked or read: replaced by a link while the
// archive's first pass runs, it still receives the entries where it was moved, and the link's
// target receives nothing.
TEST(ArchiveExtractionTest, TheDestinationIsHeldBeforeTheArchiveIsRead) {
    TempTree tree;
    const fs::path archive = tree.path("a.zip");
    makeArchive(archive, "zip", {{"a.txt", "A"}});
    const fs::path out = tree.folder("out");
    const fs::path elsewhere = tree.folder("elsewhere");
    interruptOnceOpen(
        archive, [&](OperationControl* control) { AS::unpackArchive(archive, out, control); },
        [&] {
            fs::rename(out, tree.path("moved"));
            fs::create_directory_symlink(elsewhere, out);
        });
    EXPECT_EQ(sortedNamesIn(tree.path("moved")), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(ArchiveExtractionTest, AFailureInTheLastEntryOrACancelLeavesTheDestinationEmpty) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar");
    makeArchive(archive, "tar", {{"a.txt", "A"}, {"docs/b.txt", "B"}, {"../evil", "E"}});
    const fs::path out = tree.folder("out");
    EXPECT_THROW(extractAll(archive, out), DuvaneError);
    EXPECT_TRUE(fs::is_empty(out));

    const fs::path sound = tree.path("sound.tar");
    makeArchive(sound, "tar", {{"a.txt", "A"}});
    OperationControl control;
    control.cancel();
    EXPECT_THROW(extractAll(sound, out, &control), DuvaneError);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST(ArchiveExtractionTest, FreeSpaceBoundsTheExtraction) {
    TempTree tree;
    const fs::path volume = tree.folder("volume");
    auto mount = test::TestMount::tmpfs(volume, "size=20m");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    const fs::path fits = tree.path("fits.tar.gz");
    makeArchive(fits, "tar.gz", {{"a", std::string(2 << 20, 'a')}});
    const fs::path tooBig = tree.path("big.tar.gz");
    makeArchive(tooBig, "tar.gz", {{"a", std::string(2 << 20, 'a')}, {"b", std::string(4 << 20, 'b')}});

    const fs::path first = volume / "first";
    fs::create_directory(first);
    extractAll(fits, first);
    EXPECT_EQ(fs::file_size(first / "a"), 2u << 20);

    // Unpack straight into the small volume: refused by the limit, and nothing stays behind on it.
    UnpackJob job("Unpack", {tooBig}, false, volume / "second");
    fs::create_directory(volume / "second");
    JobContext context(nullptr);
    const TransferResult result = job.run(context);
    ASSERT_EQ(result.failures.size(), 1u) << "the volume is too small";
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::unsupported) << result.failures[0].message;
    // Said in sizes a person reads: what the unpack needs (the data and the margin kept free) and
    // what the volume has.
    const std::string needed = formatSize((6 << 20) + ArchiveService::freeSpaceMargin);
    EXPECT_NE(result.failures[0].message.find("Not enough free space: " + needed + " needed, "), std::string::npos)
        << result.failures[0].message;
    EXPECT_EQ(result.failures[0].message.find("bytes of data"), std::string::npos) << result.failures[0].message;
    EXPECT_TRUE(fs::is_empty(volume / "second"));
}

TEST(ArchiveExtractionTest, QuickLookGivesOneFileAloneInAFreshFolder) {
    TempTree tree;
    const fs::path archive = tree.path("a.zip");
    makeArchive(archive, "zip", {{"docs/readme.txt", "read me"}, {"top.txt", "top"}, {"docs/", "", Type::folder}});
    const auto quickLookFolders = [] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(StandardPaths::temporaryDirectory()))
            count += entry.path().filename().string().rfind("SkerroDuvane-QuickLook-", 0) == 0;
        return count;
    };
    const std::size_t before = quickLookFolders();

    const AS::QuickLookExtraction nested =
        AS::extractForQuickLook("docs/readme.txt", archive, 7, AS::quickLookByteLimit);
    EXPECT_EQ(nested.file, nested.temporaryDirectory / "readme.txt");
    EXPECT_EQ(test::readFile(nested.file), "read me");
    EXPECT_EQ(sortedNamesIn(nested.temporaryDirectory), std::vector<std::string>{"readme.txt"});
    EXPECT_EQ(quickLookFolders(), before + 1) << "the first folder is gone";
    EXPECT_EQ(nested.temporaryDirectory.filename().string().rfind("SkerroDuvane-QuickLook-", 0), 0u);
    struct stat status {};
    ASSERT_EQ(::stat(nested.temporaryDirectory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const AS::QuickLookExtraction top = AS::extractForQuickLook("top.txt", archive, 3, AS::quickLookByteLimit);
    EXPECT_EQ(top.file, top.temporaryDirectory / "top.txt");

    const fs::path tarball = tree.path("a.tar.gz");
    makeArchive(tarball, "tar.gz", {{"a", "a"}});
    const std::vector<std::tuple<std::string, fs::path, std::int64_t>> refused = {
        {"a", tarball, 1}, {"-rf", archive, 1}, {"docs/", archive, -1}, {"top.txt", archive, std::int64_t{2} << 30}};
    for (const auto& [path, file, size] : refused) {
        try {
            AS::extractForQuickLook(path, file, size, AS::quickLookByteLimit);
            ADD_FAILURE() << path;
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::unsafeArchiveEntry) << path;
            EXPECT_EQ(error.payload(), path);
        }
    }
    EXPECT_EQ(quickLookFolders(), before + 2) << "refusals leave no folder";
    fs::remove_all(nested.temporaryDirectory);
    fs::remove_all(top.temporaryDirectory);
}

// Folders come out as a plain "tar -x" leaves them: their archived mode under the file rule (the
// owner keeps full access, nobody else writes beyond what the umask allows) and their archived date;
// a folder without an entry of its own gets mkdir's mode under the same cap.
TEST(ArchiveExtractionTest, FoldersGetTheirArchivedModeAndDate) {
    constexpr std::int64_t y2001 = 978307200;  // 2001-01-01
    constexpr std::int64_t y2002 = 1009843200;
    constexpr std::int64_t y2003 = 1041379200;
    struct Case {
        mode_t umask;
        mode_t pkg, inner, locked, implied;  // expected modes
    };
    for (const Case& c : std::initializer_list<Case>{
             {022, 0755, 0750, 0700, 0755},
             {027, 0750, 0750, 0700, 0750},
             {002, 0755, 0750, 0700, 0775},
         }) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        TempTree tree;
        const fs::path archive = tree.path("a.tar.gz");
        makeArchive(archive, "tar.gz",
                    {
                        {.path = "pkg/", .type = Type::folder, .permissions = 0755, .modified = y2001},
                        {.path = "pkg/inner/", .type = Type::folder, .permissions = 0750, .modified = y2002},
                        {.path = "pkg/inner/f.txt", .data = "F", .permissions = 0640, .modified = y2003},
                        // A folder whose entry comes after its contents, and one closed to its owner.
                        {.path = "pkg/late/g.txt", .data = "G", .modified = y2003},
                        {.path = "pkg/late/", .type = Type::folder, .permissions = 0777, .modified = y2002},
                        {.path = "pkg/locked/", .type = Type::folder, .permissions = 0000, .modified = y2001},
                        {.path = "implied/sub/h.txt", .data = "H", .modified = y2003},
                    });
        const fs::path out = tree.folder("out");
        const mode_t previous = ::umask(c.umask);
        try {
            AS::unpackArchive(archive, out, nullptr);
        } catch (...) {
            ::umask(previous);
            throw;
        }
        ::umask(previous);

        struct Expected {
            const char* path;
            mode_t mode;
            std::optional<std::int64_t> modified;
        };
        for (const Expected& e : std::initializer_list<Expected>{
                 {"pkg", c.pkg, y2001},
                 {"pkg/inner", c.inner, y2002},
                 {"pkg/late", 0775 & ~c.umask, y2002},
                 {"pkg/locked", c.locked, y2001},
                 {"implied", c.implied, std::nullopt},
                 {"implied/sub", c.implied, std::nullopt},
                 {"pkg/inner/f.txt", 0640 & ~c.umask, y2003},
             }) {
            struct stat status {};
            ASSERT_EQ(::lstat((out / e.path).c_str(), &status), 0) << e.path;
            EXPECT_EQ(status.st_mode & 07777, e.mode) << e.path << " " << std::oct << (status.st_mode & 07777);
            if (e.modified) {
                EXPECT_EQ(status.st_mtim.tv_sec, *e.modified) << e.path;
            }
        }
        EXPECT_EQ(test::readFile(out / "pkg/late/g.txt"), "G");
    }
}

// A child killed while the extraction publishes leaves a record the recovery check settles.
TEST(ArchiveExtractionTest, AnInterruptedPublicationIsSettledByTheRecoveryCheck) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar");
    makeArchive(archive, "tar", {{"a.txt", "A"}, {"b.txt", "B"}});
    const fs::path out = tree.folder("out");
    const int status = test::runInChild([&] {
        SafeCopyStore::setAfterWriteHookForTesting([](const SafeCopyRecord& record) {
            // The second item's publication is about to happen: the first one is already in place.
            static int pending = 0;
            if (record.hasState(SafeCopyRecord::State::commitPending) && ++pending == 2) ::kill(::getpid(), SIGKILL);
        });
        AS::unpackArchive(archive, out, nullptr, {&SafeCopyStore::shared(), std::nullopt});
        return 0;
    });
    EXPECT_EQ(status, -1) << "the child died while publishing";
    std::vector<SafeCopyRecord> unfinished;
    for (const SafeCopyRecord& record : SafeCopyStore::shared().loadRecords())
        if (!record.isFinished()) unfinished.push_back(record);
    ASSERT_EQ(unfinished.size(), 2u) << "the unpack and the item it was publishing";
    const auto item = std::find_if(unfinished.begin(), unfinished.end(), [](const SafeCopyRecord& record) {
        return record.hasKind(SafeCopyRecord::Kind::nativeMove);
    });
    ASSERT_NE(item, unfinished.end());
    // Checking the item settles the unpack it belongs to: the publication is finished.
    const SafeCopyRecord settled = SafeCopyStore::shared().reconcile(*item);
    EXPECT_TRUE(settled.isFinished()) << settled.state;
    EXPECT_EQ(sortedNamesIn(out), (std::vector<std::string>{"a.txt", "b.txt"}));
    for (const SafeCopyRecord& record : SafeCopyStore::shared().loadRecords())
        EXPECT_TRUE(record.isFinished()) << record.kind << " " << record.state;
}

// A publishing rename that fails is reported with its own error and code, never as a taken name,
// and its failure is stored before the staging folder is touched: with the volume read-only the
// staging folder cannot go, and the record keeps it for the recovery check, which removes what was
// not yet published and says that the unpacking failed.
TEST(ArchiveExtractionTest, AFailedPublishingRenameKeepsItsErrorAndLeavesTheRestToTheCheck) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar");
    makeArchive(archive, "tar", {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
    const fs::path volume = tree.folder("volume");
    auto mount = test::TestMount::tmpfs(volume, "size=64m");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    const fs::path out = volume / "out";
    fs::create_directory(out);
    int pending = 0;
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.hasKind(SafeCopyRecord::Kind::nativeMove) && record.hasState(SafeCopyRecord::State::commitPending) &&
            ++pending == 2) {
            EXPECT_TRUE(mount->setReadOnly(true));
        }
    });
    try {
        AS::unpackArchive(archive, out, nullptr, {&SafeCopyStore::shared(), std::nullopt});
        ADD_FAILURE() << "published onto a read-only volume";
    } catch (const DuvaneError& error) {
        EXPECT_NE(error.kind(), DuvaneError::Kind::destinationExists) << error.what();
        EXPECT_EQ(error.code(), std::error_code(EROFS, std::generic_category())) << error.what();
    }
    SafeCopyStore::setAfterWriteHookForTesting(nullptr);
    ASSERT_TRUE(mount->setReadOnly(false));

    std::vector<SafeCopyRecord> unpacks;
    for (const SafeCopyRecord& record : SafeCopyStore::shared().loadRecords())
        if (!record.isFinished() && record.hasKind(SafeCopyRecord::Kind::unpack)) unpacks.push_back(record);
    ASSERT_EQ(unpacks.size(), 1u) << "the unpack waits for the check";
    EXPECT_EQ(unpacks[0].state, "recoveryRequired");
    const SafeCopyRecord settled = SafeCopyStore::shared().reconcile(unpacks[0]);
    EXPECT_EQ(settled.state, "failed");
    const std::vector<std::string> left = sortedNamesIn(out);
    ASSERT_EQ(left.size(), 1u) << "the item published before the failure stays, nothing staged is left";
    EXPECT_EQ(test::readFile(out / left[0]), left[0] == "a.txt" ? "A" : left[0] == "b.txt" ? "B" : "C");
    for (const SafeCopyRecord& record : SafeCopyStore::shared().loadRecords())
        EXPECT_TRUE(record.isFinished()) << record.kind << " " << record.state;
}

}  // namespace
}  // namespace skerro
