/*
 * Checks that settings written through one UserDefaults object reach disk intact, and that a suite
 * file which cannot be read is moved aside instead of being overwritten. The usual path is to
 * write through one object or plant a file in a fresh TempTree, then open another UserDefaults on
 * the same path, because only a new object shows what the disk holds. A setter saves at once
 * unless a BatchWrite is open. Limits on size and nesting are tried in both directions: a file
 * beyond them is set aside on load, and a save that would exceed them is refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <thread>

#include "platform/BoundedRead.h"
#include "platform/UserDefaults.h"
#include "support/TempTree.h"
#include "support/TestEnvironment.h"

using namespace skerro;
using nlohmann::json;

TEST(UserDefaultsTest, TypedValuesSurviveAReloadFromDisk) {
    test::TempTree tree;
    auto file = tree.path("suite.json");
    {
        // The inner scope destroys the writer first, so the reads further down can only be served
        // from the file.
        UserDefaults defaults(file);
        defaults.setString("name", "Skerro");
        defaults.setBool("flag", true);
        defaults.setInteger("count", 12);
        defaults.setDouble("ratio", 0.5);
        defaults.setData("blob", {0, 1, 2, 255});
        defaults.setObject("list", json::array({1, "two"}));
        // JSON has no byte type, so bytes nested inside a map must be converted on save and turned
        // back on load, just like the top-level "blob".
        defaults.setObject("map", json{{"k", json::binary({9})}});
    }
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.string("name"), "Skerro");
    EXPECT_TRUE(reloaded.boolean("flag"));
    EXPECT_EQ(reloaded.integer("count"), 12);
    EXPECT_DOUBLE_EQ(reloaded.doubleValue("ratio"), 0.5);
    EXPECT_EQ(reloaded.data("blob"), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(reloaded.array("list"), json::array({1, "two"}));
    EXPECT_TRUE(reloaded.dictionary("map")->at("k").is_binary());
    // The wrong reader gives nothing rather than a converted value.
    EXPECT_FALSE(reloaded.string("count"));
    EXPECT_FALSE(reloaded.data("name"));
    // One key for each setter call above; anything the save added of its own would raise the
    // count.
    EXPECT_EQ(reloaded.dictionaryRepresentation().size(), 7u);
}

TEST(UserDefaultsTest, MissingKeysAreAbsentAndRemovalIsDurable) {
    test::TempTree tree;
    auto file = tree.path("suite.json");
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.object("missing"));
    EXPECT_FALSE(defaults.boolean("missing"));
    // A missing integer reads as 0 and a missing boolean as false, so these readers cannot tell an
    // absent key from a stored zero or false; hasKey() or object() can.
    EXPECT_EQ(defaults.integer("missing"), 0);
    defaults.setBool("gone", true);
    defaults.remove("gone");
    // The first object is still alive here, so the removal must have been saved by remove() itself
    // and not by a destructor.
    EXPECT_FALSE(UserDefaults(file).hasKey("gone"));
}

TEST(UserDefaultsTest, FileIsPrivateAndBatchesWriteOnce) {
    test::TempTree tree;
    auto file = tree.path("suite.json");
    UserDefaults defaults(file);
    {
        // The batch must end before the file is checked: its destructor does the single write,
        // while `defaults` lives on.
        UserDefaults::BatchWrite batch(defaults);
        defaults.setInteger("a", 1);
        defaults.setInteger("b", 2);
        EXPECT_FALSE(tree.exists("suite.json")) << "nothing is written before the batch ends";
    }
    EXPECT_EQ(UserDefaults(file).integer("b"), 2);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(tree.listing(), "suite.json\n") << "no temporary is left behind";
}

TEST(UserDefaultsTest, AnUnreadableFileIsKeptAsideNotOverwritten) {
    test::TempTree tree;
    tree.file("suite.json", "{not json");
    UserDefaults defaults(tree.path("suite.json"));
    EXPECT_FALSE(defaults.hasKey("x"));
    defaults.setBool("x", true);
    EXPECT_EQ(tree.read("suite.json.unreadable"), "{not json");
    EXPECT_TRUE(UserDefaults(tree.path("suite.json")).boolean("x"));
}

TEST(UserDefaultsTest, ASecondUnreadableFileGetsTheNextNumberedCopy) {
    test::TempTree tree;
    tree.file("suite.json", "{first");
    // Opening moves "{first" aside and the setter writes a good file, which the next line replaces
    // with a second broken one.
    UserDefaults(tree.path("suite.json")).setBool("x", true);
    tree.file("suite.json", "{second");
    UserDefaults second(tree.path("suite.json"));
    // The first copy has no number, so the second one is "-2". This object never saves, which
    // shows that loading alone sets the file aside.
    EXPECT_EQ(second.unreadableCopy(), tree.path("suite.json.unreadable-2"));
    tree.file("suite.json", "[third]");
    UserDefaults(tree.path("suite.json")).setBool("x", true);
    EXPECT_EQ(tree.read("suite.json.unreadable"), "{first");
    EXPECT_EQ(tree.read("suite.json.unreadable-2"), "{second");
    EXPECT_EQ(tree.read("suite.json.unreadable-3"), "[third]");
    EXPECT_EQ(UserDefaults(tree.path("suite.json")).unreadableCopy(), std::nullopt) << "the new file reads";
}

TEST(UserDefaultsTest, AFifoALinkOrAHugeFileInPlaceOfTheSuiteNeitherHangsNorGrowsTheProgram) {
    struct Case {
        const char* what;
        // Must return void, because ASSERT_EQ leaves its function with a bare return. A failure
        // there ends only the lambda, not the loop over the cases.
        std::function<void(test::TempTree&)> make;
    };
    // The last two cases lead to valid JSON with a key "x", so finding no "x" shows that the link
    // or the size was refused, not the syntax. The long text alone, 1,100,000 bytes, exceeds 1 MiB
    // (1,048,576).
    const std::vector<Case> cases = {
        {"a FIFO", [](test::TempTree& t) { ASSERT_EQ(::mkfifo(t.path("suite.json").c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](test::TempTree& t) { t.symlink("suite.json", "/dev/zero"); }},
        {"a link to a good file",
         [](test::TempTree& t) { t.symlink("suite.json", t.file("elsewhere.json", "{\"x\": true}")); }},
        {"a file over 1 MiB",
         [](test::TempTree& t) { t.file("suite.json", "{\"x\": \"" + std::string(1100000, 'a') + "\"}"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempTree tree;
        c.make(tree);
        UserDefaults defaults(tree.path("suite.json"));
        EXPECT_FALSE(defaults.hasKey("x"));
        EXPECT_EQ(defaults.unreadableCopy(), tree.path("suite.json.unreadable"));
        defaults.setBool("y", true);
        struct stat status {};
        // lstat() does not follow links, so a link left in place would be reported as a link and
        // fail the check below, even if it led to a regular file.
        ASSERT_EQ(::lstat(tree.path("suite.json").c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << "a new settings file took its place";
        EXPECT_TRUE(UserDefaults(tree.path("suite.json")).boolean("y"));
    }
}

TEST(UserDefaultsTest, StandardAndNamedSuitesLiveInTheConfigFolder) {
    auto config = test::sandboxRoot() / "home" / ".config" / "skerro-duvane";
    UserDefaults::standard().setString("k", "v");
    UserDefaults::suite("com.example.earlier").setString("k", "old");
    EXPECT_EQ(UserDefaults::standard().file(), config / "standard.json");
    EXPECT_EQ(UserDefaults::suite("com.example.earlier").file(), config / "com.example.earlier.json");
    // Comparing addresses shows that one name yields one shared object, so two callers cannot hold
    // diverging copies of the same suite.
    EXPECT_EQ(&UserDefaults::suite("com.example.earlier"), &UserDefaults::suite("com.example.earlier"));
    EXPECT_THROW(UserDefaults::suite("../escape"), std::invalid_argument);
    EXPECT_EQ(UserDefaults(config / "standard.json").string("k"), "v");
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    test::TempTree tree;
    auto file = tree.path("suite.json");
    UserDefaults defaults(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own key range, for example k300 to k324 for t = 3, so 4 × 25
            // writes must leave 100 keys. `t` is captured by value because the loop changes it
            // while the threads run.
            for (int i = 0; i < 25; ++i) defaults.setInteger("k" + std::to_string(t * 100 + i), i);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(UserDefaults(file).dictionaryRepresentation().size(), 100u);
}

namespace {

// A suite file holding `levels` nested lists under the key "deep", brackets in a text beside it.
std::string nestedSuite(std::size_t levels) {
    // The enclosing object is the first level, so nestedSuite(2) yields "deep": [] and `levels`
    // must be at least 2. The eight unclosed brackets in "text" would push a file at the limit
    // over it if brackets inside strings were counted.
    return R"({"text": "[[[[{{{{", "deep": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

}  // namespace

// Nesting is counted on the bytes before a tree is built, so a small file of brackets neither ends
// the program through its stack nor costs the start its time, and a save never writes what the
// next start would set aside.
TEST(UserDefaultsTest, AFileNestedTooDeepIsSetAsideAndNeverGrowsTheNextSave) {
    struct Case {
        std::size_t levels;
        bool readable;
    };
    for (const Case& c : std::initializer_list<Case>{{2, true},
                                                     {UserDefaults::deepestReadableNesting, true},
                                                     {UserDefaults::deepestReadableNesting + 1, false},
                                                     {10'000, false},
                                                     {50'000, false}}) {
        SCOPED_TRACE(c.levels);
        test::TempTree tree;
        const std::string original = nestedSuite(c.levels);
        tree.file("suite.json", original);
        UserDefaults defaults(tree.path("suite.json"));
        EXPECT_EQ(defaults.hasKey("deep"), c.readable);
        EXPECT_EQ(defaults.unreadableCopy().has_value(), !c.readable);
        defaults.setBool("showHidden", true);
        if (!c.readable) {
            EXPECT_EQ(tree.read("suite.json.unreadable"), original) << "kept for the user";
        }
        // The added key costs 18 bytes, ,"showHidden":true, well within 64. Indenting each nested
        // list would cost far more, as the padding grows with every level.
        EXPECT_LE(tree.read("suite.json").size(), original.size() + 64) << "written compact";
        UserDefaults reloaded(tree.path("suite.json"));
        EXPECT_TRUE(reloaded.boolean("showHidden"));
        EXPECT_EQ(reloaded.hasKey("deep"), c.readable);
        EXPECT_EQ(reloaded.unreadableCopy(), std::nullopt) << "the next start reads what was written";
    }
}

TEST(UserDefaultsTest, ASaveTheNextStartCouldNotReadIsRefusedAndTheLastGoodFileKept) {
    json deep = json::array();
    // Starts from one empty list and wraps it once per pass, giving one list more than the limit
    // even before the object around it is counted.
    for (std::size_t i = 0; i < UserDefaults::deepestReadableNesting; ++i) deep = json::array({std::move(deep)});
    struct Case {
        const char* what;
        json value;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"larger than a settings file may be", json(std::string(largestOwnFile, 'a'))},
             {"nested deeper than a settings file may be", deep},
         }) {
        SCOPED_TRACE(c.what);
        test::TempTree tree;
        UserDefaults defaults(tree.path("suite.json"));
        defaults.setBool("kept", true);
        const std::string good = tree.read("suite.json");
        defaults.setObject("session", c.value);
        EXPECT_EQ(tree.read("suite.json"), good) << "the last good file stays";
        EXPECT_EQ(defaults.object("session"), c.value) << "the session goes on with its value";
        UserDefaults reloaded(tree.path("suite.json"));
        EXPECT_TRUE(reloaded.boolean("kept"));
        EXPECT_EQ(reloaded.unreadableCopy(), std::nullopt);
        // The refused value is still in memory and would make every later save too large or too
        // deep, so it has to go before "later" can reach the disk.
        defaults.remove("session");
        defaults.setBool("later", true);
        EXPECT_TRUE(UserDefaults(tree.path("suite.json")).boolean("later")) << "a save that fits is written again";
    }
}

TEST(UserDefaultsTest, DeepValuesConvertWithoutRecursion) {
    constexpr std::size_t levels = 100'000;
    json value = json::binary({1, 2, 3});
    for (std::size_t i = 0; i < levels; ++i) value = json::array({std::move(value)});
    // Walked down by hand: comparing or printing such a value would recurse itself.
    const auto innermost = [](const json& outer, std::size_t& depth) {
        const json* inner = &outer;
        // Stops at the first value that is not a one-element list, here the bytes or their object
        // form, with `depth` holding the number of lists passed. The result is a copy, so it
        // outlives a temporary argument.
        for (depth = 0; inner->is_array() && inner->size() == 1; ++depth) inner = &inner->front();
        return *inner;
    };
    std::size_t depth = 0;
    const json fileForm = UserDefaults::toFileForm(value);
    // Bytes are stored as base64 under "$data": 1, 2, 3 regroup into the six-bit values 0, 16, 8,
    // 3, which are the letters A, Q, I, D.
    EXPECT_EQ(innermost(fileForm, depth), (json{{"$data", "AQID"}}));
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(innermost(UserDefaults::fromFileForm(fileForm), depth), json::binary({1, 2, 3}));
    EXPECT_EQ(depth, levels);
}
