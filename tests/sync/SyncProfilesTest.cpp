/*
 * Tests the list of sync profiles kept in user defaults and the files used to export and import a
 * single profile. The list is loaded, edited in memory and reaches the defaults only through an
 * explicit store. Much of the testing is about data that cannot be read: damaged elements stay in
 * place, and a value that is no array is moved to a second key before being replaced. The last
 * test covers the file route, including paths that are not ordinary files.
 */
#include "sync/SyncProfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "platform/UserDefaults.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::TempTree;

// Every call draws a new random id, so two profiles with the same name still count as different
// entries.
SyncProfile profile(const std::string& name) {
    SyncProfile made;
    made.id = Uuid::random();
    made.name = name;
    made.left = "~/L";
    made.right = "/data/R";
    made.options.studioMode = SyncMode::mirror;
    made.options.direction = SyncOptions::Direction::leftToRight;
    return made;
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string storedText(const UserDefaults& defaults) {
    const auto data = defaults.data(SyncProfileList::key);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

// The tree is declared first because the defaults file lies inside it: members are built in this
// order and destroyed in reverse.
class SyncProfilesTest : public ::testing::Test {
protected:
    TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
};

TEST_F(SyncProfilesTest, SavingTwiceKeepsOneEntryAndTheOrder) {
    SyncProfileList list = SyncProfileList::load(defaults);
    EXPECT_TRUE(list.profiles().empty());
    SyncProfile photos = profile("Photos");
    list.save(photos);
    list.save(profile("Music"));
    photos.left = "/elsewhere";
    // Saving matches by id. The changed left path replaces the first entry where it stands instead
    // of adding a third after "Music".
    list.save(photos);
    // The result is true only when an unreadable value had to be kept aside, so an ordinary store
    // gives false.
    EXPECT_FALSE(list.store(defaults));
    const auto loaded = SyncProfileList::load(defaults).profiles();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], photos);
    EXPECT_EQ(loaded[1].name, "Music");
    EXPECT_EQ(json::parse(storedText(defaults))[0]["id"], photos.id.uuidString()) << "upper-case UUID text";
    EXPECT_EQ(duplicateProfileName("Photos"), "Photos – Copy");
    EXPECT_EQ(duplicateProfileName(""), " – Copy");

    list.remove(photos.id);
    list.store(defaults);
    EXPECT_EQ(SyncProfileList::load(defaults).profiles().size(), 1u);
}

TEST_F(SyncProfilesTest, ADamagedElementKeepsItsBytesAndItsPlace) {
    const SyncProfile good = profile("Good");
    // The missing id makes this element unreadable as a profile. Its odd spacing and the 1.50
    // would not survive parsing and writing again, so they reveal any rewriting.
    const std::string damaged = R"({ "name" : "no id",   "options": {"z": 1.50} })";
    const std::string stored = "[" + damaged + " , " + json(good).dump() + "]";
    defaults.setData(SyncProfileList::key, bytes(stored));

    SyncProfileList list = SyncProfileList::load(defaults);
    ASSERT_EQ(list.profiles().size(), 1u);
    EXPECT_EQ(list.profiles()[0], good);
    EXPECT_EQ(storedText(defaults), stored) << "loading never rewrites";

    list.save(profile("New"));
    EXPECT_FALSE(list.store(defaults));
    const std::string after = storedText(defaults);
    // One more than the element's length takes in the opening bracket, so the comparison covers
    // the text from the start of the array.
    EXPECT_EQ(after.substr(0, damaged.size() + 1), "[" + damaged) << after;
    const json parsed = json::parse(after);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[1]["name"], "Good");
    EXPECT_EQ(parsed[2]["name"], "New");
}

TEST_F(SyncProfilesTest, AValueThatIsNoArrayIsKeptAsideBeforeTheFirstStore) {
    const std::vector<std::pair<std::string, json>> cases{
        {"an object as data", json::binary(bytes(R"({"id":"x"})"))},
        {"bytes that are no JSON", json::binary(bytes("not json ["))},
        {"a plain object", json{{"a", 1}}},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        // The cases share one defaults object, so the value kept aside by the previous case has to
        // go first.
        defaults.remove(SyncProfileList::unreadableKey);
        defaults.setObject(SyncProfileList::key, value);
        SyncProfileList list = SyncProfileList::load(defaults);
        EXPECT_TRUE(list.profiles().empty());
        EXPECT_TRUE(list.storedValueUnreadable());
        EXPECT_EQ(defaults.object(SyncProfileList::key), value) << "loading never rewrites";
        list.save(profile("A"));
        EXPECT_TRUE(list.store(defaults)) << "the user is told";
        EXPECT_EQ(defaults.object(SyncProfileList::unreadableKey), value);
        EXPECT_EQ(SyncProfileList::load(defaults).profiles().size(), 1u);
        // Once the value is kept aside, storing the same list again must not report it a second
        // time.
        EXPECT_FALSE(list.store(defaults)) << "told once";
    }
}

TEST_F(SyncProfilesTest, ImportReadsOnlySmallRegularFiles) {
    const SyncProfile exported = profile("=Shared");
    const fs::path file = tree.path("Skerro-Sync-Profile.json");
    writeProfileFile(exported, file);
    EXPECT_EQ(readProfileFile(file), exported);
    EXPECT_EQ(test::readFile(file).find('\n'), std::string::npos) << "compact";

    const fs::path fifo = tree.path("fifo");
    // Opening a pipe for reading normally waits for a writer, so an import that did not check the
    // file type could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = tree.file("big.json", std::string(2 * 1024 * 1024, ' '));
    // Valid JSON with an id and a name is still refused, because the folders and options are
    // missing.
    const fs::path partial = tree.file("partial.json", R"({"id":"6F1C1B8E-4C4B-4E62-9B1E-1D2B3C4D5E6F","name":"x"})");
    for (const fs::path& refused : {fifo, big, tree.path("missing.json"), tree.root(), partial}) {
        SCOPED_TRACE(refused.filename().string());
        EXPECT_ANY_THROW(readProfileFile(refused));
    }
    // The loop above already demands an exception for the pipe; this part looks at its kind.
    try {
        readProfileFile(fifo);
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::general);
    }
}

}  // namespace
}  // namespace skerro
