/*
 * Tests how sync runs and baselines are written to disk, read back and refused when they do not
 * fit. A run is one JSON file named after its id, and a baseline belongs to a profile and a pair
 * of folders. All tests use the one storage folder that SyncEngine reports, so each starts by
 * deleting it. Files that the store would not write itself are placed there by hand, and two
 * helpers turn the error thrown by a call into a code or a text to compare.
 */
#include "sync/SyncStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/DuvaneError.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeCopyStore.h"
#include "support/TempTree.h"
#include "sync/SyncRefusal.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::TempTree;

class SyncStoreTest : public ::testing::Test {
protected:
    // Later tests count files and expect missing folders, so leftovers would break them. Besides a
    // folder, remove_all also deletes the plain file that the history test leaves in its place.
    void SetUp() override {
        std::error_code ignored;
        fs::remove_all(SyncEngine::syncFolder(), ignored);
    }

    // The start is given in seconds since the reference date, and finished stays unset as in a run
    // still going on. The random id gives each record its own file.
    static SyncRunRecord record(double startedSinceReference) {
        SyncRunRecord made;
        made.id = Uuid::random();
        made.profile = "Photos";
        made.left = "/a/Left";
        made.right = "/a/Right";
        made.mode = "mirror";
        made.started = dateFromSecondsSinceReferenceDate(startedSinceReference);
        made.state = "running";
        return made;
    }

    // The stream is a temporary, so the file is closed before the next statement reads it. It
    // creates no folders and reports no failure, so the parent must exist first.
    static void writeText(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

    // The code of the error the call throws (a refusal's own code); none when it throws nothing.
    static std::error_code refusalOf(const std::function<void()>& call) {
        // Only DuvaneError is turned into a code; another exception leaves the helper and fails
        // the test.
        try {
            call();
        } catch (const DuvaneError& error) {
            return error.code();
        }
        return {};
    }
    // The "other: " prefix keeps an exception of another type from passing as one of the program's
    // own messages.
    static std::string errorOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const DuvaneError& error) {
            return error.description();
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
        return "no error";
    }
};

TEST_F(SyncStoreTest, RunRecordsRoundTripInTheirStoredForm) {
    SyncRunRecord running = record(60);
    running.failures = {"/Users/a/Left: Disk full"};
    running.failureCount = 1;
    SyncEngine::saveRunRecord(running);
    const fs::path file = SyncEngine::runsFolder() / (running.id.uuidString() + ".json");
    const json stored = json::parse(std::ifstream(file));
    // An unset finish time is left out of the file instead of being stored as null, although
    // reading accepts null as well.
    EXPECT_FALSE(stored.contains("finished"));
    EXPECT_EQ(stored["started"], 60.0);
    EXPECT_EQ(stored["failures"], json::array({"/Users/a/Left: Disk full"}));
    EXPECT_EQ(SyncEngine::readRunRecord(file), running);

    ::chmod(file.c_str(), 0644);
    // The file was just loosened to 0644, so the 0600 found below must come from this second save.
    // The id is unchanged, so the save replaces the first file and the count stays at 1.
    SyncRunRecord done = running;
    done.state = "completed";
    done.finished = dateFromSecondsSinceReferenceDate(90);
    SyncEngine::saveRunRecord(done);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(SyncEngine::readRunRecord(file), done);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(SyncEngine::runsFolder())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary is left beside the record";
    // No baseline was saved, yet its folder exists too: saving a run sets up the whole storage,
    // closed to other users.
    for (const auto& folder : {SyncEngine::syncFolder(), SyncEngine::runsFolder(), SyncEngine::baselinesFolder()}) {
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }
}

TEST_F(SyncStoreTest, ReadingRefusesWhatIsNotOneOfOurRecords) {
    // The folders must exist before writeText puts files in them.
    SyncEngine::prepareStorage();
    const fs::path runs = SyncEngine::runsFolder();
    const SyncRunRecord valid = record(1);
    const json good = valid;
    // Each change is made to a fresh copy of the good record, so the cases do not add up.
    auto variant = [&](const std::function<void(json&)>& change) {
        json copy = good;
        change(copy);
        return copy.dump();
    };
    const std::string upper = valid.id.uuidString();
    std::string lower = upper;
    // The cast to unsigned char matters because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        std::string name;
        std::string text;
        std::string error;
    };
    // The file name must be the upper-case id held in the record, and the schema must be the
    // expected one. Unknown keys and a null finish time are tolerated.
    const std::vector<Case> cases = {
        {"lower-case name", lower + ".json", good.dump(), "Invalid recovery record."},
        {"schema 2", upper + ".json", variant([](json& j) { j["schema"] = 2; }), "Invalid recovery record."},
        {"another id", Uuid::random().uuidString() + ".json", good.dump(), "Invalid recovery record."},
        {"extra key", upper + ".json", variant([](json& j) { j["colour"] = "blue"; }), "no error"},
        {"null finished", upper + ".json", variant([](json& j) { j["finished"] = nullptr; }), "no error"},
    };
    for (const Case& c : cases) {
        const fs::path file = runs / c.name;
        writeText(file, c.text);
        EXPECT_EQ(errorOf([&] { SyncEngine::readRunRecord(file); }), c.error) << c.what;
        // Several cases share one file name, and on a disk that ignores case the lower-case name
        // would collide with it as well.
        fs::remove(file);
    }
    const fs::path noFailures = runs / (upper + ".json");
    writeText(noFailures, variant([](json& j) { j.erase("failures"); }));
    // A missing field is a damaged record in the program's words, never the JSON parser's.
    EXPECT_EQ(errorOf([&] { SyncEngine::readRunRecord(noFailures); }), "Invalid recovery record.");
    fs::remove(noFailures);

    // A link to a valid record, and a named pipe under a record's name, are refused without blocking.
    TempTree elsewhere;
    // Name and content are valid here, so the link itself is the only ground for refusing it.
    const fs::path target = elsewhere.file(upper + ".json", good.dump());
    fs::create_symlink(target, runs / (upper + ".json"));
    EXPECT_EQ(errorOf([&] { SyncEngine::readRunRecord(runs / (upper + ".json")); }), "Invalid recovery record.");
    fs::remove(runs / (upper + ".json"));
    // An ordinary open for reading waits until something writes to the pipe, so a careless reader
    // would hang here instead of failing.
    ASSERT_EQ(::mkfifo((runs / (upper + ".json")).c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { SyncEngine::readRunRecord(runs / (upper + ".json")); }), "Invalid recovery record.");
}

TEST_F(SyncStoreTest, TheHistoryListsLatestFirstAndNamesDamagedFiles) {
    EXPECT_TRUE(SyncEngine::loadRunRecords().empty());
    EXPECT_FALSE(fs::exists(SyncEngine::syncFolder())) << "loading creates nothing";
    const SyncRunRecord older = record(10), newer = record(20);
    SyncEngine::saveRunRecord(older);
    SyncEngine::saveRunRecord(newer);
    // Neither file holds valid JSON, so the strict load below would throw if it read them.
    // SHOUT.JSON shows that the extension is matched by case.
    writeText(SyncEngine::runsFolder() / "notes.txt", "x");
    writeText(SyncEngine::runsFolder() / "SHOUT.JSON", "x");
    EXPECT_EQ(SyncEngine::loadRunRecords(), (std::vector<SyncRunRecord>{newer, older}));

    const fs::path damaged = SyncEngine::runsFolder() / (Uuid::random().uuidString() + ".json");
    writeText(damaged, "{broken");
    EXPECT_NE(errorOf([] { SyncEngine::loadRunRecords(); }), "no error") << "the strict load fails whole";
    // Unlike the strict load, this one keeps the readable records in order and lists each bad file
    // with its message.
    const auto history = SyncEngine::loadRunHistory();
    EXPECT_EQ(history.records, (std::vector<SyncRunRecord>{newer, older}));
    ASSERT_EQ(history.damaged.size(), 1u);
    EXPECT_EQ(history.damaged[0].first, damaged);
    EXPECT_EQ(history.damaged[0].second, "Invalid recovery record.") << "never the JSON parser's own text";
    EXPECT_TRUE(fs::exists(damaged)) << "nothing unreadable is removed";

    fs::remove_all(SyncEngine::syncFolder());
    writeText(SyncEngine::syncFolder(), "a file in the folder's place");
    EXPECT_EQ(errorOf([&] { SyncEngine::saveRunRecord(newer); }), "Unsafe recovery storage path.");
}

TEST_F(SyncStoreTest, TextsThatAreNotUTF8AreKeptAsHistoryOrLeftOut) {
    SyncRunRecord run = record(5);
    // The byte E9 alone is not valid UTF-8, which JSON text requires. It comes back as EF BF BD,
    // the replacement character, and the run is kept.
    run.left = "/a/caf\xE9";
    run.failures = {"/a/caf\xE9/x: Disk full"};
    SyncEngine::saveRunRecord(run);
    const auto runs = SyncEngine::loadRunRecords();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].left, "/a/caf\xEF\xBF\xBD");
    EXPECT_EQ(runs[0].failures, std::vector<std::string>{"/a/caf\xEF\xBF\xBD/x: Disk full"});

    TempTree tree({{"L/"}, {"R/"}});
    SyncEntry odd;
    odd.relativePath = "caf\xE9.txt";
    // Equal digests would normally put the entry in the baseline, so only its name can keep it
    // out. The result is an empty map and not nullopt, because the baseline itself was saved.
    odd.leftDigest = odd.rightDigest = "aa";
    const Uuid profile = Uuid::random();
    SyncEngine::saveBaseline(profile, tree.path("L"), tree.path("R"), {odd});
    EXPECT_EQ(SyncEngine::loadBaseline(profile, tree.path("L"), tree.path("R")),
              (std::map<std::string, std::string>{}));
}

TEST_F(SyncStoreTest, BaselinesMatchOnlyTheSameFolders) {
    TempTree tree({{"L/"}, {"R/"}});
    const Uuid profile = Uuid::random();
    EXPECT_FALSE(SyncEngine::loadBaseline(profile, tree.path("L"), tree.path("R")).has_value());
    SyncEntry equal;
    equal.relativePath = "same.txt";
    equal.leftDigest = equal.rightDigest = "aa";
    SyncEntry differing = equal;
    differing.relativePath = "differ.txt";
    differing.rightDigest = "bb";
    SyncEntry blocked = equal;
    blocked.relativePath = "blocked.txt";
    blocked.blocked = true;
    // Only same.txt is stored: the second entry has digests "aa" and "bb", and the third is
    // blocked. The left folder is saved with a trailing slash and found again without it.
    SyncEngine::saveBaseline(profile, tree.root() / "L/", tree.path("R"), {equal, differing, blocked});
    const auto loaded = SyncEngine::loadBaseline(profile, tree.path("L"), tree.path("R"));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (std::map<std::string, std::string>{{"same.txt", "aa"}}));

    // The link leads to the very folder that was saved, but a baseline is not accepted through it.
    fs::create_directory_symlink(tree.path("L"), tree.path("linkL"));
    EXPECT_FALSE(SyncEngine::loadBaseline(profile, tree.path("linkL"), tree.path("R")).has_value());
    // Made before the old one goes, so the new folder cannot reuse its inode.
    fs::rename(tree.path("R"), tree.path("oldR"));
    fs::create_directory(tree.path("R"));
    fs::remove(tree.path("oldR"));
    EXPECT_FALSE(SyncEngine::loadBaseline(profile, tree.path("L"), tree.path("R")).has_value())
        << "a recreated folder is another folder";
    // Saving needs both folders to be present, since a baseline is tied to the folders themselves
    // and not just to their paths.
    fs::remove(tree.path("R"));
    EXPECT_EQ(refusalOf([&] { SyncEngine::saveBaseline(profile, tree.path("L"), tree.path("R"), {}); }),
              SyncRefusal::unsafePath);
}

}  // namespace
}  // namespace skerro
