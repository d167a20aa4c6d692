/*
 * Tests a journal that keeps copy operations as files on disk: how records are written alone or in
 * groups, loaded, indexed while unfinished, checked for overlapping paths and discarded. Most
 * journal tests write records through a store on a temporary tree and then ask two witnesses, the
 * same store, which may answer from memory, and a second store on the same root, which has to
 * start from disk. Tests that change files behind the store's back also set modification times by
 * hand, because the store relies on them to notice changes. The operation lock and the two test
 * hooks are shared by the whole process: releasing the lock saves the index file, and a hook has
 * to be set back to nullptr before the locals it captured go away.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <set>

#include "core/DuvaneError.h"
#include "engine/HeldFolder.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "platform/StandardPaths.h"
#include "support/FailureFacts.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::FailureFacts;
using skerro::test::TempTree;
using skerro::test::thrownFacts;

namespace fs = std::filesystem;

namespace {

// Gives the record a random id and sets its state as plain text, so a test can start from
// whichever state it needs without passing through setState. The default state counts as
// unfinished: a record made without a third argument appears in pendingIDs and blocks overlapping
// paths once it is written.
SafeCopyRecord recordFor(const fs::path& source, const fs::path& destination, const char* state = "copying") {
    SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), source, destination);
    record.state = state;
    return record;
}

// Takes in whatever entry lies in the folder, not just record files, so comparing the result with
// an exact set also shows that no temporary or spare file stayed behind. The folder has to exist,
// or the iterator throws.
std::set<std::string> journalNames(const SafeCopyStore& store) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(store.journalFolder())) names.insert(entry.path().filename());
    return names;
}

// Asks the store's index of unfinished records, not the journal files, so the answer may come from
// memory. A test that wants to know what is on disk calls this on a newly made store.
std::set<Uuid> pendingIDs(SafeCopyStore& store) {
    std::set<Uuid> ids;
    for (const auto& entry : store.pendingEntries()) ids.insert(entry.record.id);
    return ids;
}

// Sets the folder's modification time far into the past, so the next change of its entries moves it
// whatever the granularity of the file system's clock.
void ageFolder(const fs::path& folder) {
    // The first element is the access time and the second the modification time. The second is the
    // one these tests depend on.
    const struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    // A failed ASSERT returns from this helper alone. The calling test records the failure and
    // runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the set-id and
// sticky bits beside the permissions, so a comparison with 0700 also demands that those are off.
// If lstat fails, the zeroed struct makes the result 0 and the failure is recorded.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Writes around the store, so neither its index nor its hooks hear of the change. The mode is the
// one the store gives its own files.
void putFile(const fs::path& path, const std::string& bytes) { test::writeFile(path, bytes, 0600); }

// Folds success, a DuvaneError and other standard exceptions into one string that a test can
// compare in a single step. The prefix "other: " keeps a system error from being mistaken for a
// DuvaneError with the same text.
std::string expectError(const std::function<void()>& body) {
    try {
        body();
    } catch (const DuvaneError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no error";
}

}  // namespace

// Compares paths and neither prepares nor writes anything through the shared store, which lies in
// the application support folder and not in a TempTree.
TEST(SafeCopyStoreTest, SharedStoreLivesInTheApplicationSupportFolder) {
    EXPECT_EQ(SafeCopyStore::shared().root(), StandardPaths::applicationSupport() / "SafeCopy");
    EXPECT_EQ(SafeCopyStore::shared().journalFolder(), StandardPaths::applicationSupport() / "SafeCopy" / "Journal");
    EXPECT_EQ(SafeCopyStore::shared().vaultFolder(), StandardPaths::applicationSupport() / "SafeCopy" / "Vault");
}

TEST(SafeCopyStoreTest, PrepareMakesPrivateFoldersAndRefusesLinksAndFiles) {
    TempTree tree;
    // The folders deep and er do not exist yet, so prepare has to make the whole chain down to the
    // root before it can make the Journal and Vault inside.
    SafeCopyStore store(tree.path("deep/er/SafeCopy"));
    store.prepare();
    for (const fs::path& folder : {store.root(), store.journalFolder(), store.vaultFolder()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;

    // Two different obstacles: in the first the root itself is a link to a real folder, in the
    // second the root is a proper folder but a regular file sits where the Journal belongs. Both
    // must give the same refusal.
    TempTree other{{"real/", ""}, {"linked -> real", ""}, {"plain/", ""}, {"plain/Journal", "a file"}};
    EXPECT_EQ(expectError([&] { SafeCopyStore(other.path("linked")).prepare(); }), "Unsafe recovery storage path.");
    EXPECT_EQ(expectError([&] { SafeCopyStore(other.path("plain")).prepare(); }), "Unsafe recovery storage path.");
}

TEST(SafeCopyStoreTest, WidenedJournalPermissionsAreClosedAgainOnTheNextWrite) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    store.write(recordFor("/a", "/b", "completed"));
    ::chmod(store.journalFolder().c_str(), 0755);
    // Loading is enough to bring the folder back to 0700; no further record has to be written for
    // it.
    store.loadRecords();
    EXPECT_EQ(modeOf(store.journalFolder()), 0700u);
}

TEST(SafeCopyStoreTest, WritesReplaceTheRecordsOneFileAtomicallyAndLeaveNoTemporaryFile) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord record = recordFor("/src/x", "/dst/x");
    store.write(record);
    // The id stays the same, so the second write has to land on the first one's file. The changed
    // state and the digest let the later comparison tell the new version from the old.
    record.setState(SafeCopyRecord::State::commitPending);
    record.digest = std::string(64, 'f');
    store.write(record);

    EXPECT_EQ(journalNames(store), std::set<std::string>{record.idText() + ".json"});
    fs::path file = store.journalFolder() / (record.idText() + ".json");
    EXPECT_EQ(modeOf(file), 0600u);
    // The file holds the encoded text and nothing more. Other tests depend on this when they forge
    // a record by passing encoded() to putFile.
    EXPECT_EQ(test::readFile(file), record.encoded());
    auto loaded = store.loadRecords();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], record);
}

// A group's records written as one step: they land together in one group file (a second version
// exchanged with the first, which is kept as a spare to rewrite), each as its own file would hold
// it; the index of unfinished records follows, and the test hook sees every record in order.
TEST(SafeCopyStoreTest, RecordsWrittenTogetherLandInOneGroupFileAndKeepTheIndex) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    std::vector<SafeCopyRecord> records;
    for (const char* name : {"a", "b", "c"})
        records.push_back(recordFor(fs::path("/src") / name, fs::path("/dst") / name));
    std::vector<std::string> seen;
    // The hook is static and captures seen by reference, so it stays in force for other stores too
    // until it is cleared after the second write.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) { seen.push_back(record.idText()); });
    // Builds the pointers anew from records on each call, so the second call writes the states
    // changed in between. The folder descriptor is opened and closed here; the store just borrows
    // it for the flush.
    const auto together = [&] {
        std::vector<const SafeCopyRecord*> pointers;
        for (const SafeCopyRecord& record : records) pointers.push_back(&record);
        // The tree's own folder stands for a destination folder flushed with the records.
        const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        store.writeTogether(pointers, {{folder, tree.root()}});
        ::close(folder);
    };
    together();
    // Read before the second write, so it shows that the group write itself feeds the index,
    // without a call to write for the single records.
    EXPECT_EQ(pendingIDs(store), (std::set<Uuid>{records[0].id, records[1].id, records[2].id}));
    const std::set<std::string> firstNames = journalNames(store);
    ASSERT_EQ(firstNames.size(), 1u) << "one file for the whole group";
    const fs::path groupFile = store.journalFolder() / *firstNames.begin();
    EXPECT_EQ(groupFile.extension(), ".group");

    // The three states are chosen to split the group: commitPending is still unfinished, while
    // completed and failed both count as settled. Of three records the index must therefore keep
    // just the first.
    records[0].setState(SafeCopyRecord::State::commitPending);
    records[1].setState(SafeCopyRecord::State::completed);
    records[2].setState(SafeCopyRecord::State::failed, "no");
    together();
    SafeCopyStore::setAfterWriteHookForTesting(nullptr);

    // The group's name inside the file has to equal the file name without its extension, and the
    // records are joined by commas in the order they were passed.
    EXPECT_EQ(test::readFile(groupFile), "{\"schema\":1,\"group\":\"" + groupFile.stem().string() + "\",\"records\":[" +
                                             records[0].encoded() + "," + records[1].encoded() + "," +
                                             records[2].encoded() + "]}")
        << "each record as its own file would hold it, in the group's order";
    EXPECT_EQ(modeOf(groupFile), 0600u);
    // The older version waits as a spare for the next write; dropping it leaves the records alone.
    EXPECT_EQ(journalNames(store).size(), 2u);
    // Until this call the folder holds two files, the current group file and the version it
    // replaced. Without it the comparison with the one first name would fail.
    store.dropSpares();
    EXPECT_EQ(journalNames(store), firstNames) << "no temporary file is left";
    EXPECT_EQ(pendingIDs(store), std::set<Uuid>{records[0].id});
    SafeCopyStore fresh(tree.path("SafeCopy"));
    EXPECT_EQ(pendingIDs(fresh), std::set<Uuid>{records[0].id}) << "read from the journal itself";
    std::vector<SafeCopyRecord> loaded = fresh.loadRecords();
    // Loading sorts by update time, which need not match the order in the group. Sorting by source
    // gives back /src/a, /src/b, /src/c, the order of the records vector.
    std::sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) { return a.source < b.source; });
    EXPECT_EQ(loaded, records);
    const std::vector<std::string> expectedOrder{records[0].idText(), records[1].idText(), records[2].idText()};
    // Two writes of three records give six calls of the hook, including those for records that
    // became completed or failed.
    EXPECT_EQ(seen, (std::vector<std::string>{expectedOrder[0], expectedOrder[1], expectedOrder[2], expectedOrder[0],
                                              expectedOrder[1], expectedOrder[2]}));
}

TEST(SafeCopyStoreTest, LoadsNewestFirstAndIgnoresOtherExtensions) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord older = recordFor("/a", "/b");
    // Fixed times replace the clock, since two records made in quick succession might otherwise be
    // too close together for their order to mean anything.
    older.updated = dateFromSecondsSinceReferenceDate(100);
    SafeCopyRecord newer = recordFor("/c", "/d");
    newer.updated = dateFromSecondsSinceReferenceDate(200);
    store.write(older);
    store.write(newer);
    // None of these three may reach the parser, since the strict load fails on a bad record. The
    // bare name ".json" belongs here because std::filesystem treats a leading dot as part of the
    // name, which leaves it with an empty extension.
    putFile(store.journalFolder() / "ABC.tmp", "half a record");
    putFile(store.journalFolder() / "notes.txt", "{}");
    putFile(store.journalFolder() / ".json", "{}");
    auto loaded = store.loadRecords();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id, newer.id);
    EXPECT_EQ(loaded[1].id, older.id);
}

TEST(SafeCopyStoreTest, OneInvalidRecordFailsTheWholeLoad) {
    SafeCopyRecord valid = recordFor("/a", "/b");
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
    };
    // Well formed apart from its schema number, and stored under its own right name, so nothing
    // else can be the reason for the refusal.
    SafeCopyRecord schemaTwo = valid;
    schemaTwo.schema = 2;
    // The id's text is in upper case, so the lowered name still spells the same id but no longer
    // matches byte for byte.
    std::string lowerName = valid.idText();
    std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), ::tolower);
    for (const Case& c : std::initializer_list<Case>{
             {"schema 2", valid.idText() + ".json", schemaTwo.encoded()},
             {"name in lower case", lowerName + ".json", valid.encoded()},
             {"another record's name", Uuid::random().uuidString() + ".json", valid.encoded()},
             {"not JSON", valid.idText() + ".json", "garbage"},
         }) {
        TempTree tree;
        SafeCopyStore store(tree.path("SafeCopy"));
        // Puts a good record beside the bad one, which shows that the load gives up the whole
        // journal and does not return the part it could read. The write also creates the Journal
        // folder that putFile needs.
        store.write(recordFor("/x", "/y"));
        putFile(store.journalFolder() / c.name, c.bytes);
        EXPECT_EQ(expectError([&] { store.loadRecords(); }), "Invalid recovery record.") << c.what;
        // Neither /p nor /q has anything to do with the records. The refusal comes from the
        // journal being unreadable, because an unfinished operation could be hidden in the damaged
        // file.
        EXPECT_EQ(expectError([&] { store.assertNoUnfinishedOverlap("/p", "/q"); }), "Invalid recovery record.")
            << c.what << ": an unreadable journal stops every protected operation";
    }
}

TEST(SafeCopyStoreTest, TheJournalForTheRecoveryCenterListsDamagedFilesBesideTheValidRecords) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord older = recordFor("/a", "/b");
    older.updated = dateFromSecondsSinceReferenceDate(100);
    // Finished, unlike the older one: the listing holds settled records as well as pending ones.
    SafeCopyRecord newer = recordFor("/c", "/d", "completed");
    newer.updated = dateFromSecondsSinceReferenceDate(200);
    store.write(older);
    store.write(newer);
    SafeCopyRecord schemaTwo = recordFor("/e", "/f");
    schemaTwo.schema = 2;
    const std::string garbageName = Uuid::random().uuidString() + ".json";
    putFile(store.journalFolder() / garbageName, "garbage");
    putFile(store.journalFolder() / (schemaTwo.idText() + ".json"), schemaTwo.encoded());
    putFile(store.journalFolder() / "misnamed.json", recordFor("/g", "/h").encoded());
    putFile(store.journalFolder() / "notes.txt", "not a record and not listed");
    // A folder with a record's extension is listed as damaged too. It is no file that could be
    // parsed, so it takes a different failure path from the garbage text.
    ASSERT_EQ(::mkdir((store.journalFolder() / "folder.json").c_str(), 0700), 0);

    SafeCopyStore::Journal journal = store.loadJournal();
    ASSERT_EQ(journal.records.size(), 2u);
    EXPECT_EQ(journal.records[0].id, newer.id) << "newest first, as loadRecords";
    EXPECT_EQ(journal.records[1].id, older.id);
    std::vector<std::string> expectedNames = {garbageName, schemaTwo.idText() + ".json", "folder.json",
                                              "misnamed.json"};
    // Two of the names are random ids, so their place among the others is not known beforehand.
    // Sorting the expected names gives the order in which the store must list them.
    std::sort(expectedNames.begin(), expectedNames.end());
    ASSERT_EQ(journal.damaged.size(), expectedNames.size());
    for (std::size_t i = 0; i < expectedNames.size(); ++i) {
        const SafeCopyStore::DamagedRecordFile& damaged = journal.damaged[i];
        EXPECT_EQ(damaged.file, store.journalFolder() / expectedNames[i]) << "damaged files come by name";
        // The folder's message is not the fixed text for a bad record, so it is merely required to
        // name the entry. The other three must carry the fixed text exactly.
        if (expectedNames[i] == "folder.json")
            EXPECT_NE(damaged.message.find("folder.json"), std::string::npos) << damaged.message;
        else
            EXPECT_EQ(damaged.message, "Invalid recovery record.") << expectedNames[i];
    }
    EXPECT_EQ(expectError([&] { store.loadRecords(); }), "Invalid recovery record.")
        << "the strict load that guards protected operations is unchanged";

    // Only a journal that cannot be read at all fails.
    TempTree unsafe;
    // The store's root is now a link back to the tree's own folder. That spoils the storage itself
    // and not a single file, so the listing throws and returns no partial result.
    unsafe.symlink("SafeCopy", unsafe.root());
    SafeCopyStore linked(unsafe.path("SafeCopy"));
    EXPECT_EQ(expectError([&] { linked.loadJournal(); }), "Unsafe recovery storage path.");
}

TEST(SafeCopyStoreTest, PendingIndexFollowsTheStoresOwnWritesAndRemovals) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord first = recordFor("/a/1", "/b/1");
    SafeCopyRecord second = recordFor("/a/2", "/b/2", "recoveryRequired");
    store.write(first);
    store.write(second);
    EXPECT_EQ(pendingIDs(store), (std::set<Uuid>{first.id, second.id}));

    // Finished in place: gone from the index without a reload, and the cache stays trusted, so a
    // record file edited behind the store's back goes unnoticed until the folder changes.
    first.setState(SafeCopyRecord::State::completed);
    store.write(first);
    // Overwrites a file that already exists, so no entry of the folder is added, removed or
    // renamed and its modification time stays where the store's own write left it.
    putFile(store.journalFolder() / (second.idText() + ".json"), [&] {
        SafeCopyRecord edited = second;
        edited.setState(SafeCopyRecord::State::reconciled);
        return edited.encoded();
    }());
    // The file on disk already says reconciled, yet the index still lists the record. This pins
    // down that an unchanged folder is answered from memory.
    EXPECT_EQ(pendingIDs(store), std::set<Uuid>{second.id});

    SafeCopyStore fresh(store.root());
    EXPECT_TRUE(pendingIDs(fresh).empty()) << "a fresh load reads the edited file";
}

TEST(SafeCopyStoreTest, PendingIndexReloadsAfterOutsideChangesToTheJournalFolder) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord kept = recordFor("/a/1", "/b/1");
    store.write(kept);
    // Ageing is itself a change the store did not make. The look at the index on the next line
    // lets it take in the old time, against which the coming addition is sure to show.
    ageFolder(store.journalFolder());
    EXPECT_EQ(pendingIDs(store), std::set<Uuid>{kept.id});

    // Another writer adds a record by rename, as the store itself does.
    SafeCopyRecord added = recordFor("/a/2", "/b/2");
    putFile(store.journalFolder() / "x.tmp", added.encoded());
    fs::rename(store.journalFolder() / "x.tmp", store.journalFolder() / (added.idText() + ".json"));
    EXPECT_EQ(pendingIDs(store), (std::set<Uuid>{kept.id, added.id}));

    // The addition left the folder with a current time, and a removal soon after might fall in the
    // same tick. Ageing the folder and looking again sets up the same clear difference for the
    // removal.
    ageFolder(store.journalFolder());
    EXPECT_EQ(pendingIDs(store).size(), 2u);
    fs::remove(store.journalFolder() / (kept.idText() + ".json"));
    EXPECT_EQ(pendingIDs(store), std::set<Uuid>{added.id});
}

TEST(SafeCopyStoreTest, OverlapGuardComparesWholePathComponents) {
    // Photos2 shares its first letters with Photos but is a sibling, and via reaches Photos
    // through a link. Backup is deliberately absent from the disk, though the record names paths
    // in it.
    TempTree tree{{"Photos/", ""},  {"Photos/2024/", ""}, {"Photos/2024/x.jpg", "img"},
                  {"Photos2/", ""}, {"elsewhere/", ""},   {"via -> Photos", ""}};
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord record = recordFor(tree.path("Photos/2024/x.jpg"), tree.path("Backup/x.jpg"));
    // The temporary file is a third path of the record and must be guarded like the source and the
    // destination.
    record.temporary = tree.path("Backup/.skerro-" + record.idText() + ".part");
    store.write(record);

    struct Case {
        std::string candidate;
        bool overlaps;
    };
    // Overlap works in both directions: Photos contains the recorded source, and x.jpg/y would lie
    // inside it. Names are compared as whole components: Photos/20 is a prefix of the text
    // Photos/2024 but names another folder, so it is free, and x.jpg2 is free for the same reason.
    for (const Case& c : std::initializer_list<Case>{
             {"Backup/.skerro-" + record.idText() + ".part", true},
             {"Photos", true},
             {"Photos/", true},
             {"Photos/2024/x.jpg", true},
             {"Photos/2024/x.jpg/y", true},
             {"Photos/./2024/../2024/x.jpg", true},
             {"via/2024/x.jpg", true},
             {"Backup", true},
             {"Backup/other", false},
             {"Photos2", false},
             {"Photos/2024/x.jpg2", false},
             {"Photos/20", false},
             {"elsewhere", false},
         }) {
        // The other argument, elsewhere/t, touches no path of the record, so the result depends on
        // the candidate alone.
        std::string error =
            expectError([&] { store.assertNoUnfinishedOverlap(tree.path(c.candidate), tree.path("elsewhere/t")); });
        EXPECT_EQ(error,
                  c.overlaps ? "An unfinished operation overlaps this path. See Skerro Recovery Center." : "no error")
            << c.candidate;
        // The same candidate in the other role must give the same answer, since writing onto a
        // path in use is as harmful as reading from it.
        std::string asDestination =
            expectError([&] { store.assertNoUnfinishedOverlap(tree.path("elsewhere/s"), tree.path(c.candidate)); });
        EXPECT_EQ(asDestination, error) << c.candidate << " as destination";
    }

    EXPECT_EQ(expectError([&] { store.assertNoUnfinishedOverlap("/", tree.path("elsewhere/t")); }),
              "An unfinished operation overlaps this path. See Skerro Recovery Center.")
        << "the root contains every record";

    // Settling the record frees its paths at once, in the same store and without discarding the
    // record.
    record.setState(SafeCopyRecord::State::reconciled);
    store.write(record);
    EXPECT_EQ(expectError([&] { store.assertNoUnfinishedOverlap(tree.path("Photos"), tree.path("x")); }), "no error");

    // An unfinished operation on the root itself owns every path.
    SafeCopyRecord onRoot = recordFor("/", tree.path("Backup/root"));
    store.write(onRoot);
    // Both arguments are the same path. The paths in the tree were free a moment ago and are
    // blocked now just because they lie below the root.
    for (const fs::path& candidate : {fs::path("/"), fs::path("/usr"), tree.path("elsewhere/t"), tree.path("x")}) {
        EXPECT_EQ(expectError([&] { store.assertNoUnfinishedOverlap(candidate, candidate); }),
                  "An unfinished operation overlaps this path. See Skerro Recovery Center.")
            << candidate << " under an unfinished record of /";
    }
}

TEST(SafeCopyStoreTest, NormalizedPathsDropDotsAndSlashesAndResolveLinkedFoldersOnly) {
    TempTree tree{{"real/", ""}, {"real/sub/", ""}, {"via -> real", ""}, {"real/entry -> sub", ""}};
    // The expected values are built from canonical paths, since the temporary folder may itself be
    // reached through a link, which the function under test would resolve.
    const std::string real = fs::canonical(tree.path("real")).string();
    // The link via resolves to the folder real, whose parent is the tree's root, so this is the
    // canonical spelling of the root.
    const std::string root = fs::canonical(tree.path("via")).parent_path().string();
    struct Case {
        std::string path;
        std::string expected;
    };
    // Dots are removed from the text before links are resolved. So via/sub/.. shrinks to via,
    // which is then the last part and stays a link, while via/sub/. shrinks to via/sub, where via
    // is a folder on the way and becomes real. Folders that do not exist are kept as written.
    const std::vector<Case> cases{
        {real + "/sub/file", real + "/sub/file"},
        {root + "/via/sub/file", real + "/sub/file"},
        {root + "/via/entry", real + "/entry"},  // the last part is the entry itself, link or not
        {root + "/via//sub///file/", real + "/sub/file"},
        {root + "/via/./sub/../sub/file", real + "/sub/file"},
        {root + "/via/sub/.", real + "/sub"},
        {root + "/via/sub/..", root + "/via"},
        {root + "/missing/deeper/file", root + "/missing/deeper/file"},
        {"/", "/"},
        {"//", "/"},
        {"/usr", "/usr"},
    };
    const auto expectAll = [&](const char* how) {
        for (const Case& c : cases) EXPECT_EQ(SafeCopyStore::normalizedPath(c.path), c.expected) << c.path << how;
    };
    expectAll("");
    // From here to the end of the test the store may remember folders it has resolved. The first
    // pass fills that memory and the second reads from it, and both must agree with the pass made
    // without it.
    const SafeCopyStore::FolderPathScope scope;
    expectAll(" (folders remembered)");
    expectAll(" (folders remembered, asked again)");
}

// A record's entry in the index keeps its paths while they stay the same and follows them when a
// write names new ones.
TEST(SafeCopyStoreTest, TheIndexFollowsARecordWhosePathsChangeBetweenWrites) {
    TempTree tree{{"src/", ""}, {"first/", ""}, {"second/", ""}, {"elsewhere/", ""}};
    SafeCopyStore store(tree.path("SafeCopy"));
    const std::string overlaps = "An unfinished operation overlaps this path. See Skerro Recovery Center.";
    // True for the overlap message alone. Another error, such as an unreadable journal, gives
    // false here, just as a free path does.
    const auto blocked = [&](const std::string& path) {
        return expectError([&] { store.assertNoUnfinishedOverlap(tree.path(path), tree.path("elsewhere/t")); }) ==
               overlaps;
    };
    SafeCopyRecord record = recordFor(tree.path("src/a"), tree.path("first/a"), "planned");
    store.write(record);
    EXPECT_TRUE(blocked("first/a"));
    EXPECT_FALSE(blocked("second"));

    record.setState(SafeCopyRecord::State::copying);
    store.write(record);
    EXPECT_TRUE(blocked("first/a")) << "a state change keeps the paths";
    EXPECT_EQ(store.pendingEntries().at(0).record.state, "copying");

    // Both paths move to the new folder. Had the temporary stayed in first, asking about that
    // folder could still report an overlap.
    record.destination = tree.path("second/a");
    record.temporary = tree.path("second/.skerro-" + record.idText() + ".part");
    store.write(record);
    // Asks for the folder and not just the old file, so a leftover path anywhere below first would
    // show.
    EXPECT_FALSE(blocked("first")) << "the old destination is free again";
    EXPECT_TRUE(blocked("second/a"));
    EXPECT_TRUE(blocked("second/.skerro-" + record.idText() + ".part"));

    record.quarantine = tree.path("src/.skerro-" + record.idText() + ".move");
    record.setState(SafeCopyRecord::State::sourceRemovalPending);
    // A group write of a single record that already has a file of its own, with no folders to
    // flush. The index has to follow this way of writing as it follows write.
    store.writeTogether({&record}, {});
    // The quarantine path is the last in the entry's list and is stored in normalized form, so it
    // can be compared with a normalized candidate without further work.
    EXPECT_EQ(store.pendingEntries().at(0).paths.back(), SafeCopyStore::normalizedPath(*record.quarantine));
    EXPECT_EQ(store.pendingEntries().at(0).record, record);

    record.setState(SafeCopyRecord::State::completed);
    store.write(record);
    EXPECT_FALSE(blocked("second"));
    EXPECT_TRUE(store.pendingEntries().empty());
}

TEST(SafeCopyStoreTest, ARecordOfALinkGuardsTheLinksOwnPathNotItsTarget) {
    TempTree tree{{"target/", ""}, {"box/", ""}, {"box/link -> ../target", ""}};
    SafeCopyStore store(tree.path("SafeCopy"));
    // The source is the link itself. As the last part of the path it is not resolved, so the
    // record guards box/link, while target stays free for other operations.
    store.write(recordFor(tree.path("box/link"), tree.path("other/link")));
    EXPECT_EQ(expectError([&] { store.assertNoUnfinishedOverlap(tree.path("box"), tree.path("z")); }),
              "An unfinished operation overlaps this path. See Skerro Recovery Center.")
        << "the folder holding the link is protected";
    EXPECT_EQ(expectError([&] { store.assertNoUnfinishedOverlap(tree.path("target"), tree.path("z")); }), "no error");
}

TEST(SafeCopyStoreTest, DiscardingRemovesOnlyFinishedRecordsWithoutABackup) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord done = recordFor("/a", "/b", "completed");
    SafeCopyRecord pending = recordFor("/c", "/d", "recoveryRequired");
    SafeCopyRecord withBackup = recordFor("/e", "/f", "completed");
    // Just the path is set; no backup is created in the vault. The record alone decides whether it
    // may go.
    withBackup.backup = store.vaultFolder() / withBackup.idText();
    for (const auto& record : {done, pending, withBackup}) store.write(record);
    // The record with a backup is finished too, so it is missing from the index although its file
    // will be kept.
    EXPECT_EQ(pendingIDs(store), std::set<Uuid>{pending.id});

    // Called for all three alike: the store itself has to refuse the unfinished record and the one
    // that still points to a backup, and it does so without an error. Losing the latter would lose
    // the link to the backed-up data.
    for (const auto& record : {done, pending, withBackup}) store.discardIfFinished(record);
    EXPECT_EQ(journalNames(store), (std::set<std::string>{pending.idText() + ".json", withBackup.idText() + ".json"}));
    EXPECT_EQ(pendingIDs(store), std::set<Uuid>{pending.id});
}

TEST(SafeCopyStoreTest, ExactEntryCheckComparesNamesByteForByteAndNodes) {
    TempTree tree{{"Report.txt", "r"}, {"other.txt", "o"}};
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord record = recordFor(tree.path("Report.txt"), tree.path("renamed.txt"));
    // The identity belongs to the file as it is now. The checks below ask whether a given name
    // still leads to that same file.
    record.sourceIdentity = SafeFileIdentity::capture(tree.path("Report.txt"));
    EXPECT_TRUE(store.exactEntryHasSourceIdentity(record, tree.path("Report.txt")));
    // Guards against file systems that ignore case, where looking up report.txt would find
    // Report.txt and the identity would match. The name has to agree byte for byte as well.
    EXPECT_FALSE(store.exactEntryHasSourceIdentity(record, tree.path("report.txt")));
    EXPECT_FALSE(store.exactEntryHasSourceIdentity(record, tree.path("other.txt")));
    EXPECT_FALSE(store.exactEntryHasSourceIdentity(record, tree.path("missing.txt")));
    // Without a recorded identity there is nothing to compare, so even the right name is answered
    // with false.
    record.sourceIdentity.reset();
    EXPECT_FALSE(store.exactEntryHasSourceIdentity(record, tree.path("Report.txt")));
    // A name missing from a readable folder is a plain no, as for missing.txt above. A folder that
    // cannot be opened leaves the question unanswered, so it is an error and not false.
    EXPECT_THROW(store.exactEntryHasSourceIdentity(record, tree.path("no/such/folder/x")), std::system_error);
}

TEST(SafeCopyStoreTest, AFailedWriteLeavesTheOldRecordAndNoTemporaryFile) {
    // The attempt has to be made by a user who does not own the Journal, and just a process
    // running as root can switch to one.
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to run as another user");
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord record = recordFor("/a", "/b");
    store.write(record);
    // Another user cannot write into the private Journal: the write fails before anything changes.
    int status = test::runUnprivileged([&] {
        SafeCopyRecord changed = record;
        changed.setState(SafeCopyRecord::State::commitPending);
        // Failing is the success case: the child reports 0 when the store threw and 1 when the
        // write got through. Which exception it was does not matter here.
        try {
            SafeCopyStore other(store.root());
            other.write(changed);
        } catch (...) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(journalNames(store), std::set<std::string>{record.idText() + ".json"});
    // Compares the whole record, so a half-applied change of state would show as well.
    EXPECT_EQ(store.loadRecords().at(0), record);
}

TEST(SafeCopyStoreTest, AWriteThatRunsOutOfSpaceKeepsTheOldRecordAndRemovesItsTemporaryFile) {
    TempTree tree;
    // A small volume of its own can be filled quickly and leaves the rest of the machine alone.
    auto mount = test::TestMount::tmpfs(tree.folder("volume"), "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    SafeCopyStore store(tree.path("volume/SafeCopy"));
    SafeCopyRecord record = recordFor("/a", "/b");
    // The first version has to be in place before the volume is filled, so that there is something
    // a failed write could destroy.
    store.write(record);
    test::fillFileSystem(tree.path("volume"));

    // The new version needs more room than the old one took: its temporary file exists, but its
    // bytes do not fit.
    SafeCopyRecord bigger = record;
    // The message alone takes 16384 bytes, far more than the small record written before, so no
    // leftover space in the full volume can hold it.
    bigger.setState(SafeCopyRecord::State::commitPending, std::string(16384, 'n'));
    try {
        store.write(bigger);
        ADD_FAILURE() << "a record was written to a full file system";
    } catch (const std::system_error& error) {
        // The error code has to survive the clean-up of the temporary file: the caller must learn
        // that space ran out, not how the removal went.
        EXPECT_EQ(error.code().value(), ENOSPC) << error.what();
    }
    EXPECT_EQ(journalNames(store), std::set<std::string>{record.idText() + ".json"})
        << "the temporary file is removed and the record keeps its name";
    EXPECT_EQ(store.loadRecords().at(0), record) << "the old version is intact";
    // The index must not run ahead of the disk. After the failed write it still holds the old
    // version, as the journal does.
    ASSERT_EQ(store.pendingEntries().size(), 1u);
    EXPECT_EQ(store.pendingEntries().at(0).record, record);

    // Frees the space again. The same store then has to succeed, which shows that the failure left
    // it usable.
    fs::remove(tree.path("volume/filler"));
    store.write(bigger);
    EXPECT_EQ(journalNames(store), std::set<std::string>{record.idText() + ".json"});
    EXPECT_EQ(store.loadRecords().at(0), bigger);
}

TEST(SafeCopyStoreTest, StorageGuardRefusesTheRootEverythingInItAndEverythingAroundIt) {
    TempTree tree{{"data/", ""},
                  {"data/SafeCopy/", ""},
                  {"data/SafeCopy/Vault/", ""},
                  {"data/SafeCopyOther/", ""},
                  {"via -> data", ""}};
    SafeCopyStore store(tree.path("data/SafeCopy"));
    struct Case {
        std::string item;
        bool refused;
    };
    // Refused are the root, what lies inside it and what contains it, since moving data would
    // carry the storage along. The path through via must be resolved before the comparison, and
    // SafeCopyOther shares the first letters but is a separate folder.
    for (const Case& c : std::initializer_list<Case>{
             {"/", true},
             {tree.path("data/SafeCopy"), true},
             {tree.path("data/SafeCopy/Vault/x"), true},
             {tree.path("data"), true},
             {tree.root(), true},
             {tree.path("via/SafeCopy/Journal"), true},
             {tree.path("data/SafeCopyOther"), false},
             {tree.path("elsewhere"), false},
         }) {
        // The harmless path comes first in the list, so a check that stopped after the first item
        // would miss the refused one.
        std::string error = expectError([&] { store.assertOutsideStorage({tree.path("elsewhere"), c.item}); });
        EXPECT_EQ(error, c.refused ? "Recovery storage is protected from direct transfer operations." : "no error")
            << c.item;
    }
    // An empty list names nothing that could touch the storage and passes.
    EXPECT_EQ(expectError([&] { store.assertOutsideStorage({}); }), "no error");
}

TEST(SafeCopyStoreTest, DigestOfEachKindOfItem) {
    // One item of each kind the digest tells apart, including a link whose target does not exist;
    // the pipe and the missing path below are the refused cases.
    TempTree tree{{"file", "abc"}, {"folder/", ""}, {"toFolder -> folder", ""}, {"dangling -> no/such/thing", ""}};
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);
    EXPECT_EQ(SafeCopyStore::digest(tree.path("file")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A link is described by its target's text and is not followed. That is why the dangling link
    // has a digest too, and why a link to a folder differs from the folder itself.
    EXPECT_EQ(SafeCopyStore::digest(tree.path("toFolder")), "link:folder");
    EXPECT_EQ(SafeCopyStore::digest(tree.path("dangling")), "link:no/such/thing");
    // Searching backwards from position 0 can match just at the start, so this tests the prefix.
    // The rest of a folder's digest is left open here.
    EXPECT_EQ(SafeCopyStore::digest(tree.path("folder")).rfind("package-v1:", 0), 0u);
    // The refusal of a pipe says word for word what SafeCopy takes.
    EXPECT_EQ(thrownFacts([&] { SafeCopyStore::digest(tree.path("pipe")); }),
              (FailureFacts{"SafeCopy supports regular files and symbolic links.", DuvaneError::Kind::unsupported}));
    EXPECT_EQ(thrownFacts([&] { SafeCopyStore::digest(tree.path("missing")); }),
              (FailureFacts{tree.path("missing").string(), DuvaneError::Kind::notFound}));
}

TEST(SafeCopyStoreTest, DigestOfAFileReplacedSinceItWasSeenIsASourceChange) {
    // Both files hold the same bytes, so their digests would be equal and the content alone could
    // not reveal the exchange.
    TempTree tree{{"file", "abc"}, {"other", "abc"}};
    const std::optional<SafeFileIdentity> seen = SafeFileIdentity::capture(tree.path("file"));
    ASSERT_TRUE(seen);
    // The folder is held open and the file is named relative to it, so both calls look in the same
    // folder, and just the entry called file changes between them.
    const HeldFolder folder = HeldFolder::openParentOf(tree.path("file"));
    EXPECT_EQ(SafeCopyStore::digest(FolderEntry(folder, "file"), nullptr, seen),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The same bytes under another node: the item the caller saw is gone.
    ASSERT_EQ(::rename(tree.path("other").c_str(), tree.path("file").c_str()), 0);
    try {
        SafeCopyStore::digest(FolderEntry(folder, "file"), nullptr, seen);
        ADD_FAILURE() << "a replaced file was digested";
    } catch (const DuvaneError& error) {
        // The kind matters and not the text: an exchanged file must be told apart from a missing
        // or unsupported one.
        EXPECT_EQ(error.kind(), DuvaneError::Kind::sourceChanged) << error.description();
    }
}

TEST(SafeCopyStoreTest, FlushingATreeVisitsEverythingButRefusesSpecialFiles) {
    // The link points nowhere, so following it would fail. The flush has to succeed regardless,
    // which means the link is not followed.
    TempTree tree{{"pkg/", ""}, {"pkg/a", "a"}, {"pkg/sub/", ""}, {"pkg/sub/b", "b"}, {"pkg/link -> /nowhere", ""}};
    EXPECT_NO_THROW(SafeCopyStore::fsyncTree(tree.path("pkg")));
    ASSERT_EQ(::mkfifo(tree.path("pkg/sub/pipe").c_str(), 0600), 0);
    // The pipe lies one level down, and the error carries its full path and not that of the tree
    // being flushed. This shows that the walk goes into subfolders.
    EXPECT_EQ(thrownFacts([&] { SafeCopyStore::fsyncTree(tree.path("pkg")); }),
              (FailureFacts{tree.path("pkg/sub/pipe").string(), DuvaneError::Kind::unsupportedType}));
    EXPECT_EQ(thrownFacts([&] { SafeCopyStore::fsyncTree(tree.path("gone")); }),
              (FailureFacts{tree.path("gone").string(), DuvaneError::Kind::notFound}));
}

TEST(SafeCopyStoreTest, AnotherInstancesRecordIsSeenEvenWhenTheJournalTimeDidNotMove) {
    TempTree tree{{"theirs/", ""}, {"theirs/file", "x"}};
    SafeCopyStore store(tree.path("SafeCopy"));
    { auto held = protectedOperationLock().acquire(); }
    store.write(recordFor(tree.path("mine/a"), tree.path("mine/b")));
    // Makes the store build its index now. Without an index in memory the last check would read
    // the journal anyway and prove nothing.
    EXPECT_EQ(store.pendingEntries().size(), 1u);
    struct stat before {};
    ASSERT_EQ(::lstat(store.journalFolder().c_str(), &before), 0);

    // Another running instance writes a pending record within the same tick of the file system's
    // clock: the Journal folder's modification time ends where it was.
    int status = test::runInChild([&] {
        // The child follows the rules for an operation: it takes the lock, writes through its own
        // store on the same root, and lets the lock go at the end of the body. Its store shares no
        // memory with the parent's.
        auto held = protectedOperationLock().acquire();
        SafeCopyStore other(store.root());
        other.write(recordFor(tree.path("theirs/file"), tree.path("theirs/copy")));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        // Puts the folder's times back to what the parent saw, after the write. The call's result,
        // 0 on success, becomes the child's status and is checked below.
        return ::utimensat(AT_FDCWD, other.journalFolder().c_str(), times, AT_SYMLINK_NOFOLLOW);
    });
    ASSERT_EQ(status, 0);

    // The parent takes the lock before it asks, as a protected operation does. With the
    // modification time unchanged, it must still find the other process's record and not answer
    // from its old index.
    auto held = protectedOperationLock().acquire();
    EXPECT_EQ(expectError([&] { store.assertNoUnfinishedOverlap(tree.path("theirs"), tree.path("z")); }),
              "An unfinished operation overlaps this path. See Skerro Recovery Center.");
}

// ---- The index file of unfinished records ----

namespace {

// What a protected operation leaves: the overlap guard's look at the index, then the lock let go,
// which saves the index file.
void operationHolding(SafeCopyStore& store, const std::function<void()>& work = {}) {
    auto held = protectedOperationLock().acquire();
    // The look at the index comes before the work, so the store has joined this turn of the lock
    // before anything is written. The lock is released when held goes out of scope, after work has
    // returned or thrown.
    store.pendingEntries();
    // An empty function converts to false, so a call without work takes the lock, looks at the
    // index and lets go, which is enough to have the index file saved.
    if (work) work();
}

// Returns the full value with nanoseconds, so that setModificationTime can put back exactly the
// same time and the store sees no difference.
struct timespec modificationTime(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mtim;
}

void setModificationTime(const fs::path& path, const struct timespec& time) {
    const struct timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Replaces a file's bytes without touching its folder, as an editor writing in place would.
void overwriteInPlace(const fs::path& path, const std::string& bytes) {
    // Without O_CREAT the file has to exist already, and truncating keeps its node. Replacing the
    // file by rename would change the folder's time and give the edit away.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

}  // namespace

TEST(SafeCopyStoreTest, AFreshStoreReadsOnlyTheRecordsTheIndexFileNames) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    SafeCopyRecord pending = recordFor("/a/1", "/b/1");
    SafeCopyRecord finished = recordFor("/a/2", "/b/2", "completed");
    operationHolding(store, [&] { store.write(pending); });
    ASSERT_TRUE(fs::exists(store.indexFile())) << "saved as the lock is let go";
    operationHolding(store, [&] {
        store.write(finished);
        // Checked while the lock is still held. The first write of an operation takes the old
        // index file away, so a crash from here on leaves none that lacks the new record.
        EXPECT_FALSE(fs::exists(store.indexFile())) << "no index file while the journal changes";
    });
    ASSERT_TRUE(fs::exists(store.indexFile()));
    EXPECT_EQ(modeOf(store.indexFile()), 0600u);
    EXPECT_EQ(journalNames(store), (std::set<std::string>{pending.idText() + ".json", finished.idText() + ".json"}))
        << "the journal holds its records and nothing else";

    // A finished record damaged in place is never read, so it cannot be what a start costs.
    overwriteInPlace(store.journalFolder() / (finished.idText() + ".json"), "not a record");
    // A new store has nothing in memory. It succeeds although one record file is garbage, which is
    // possible just because it goes by the index file and leaves finished records unread.
    SafeCopyStore fresh(store.root());
    EXPECT_EQ(pendingIDs(fresh), std::set<Uuid>{pending.id});
    EXPECT_EQ(expectError([&] { fresh.loadRecords(); }), "Invalid recovery record.") << "the whole journal is damaged";

    // The records it names are read anew: one finished in place drops out.
    SafeCopyRecord settled = pending;
    // The index file still names this record as unfinished. Because the record's own file is read
    // again, its newer state decides and not the mention in the index.
    settled.setState(SafeCopyRecord::State::reconciled);
    overwriteInPlace(store.journalFolder() / (pending.idText() + ".json"), settled.encoded());
    SafeCopyStore later(store.root());
    EXPECT_TRUE(pendingIDs(later).empty());
}

TEST(SafeCopyStoreTest, AMissingStaleOrForeignIndexFileIsRebuiltFromTheJournal) {
    struct Case {
        const char* what;
        // Changes the journal or the index behind the store's back; returns the record that must be
        // found unfinished.
        std::function<SafeCopyRecord(SafeCopyStore&)> change;
    };
    // Adds by rename from a temporary name, as the store's own writes do. Neither the index file
    // nor any store's memory is updated.
    const auto addBehindTheStore = [](SafeCopyStore& store) {
        SafeCopyRecord added = recordFor("/x/added", "/y/added");
        putFile(store.journalFolder() / "x.tmp", added.encoded());
        fs::rename(store.journalFolder() / "x.tmp", store.journalFolder() / (added.idText() + ".json"));
        return added;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a record added by another writer", addBehindTheStore},
             {"a missing index file",
              [&](SafeCopyStore& store) {
                  // Remembers the folder's time before the addition and puts it back afterwards.
                  // The time then gives no hint of the new record, so the missing index file has
                  // to be the reason for the rebuild.
                  const struct timespec before = modificationTime(store.journalFolder());
                  SafeCopyRecord added = addBehindTheStore(store);
                  setModificationTime(store.journalFolder(), before);  // within the same tick
                  fs::remove(store.indexFile());
                  return added;
              }},
             {"an index file that is not one",
              [&](SafeCopyStore& store) {
                  const struct timespec before = modificationTime(store.journalFolder());
                  SafeCopyRecord added = addBehindTheStore(store);
                  setModificationTime(store.journalFolder(), before);
                  // Valid JSON, but unfinished is a string where a list belongs. The file has to
                  // be rejected as a whole and not read as naming no records.
                  putFile(store.indexFile(), "{\"schema\":1,\"journal\":[],\"unfinished\":\"all\"}");
                  return added;
              }},
             // The Journal folder unchanged, but the file lists no unfinished record any more.
             {"an index file edited by hand",
              [&](SafeCopyStore& store) {
                  const std::string bytes = test::readFile(store.indexFile());
                  const std::size_t from = bytes.find("\"unfinished\":[");
                  const std::size_t to = bytes.find(']', from);
                  EXPECT_NE(from, std::string::npos);
                  // Keeps the text before the list and the text from its closing bracket on, and
                  // drops what lies between. The result still has the right shape but names
                  // nothing, so the store must find out by other means that the file is not what
                  // it saved.
                  putFile(store.indexFile(), bytes.substr(0, from) + "\"unfinished\":[" + bytes.substr(to));
                  // The journal holds one record at this point, so the first one loaded is the one
                  // the edited index no longer names.
                  return store.loadRecords().front();
              }},
             {"a Journal folder put in the place of the indexed one",
              [&](SafeCopyStore& store) {
                  // The new folder gets the old one's time but is a different folder, so the time
                  // alone would make the index file look current.
                  const struct timespec before = modificationTime(store.journalFolder());
                  fs::rename(store.journalFolder(), store.root() / "Old");
                  fs::create_directory(store.journalFolder());
                  ::chmod(store.journalFolder().c_str(), 0700);
                  SafeCopyRecord added = addBehindTheStore(store);
                  setModificationTime(store.journalFolder(), before);
                  return added;
              }},
         }) {
        TempTree tree;
        SafeCopyStore store(tree.path("SafeCopy"));
        const SafeCopyRecord kept = recordFor("/a/1", "/b/1");
        operationHolding(store, [&] { store.write(kept); });
        // From a time long past, so an addition moves it whatever the clock's granularity.
        ageFolder(store.journalFolder());
        // An operation without work. It saves the index file again for the aged folder, so that
        // the change made next is the one difference to be found.
        operationHolding(store);
        ASSERT_TRUE(fs::exists(store.indexFile())) << c.what;

        const SafeCopyRecord added = c.change(store);
        SafeCopyStore fresh(store.root());
        EXPECT_EQ(pendingIDs(fresh).count(added.id), 1u) << c.what;
        // The first look by fresh rebuilt the index in memory without the lock. This operation
        // saves it to disk, where the next store has to find the record.
        operationHolding(fresh);
        SafeCopyStore next(store.root());
        EXPECT_EQ(pendingIDs(next).count(added.id), 1u) << c.what << ": the rebuilt index file names it";
    }
}

TEST(SafeCopyStoreTest, AFifoALinkOrAHugeFileInTheJournalIsDamagedNotWaitedForOrRead) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    const SafeCopyRecord kept = recordFor("/a", "/b");
    operationHolding(store, [&] { store.write(kept); });
    const fs::path journal = store.journalFolder();
    // Opening a pipe for reading normally waits until someone opens it for writing. With no writer
    // here, a store that did so would hang the test.
    ASSERT_EQ(::mkfifo((journal / "fifo.json").c_str(), 0600), 0);
    // The device delivers bytes without end, so following the link and reading to the end would
    // not stop.
    fs::create_symlink("/dev/zero", journal / "zero.json");
    SafeCopyRecord huge = recordFor("/c", "/d");
    // The source path alone has 1100000 characters. The record is otherwise well formed and
    // correctly named, so its size is the one thing against it.
    huge.source = "/" + std::string(1100000, 'c');
    putFile(journal / (huge.idText() + ".json"), huge.encoded());

    const SafeCopyStore::Journal contents = store.loadJournal();
    ASSERT_EQ(contents.records.size(), 1u);
    EXPECT_EQ(contents.records[0].id, kept.id);
    std::set<std::string> damaged;
    for (const auto& file : contents.damaged) damaged.insert(file.file.filename());
    EXPECT_EQ(damaged, (std::set<std::string>{"fifo.json", "zero.json", huge.idText() + ".json"}));

    // The index of unfinished records in the same places: read as missing and rebuilt.
    for (const char* what : {"fifo", "zero"}) {
        SCOPED_TRACE(what);
        // In the second round the three journal entries are already gone. fs::remove then returns
        // false and does not throw, so the loop needs no special case. The index file does have to
        // go each time, to make room for the next obstacle.
        fs::remove(journal / "fifo.json");
        fs::remove(journal / "zero.json");
        fs::remove(journal / (huge.idText() + ".json"));
        fs::remove(store.indexFile());
        if (std::string(what) == "fifo")
            ASSERT_EQ(::mkfifo(store.indexFile().c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", store.indexFile());
        SafeCopyStore fresh(store.root());
        EXPECT_EQ(pendingIDs(fresh), std::set<Uuid>{kept.id});
    }
}

TEST(SafeCopyStoreTest, AnOperationKilledMidwayLeavesNoIndexFileToMissItsRecord) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    // Leaves an index file that names no unfinished record. Were it to outlive the child's write,
    // a later store would trust it and miss the interrupted operation.
    operationHolding(store, [&] { store.write(recordFor("/a/1", "/b/1", "completed")); });
    ASSERT_TRUE(fs::exists(store.indexFile()));
    const struct timespec before = modificationTime(store.journalFolder());

    const SafeCopyRecord interrupted = recordFor("/a/2", "/b/2");
    int status = test::runInChild([&] {
        auto held = protectedOperationLock().acquire();
        SafeCopyStore mine(store.root());
        // Looks at the index first, as an operation does, so the write below happens in the state
        // in which the store takes the index file away.
        mine.pendingEntries();
        // The record reaches the journal here. The kill that follows runs no destructors, so the
        // lock is not let go in the ordinary way and no index file is saved.
        mine.write(interrupted);
        ::kill(::getpid(), SIGKILL);
        return 0;
    });
    EXPECT_EQ(status, -1) << "the child was killed";
    // Even when its write landed within the same tick of the file system's clock.
    setModificationTime(store.journalFolder(), before);
    EXPECT_FALSE(fs::exists(store.indexFile()));
    // With no index file and an unchanged folder time, reading the journal itself is the one way
    // left to find the record.
    SafeCopyStore fresh(store.root());
    EXPECT_EQ(pendingIDs(fresh), std::set<Uuid>{interrupted.id});
}

// ---- Group files ----

namespace {

// The pointers borrow from the vector that was passed in. They stay valid as long as it lives and
// does not grow.
std::vector<const SafeCopyRecord*> pointersTo(const std::vector<SafeCopyRecord>& records) {
    std::vector<const SafeCopyRecord*> pointers;
    for (const SafeCopyRecord& record : records) pointers.push_back(&record);
    return pointers;
}

// The records a fresh store reads, by source.
std::map<std::string, std::string> statesBySource(const fs::path& root) {
    // Uses a store of its own, so the result shows what is on disk and not what another store
    // remembers. Records with the same source would fall together in the map, so callers give each
    // a different one.
    SafeCopyStore fresh(root);
    std::map<std::string, std::string> states;
    for (const SafeCopyRecord& record : fresh.loadRecords()) states[record.source.string()] = record.state;
    return states;
}

// Has to match the store's own layout to the byte, since one test compares a rewritten file with
// this text. An empty list gives "records":[], which serves as a damaged case.
std::string groupText(const std::string& name, const std::vector<std::string>& texts) {
    std::string bytes = "{\"schema\":1,\"group\":\"" + name + "\",\"records\":[";
    for (std::size_t i = 0; i < texts.size(); ++i) bytes += (i > 0 ? "," : "") + texts[i];
    return bytes + "]}";
}

}  // namespace

// A record written into a group file stays there: a later single write, another store's write and
// a discard each rewrite the one file, and none of them loses the group's other records, even when
// the writing store's own copy of the file is outdated.
TEST(SafeCopyStoreTest, ARecordOfAGroupFileIsRewrittenInItAndNeverTakesTheOthersAlong) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    std::vector<SafeCopyRecord> records{recordFor("/s/a", "/d/a"), recordFor("/s/b", "/d/b"),
                                        recordFor("/s/c", "/d/c")};
    store.writeTogether(pointersTo(records));
    const std::set<std::string> names = journalNames(store);
    ASSERT_EQ(names.size(), 1u);

    records[1].setState(SafeCopyRecord::State::failed, "gone");
    store.write(records[1]);
    EXPECT_EQ(journalNames(store), names) << "rewritten in its group file, no file of its own";
    EXPECT_EQ(statesBySource(store.root()),
              (std::map<std::string, std::string>{{"/s/a", "copying"}, {"/s/b", "failed"}, {"/s/c", "copying"}}));

    // The recovery check of another process reads the journal and settles one record.
    {
        SafeCopyStore other(store.root());
        std::vector<SafeCopyRecord> loaded = other.loadRecords();
        // Takes the record as loaded and not the test's own copy, as a process would that knows
        // just the journal.
        SafeCopyRecord c =
            *std::find_if(loaded.begin(), loaded.end(), [](const auto& r) { return r.source == "/s/c"; });
        c.setState(SafeCopyRecord::State::reconciled);
        other.write(c);
    }
    EXPECT_EQ(journalNames(store), names);

    // This store's copy of the file is now outdated: its next write reads the file again.
    records[0].setState(SafeCopyRecord::State::commitPending);
    // Passes one record of three. The other two have to come from the file as it is now, since b
    // was changed by this store and c by the other one. Writing back this store's older copy would
    // turn c from reconciled to copying again.
    store.writeTogether({&records[0]});
    store.dropSpares();
    EXPECT_EQ(journalNames(store), names);
    EXPECT_EQ(
        statesBySource(store.root()),
        (std::map<std::string, std::string>{{"/s/a", "commitPending"}, {"/s/b", "failed"}, {"/s/c", "reconciled"}}));
    EXPECT_EQ(pendingIDs(store), std::set<Uuid>{records[0].id});

    // Failed counts as finished, so the record leaves the group file while the other two stay in
    // it.
    store.discardIfFinished(records[1]);
    EXPECT_EQ(statesBySource(store.root()),
              (std::map<std::string, std::string>{{"/s/a", "commitPending"}, {"/s/c", "reconciled"}}));
    records[0].setState(SafeCopyRecord::State::completed);
    store.write(records[0]);
    // The other store settled this record on disk, but the copy in this vector still says copying.
    // It has to be brought up to date before it is handed over as finished.
    records[2].setState(SafeCopyRecord::State::reconciled);
    // The braces make a temporary vector of copies that lives until the end of the statement, so
    // the pointers are valid for the whole call.
    store.discardIfFinished(pointersTo({records[0], records[2]}));
    EXPECT_TRUE(journalNames(store).empty()) << "the file goes with its last record";
    EXPECT_TRUE(pendingIDs(store).empty());
    SafeCopyStore fresh(store.root());
    EXPECT_TRUE(fresh.loadRecords().empty());
}

// A group file that is not one fails the strict load and is listed, by its name, as damaged for the
// Recovery Center beside the records that are whole.
TEST(SafeCopyStoreTest, ADamagedGroupFileFailsTheLoadAndIsListedAsDamaged) {
    const SafeCopyRecord member = recordFor("/a", "/b");
    SafeCopyRecord schemaTwo = recordFor("/c", "/d");
    schemaTwo.schema = 2;
    const std::string name = Uuid::random().uuidString();
    std::string lowerName = name;
    std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), ::tolower);
    struct Case {
        const char* what;
        std::string file;
        std::string bytes;
    };
    // The name, the schema, the list and its members are each spoiled in turn while the rest stays
    // right. A record listed twice is refused because the file would then hold two versions of it
    // with nothing to choose between them.
    for (const Case& c : std::initializer_list<Case>{
             {"not JSON", name, "{\"schema\":1,\"group\""},
             {"another group's name", name, groupText(Uuid::random().uuidString(), {member.encoded()})},
             {"name in lower case", lowerName, groupText(lowerName, {member.encoded()})},
             {"no records", name, groupText(name, {})},
             {"a record twice", name, groupText(name, {member.encoded(), member.encoded()})},
             {"a record of schema 2", name, groupText(name, {member.encoded(), schemaTwo.encoded()})},
             {"records not a list", name, "{\"schema\":1,\"group\":\"" + name + "\",\"records\":{}}"},
             {"schema 2", name, "{\"schema\":2,\"group\":\"" + name + "\",\"records\":[" + member.encoded() + "]}"},
         }) {
        TempTree tree;
        SafeCopyStore store(tree.path("SafeCopy"));
        const SafeCopyRecord whole = recordFor("/x", "/y");
        store.write(whole);
        putFile(store.journalFolder() / (c.file + ".group"), c.bytes);
        EXPECT_EQ(expectError([&] { store.loadRecords(); }), "Invalid recovery record.") << c.what;
        const SafeCopyStore::Journal journal = store.loadJournal();
        ASSERT_EQ(journal.records.size(), 1u) << c.what;
        // In several cases the group file also holds a valid member, yet just the record with its
        // own file is returned. A damaged group file is set aside as a whole and not searched for
        // usable parts.
        EXPECT_EQ(journal.records[0].id, whole.id) << c.what;
        EXPECT_EQ(journal.damaged, (std::vector<SafeCopyStore::DamagedRecordFile>{
                                       {store.journalFolder() / (c.file + ".group"), "Invalid recovery record."}}))
            << c.what;
    }
}

// One record in two files (a file of its own beside a group file, as only a crash or another
// writer can leave): it is read once, in its later version; on a tie, its own file's.
TEST(SafeCopyStoreTest, ARecordInTwoFilesIsReadOnceInItsLaterVersion) {
    struct Case {
        const char* what;
        double ownSeconds;
        double groupSeconds;
        const char* expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"own file later", 200, 100, "failed"},
             {"group file later", 100, 200, "commitPending"},
             {"same time", 100, 100, "failed"},
         }) {
        TempTree tree;
        SafeCopyStore store(tree.path("SafeCopy"));
        SafeCopyRecord own = recordFor("/a", "/b", "failed");
        own.updated = dateFromSecondsSinceReferenceDate(c.ownSeconds);
        // A copy, so both versions share the id and the paths and differ just in state and time.
        // The state later tells which of them was read.
        SafeCopyRecord grouped = own;
        grouped.state = "commitPending";
        grouped.updated = dateFromSecondsSinceReferenceDate(c.groupSeconds);
        const SafeCopyRecord other = recordFor("/c", "/d");
        store.write(own);
        const std::string name = Uuid::random().uuidString();
        // Placed by hand, because a group write through the store would not leave the same record
        // in two files on purpose. The other record makes the expected total two and not three.
        putFile(store.journalFolder() / (name + ".group"), groupText(name, {grouped.encoded(), other.encoded()}));

        const std::vector<SafeCopyRecord> loaded = store.loadRecords();
        ASSERT_EQ(loaded.size(), 2u) << c.what;
        const auto found = std::find_if(loaded.begin(), loaded.end(), [&](const auto& r) { return r.id == own.id; });
        ASSERT_NE(found, loaded.end()) << c.what;
        // With 200 against 100 the later time decides, whichever file it is in. With 100 on both
        // sides the record's own file wins, hence "failed" in the third case.
        EXPECT_EQ(found->state, c.expected) << c.what;
        EXPECT_EQ(store.loadJournal().records.size(), 2u) << c.what;
    }
}

// The index file names the group file of each unfinished record in one: a fresh store reads that
// file, and only the files the index names.
TEST(SafeCopyStoreTest, AFreshStoreReadsTheGroupFilesTheIndexFileNames) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    // One member is unfinished and one is completed, so the index has to name the file for the
    // sake of the first without listing the second as pending.
    std::vector<SafeCopyRecord> group{recordFor("/a/1", "/b/1"), recordFor("/a/2", "/b/2", "completed")};
    const SafeCopyRecord finished = recordFor("/a/3", "/b/3", "completed");
    operationHolding(store, [&] {
        store.writeTogether(pointersTo(group));
        store.write(finished);
    });
    ASSERT_TRUE(fs::exists(store.indexFile()));
    fs::path groupFile;
    // One group write was made, so there is a single file with this extension. Its name is made up
    // by the store and has to be looked up.
    for (const auto& entry : fs::directory_iterator(store.journalFolder()))
        if (entry.path().extension() == ".group") groupFile = entry.path();
    ASSERT_FALSE(groupFile.empty());
    EXPECT_NE(test::readFile(store.indexFile()).find(groupFile.stem().string()), std::string::npos);

    overwriteInPlace(store.journalFolder() / (finished.idText() + ".json"), "not a record");
    SafeCopyStore fresh(store.root());
    EXPECT_EQ(pendingIDs(fresh), std::set<Uuid>{group[0].id}) << "read through the index, from the group file";

    // The group file is read anew: a record finished in place drops out.
    SafeCopyRecord settled = group[0];
    settled.setState(SafeCopyRecord::State::reconciled);
    // Keeps the group's name and both members and changes just the first one's state, so the file
    // stays valid and the new state is the sole reason for the record to drop out.
    overwriteInPlace(groupFile, groupText(groupFile.stem().string(), {settled.encoded(), group[1].encoded()}));
    SafeCopyStore later(store.root());
    EXPECT_TRUE(pendingIDs(later).empty());
}

// The journal's files are written, renamed and flushed through the Journal folder held since it was
// prepared: a Journal moved away in the middle of a write (after the new versions were written,
// before they are renamed) still receives them, nothing lands in the folder now under its name, and
// the next write notices the new folder and goes there.
TEST(SafeCopyStoreTest, AGroupWriteActsInTheHeldJournalFolderWhereverItWasMoved) {
    TempTree tree;
    SafeCopyStore store(tree.path("SafeCopy"));
    std::vector<SafeCopyRecord> records{recordFor("/s/a", "/d/a"), recordFor("/s/b", "/d/b")};
    store.writeTogether(pointersTo(records));
    const std::set<std::string> names = journalNames(store);
    ASSERT_EQ(names.size(), 1u);
    const fs::path moved = tree.path("SafeCopy/Moved");

    records[0].setState(SafeCopyRecord::State::commitPending);
    // Runs inside the write, at the point where a path looked up again by name would lead to the
    // new, empty folder. The new folder gets the mode the store demands, so it does not stand out
    // by its permissions.
    SafeCopyStore::setBeforeFlushHookForTesting([&](const std::vector<const SafeCopyRecord*>&) {
        fs::rename(store.journalFolder(), moved);
        fs::create_directory(store.journalFolder());
        fs::permissions(store.journalFolder(), fs::perms::owner_all);
    });
    EXPECT_EQ(expectError([&] { store.writeTogether({&records[0]}); }), "no error");
    // Cleared at once, since the later write in this test would otherwise move the Journal away a
    // second time.
    SafeCopyStore::setBeforeFlushHookForTesting(nullptr);

    EXPECT_TRUE(journalNames(store).empty()) << "nothing in the folder that took the Journal's name";
    // The spare lies in the moved folder, so dropping it also has to go through the held folder
    // and not through the Journal's name.
    store.dropSpares();
    std::set<std::string> inMoved;
    for (const auto& entry : fs::directory_iterator(moved)) inMoved.insert(entry.path().filename());
    EXPECT_EQ(inMoved, names) << "the group file rewritten in the held folder, no temporary left";
    // The empty folder has to leave the name free before the real journal can come back. Only then
    // can a fresh store, which goes by the root path, read the result.
    fs::rename(store.journalFolder(), tree.path("SafeCopy/Empty"));
    fs::rename(moved, store.journalFolder());
    EXPECT_EQ(statesBySource(store.root()),
              (std::map<std::string, std::string>{{"/s/a", "commitPending"}, {"/s/b", "copying"}}));

    // The folder under the Journal's name is the one held from the next write on.
    fs::rename(store.journalFolder(), moved);
    // Swaps the two folders again, so that the Journal's name leads to the empty one while the
    // store last worked in the other. The next write must notice the difference and land in the
    // empty folder.
    fs::rename(tree.path("SafeCopy/Empty"), store.journalFolder());
    const SafeCopyRecord single = recordFor("/s/c", "/d/c");
    store.write(single);
    EXPECT_EQ(journalNames(store), std::set<std::string>{single.idText() + ".json"});
}

// A group file this store wrote is not read back before it is rewritten: the store keeps its
// records with the file's node, size and modification time. A file another writer changed shows
// another node, size or time and is read again; one changed in place with its size and time put
// back is not read (here its damage stays unseen and the rewrite replaces it whole).
TEST(SafeCopyStoreTest, AGroupFileIsReadAgainBeforeARewriteOnlyWhenItChanged) {
    struct Case {
        const char* name;
        bool keepTime;  // the modification time put back after the change
        bool replace;   // another file renamed into place (the way every writer of the journal writes)
        std::string expected;
    };
    // The first and third cases look alike in size and time; the node alone sets them apart, since
    // a rename brings in another file. The first case shows the limit of the check, the other two
    // what it does catch.
    const Case cases[] = {
        {"changed in place, time and size kept", true, false, "no error"},
        {"changed in place, time moved", false, false, "Invalid recovery record."},
        {"replaced by rename, time and size kept", true, true, "Invalid recovery record."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        SafeCopyStore store(tree.path("SafeCopy"));
        std::vector<SafeCopyRecord> records{recordFor("/s/a", "/d/a"), recordFor("/s/b", "/d/b")};
        store.writeTogether(pointersTo(records));
        // Leaves the group file as the journal's one entry, so that its name can be taken from the
        // listing.
        store.dropSpares();
        const std::set<std::string> names = journalNames(store);
        ASSERT_EQ(names.size(), 1u);
        const fs::path groupFile = store.journalFolder() / *names.begin();
        const std::string bytes = test::readFile(groupFile);
        const struct timespec written = modificationTime(groupFile);

        // Damage of the same length: only reading the file tells it.
        const std::string damaged(bytes.size(), ' ');
        if (c.replace) {
            const fs::path other = store.journalFolder() / "other";
            // Written under a name without a record's extension and then renamed over the group
            // file, which gives that name a new node.
            putFile(other, damaged);
            fs::rename(other, groupFile);
        } else {
            overwriteInPlace(groupFile, damaged);
        }
        if (c.keepTime) setModificationTime(groupFile, written);

        // Just the second record is passed to the write. The first has to come from the store's
        // memory or from the file, and this shows which of the two was used.
        records[1].setState(SafeCopyRecord::State::completed);
        EXPECT_EQ(expectError([&] { store.writeTogether({&records[1]}); }), c.expected);
        if (c.expected == "no error") {
            // The file held nothing but blanks before the write, so the first record's text can
            // only have come from the store's memory.
            EXPECT_EQ(test::readFile(groupFile),
                      groupText(groupFile.stem().string(), {records[0].encoded(), records[1].encoded()}));
        }
    }
}
