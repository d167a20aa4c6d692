/*
 * Checks that an identity captured for a path describes the directory entry itself, and pins down
 * how two identities are compared and stored as JSON. Entries in a temporary tree supply real
 * captures; the comparison tests copy one and alter it field by field, so a failing row names the
 * field that was ignored. sameItem tolerates a new change time, while == does not. A known volume
 * takes precedence over the device number, and a volume of 0 falls back to it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/SafeFileIdentity.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

TEST(SafeFileIdentityTest, CapturesTheEntryItselfNeverWhatALinkPointsTo) {
    TempTree tree{{"folder/", ""}, {"file", "12345"}, {"toFolder -> folder", ""}, {"dangling -> nowhere", ""}};

    auto file = SafeFileIdentity::capture(tree.path("file"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isRegularFile());
    EXPECT_EQ(file->size, 5);

    auto link = SafeFileIdentity::capture(tree.path("toFolder"));
    auto folder = SafeFileIdentity::capture(tree.path("folder"));
    ASSERT_TRUE(link && folder);
    EXPECT_TRUE(link->isSymbolicLink());
    EXPECT_TRUE(folder->isDirectory());
    EXPECT_NE(link->inode, folder->inode);
    EXPECT_EQ(link->size, 6) << "a link's size is the length of its target text";

    // The target does not exist, so a capture that followed links would come back empty here.
    auto dangling = SafeFileIdentity::capture(tree.path("dangling"));
    ASSERT_TRUE(dangling);
    EXPECT_TRUE(dangling->isSymbolicLink());
}

TEST(SafeFileIdentityTest, MissingIsNothingButOtherFailuresThrowWithThePath) {
    TempTree tree{{"file", "x"}};
    EXPECT_FALSE(SafeFileIdentity::capture(tree.path("missing")).has_value());
    try {
        // A component before the last is a regular file, so the lookup fails with ENOTDIR, which
        // must not be mistaken for a plain missing entry.
        SafeFileIdentity::capture(tree.path("file/below"));
        FAIL() << "a path under a regular file must throw";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOTDIR);
        EXPECT_NE(std::string(error.what()).find(tree.path("file/below").string()), std::string::npos) << error.what();
    }
}

TEST(SafeFileIdentityTest, ChmodKeepsTheSameItemButNotTheFullIdentity) {
    TempTree tree{{"file", "contents"}};
    auto before = SafeFileIdentity::capture(tree.path("file"));
    // A change time one tick later than any earlier change, whatever the clock's granularity.
    usleep(20000);
    // chmod sets the permission bits and the change time but leaves inode, size, type and
    // modification time alone; that is the difference sameItem accepts.
    ASSERT_EQ(::chmod(tree.path("file").c_str(), 0600), 0);
    auto after = SafeFileIdentity::capture(tree.path("file"));
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(before->sameItem(after));
    EXPECT_FALSE(*before == *after);
    EXPECT_FALSE(before->sameItem(std::nullopt));

    struct Case {
        const char* change;
        SafeFileIdentity other;
    };
    SafeFileIdentity base = *before;
    auto with = [&](auto mutate) {
        SafeFileIdentity copy = base;
        mutate(copy);
        return copy;
    };
    // Each row must break both comparisons. The file type row keeps the low twelve mode bits and
    // swaps the type, so comparing permissions alone would miss it.
    for (const Case& c : std::initializer_list<Case>{
             {"inode", with([](SafeFileIdentity& i) { i.inode += 1; })},
             {"file system", with([](SafeFileIdentity& i) {
                  // Both are altered because an equal, non-zero volume would make the pair count
                  // as one file system despite the device number.
                  i.device += 1;
                  i.volume += 1;
              })},
             {"size", with([](SafeFileIdentity& i) { i.size += 1; })},
             {"modification nanoseconds", with([](SafeFileIdentity& i) { i.modifiedNanos += 1; })},
             {"file type", with([](SafeFileIdentity& i) { i.mode = (i.mode & 07777) | S_IFLNK; })},
         }) {
        EXPECT_FALSE(base.sameItem(c.other)) << c.change;
        EXPECT_FALSE(base == c.other) << c.change;
    }
}

TEST(SafeFileIdentityTest, JsonHasTheEightIntegerFieldsAndIsReadStrictly) {
    // The order is device, inode, size, mode, then seconds and nanoseconds of modification and of
    // change. The values probe the ranges: the largest unsigned 64-bit device, a negative size and
    // negative seconds; octal 0100644 is written as decimal 33188. No volume is given, so the JSON
    // stays at eight fields.
    SafeFileIdentity identity{18446744073709551615ull, 42, -1, 0100644, 1700000000, 999999999, -5, 7};
    nlohmann::json json = identity;
    EXPECT_EQ(json.size(), 8u);
    EXPECT_EQ(json.dump(),
              R"({"changedNanos":7,"changedSeconds":-5,"device":18446744073709551615,"inode":42,"mode":33188,)"
              R"("modifiedNanos":999999999,"modifiedSeconds":1700000000,"size":-1})");
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<SafeFileIdentity>(), identity);

    nlohmann::json extra = json;
    extra["future"] = "ignored";
    EXPECT_EQ(extra.get<SafeFileIdentity>(), identity);

    struct Case {
        const char* what;
        const char* key;
        nlohmann::json value;
    };
    // Each row spoils one key of otherwise valid JSON. 4294967296 is 2^32, one more than a 32-bit
    // mode can hold, and must be rejected instead of wrapping to 0.
    for (const Case& c : std::initializer_list<Case>{
             {"a fraction", "size", 1.5},
             {"a text", "inode", "42"},
             {"a negative unsigned field", "inode", -1},
             {"a mode beyond 32 bits", "mode", 4294967296ull},
             {"null", "device", nullptr},
         }) {
        nlohmann::json bad = json;
        bad[c.key] = c.value;
        EXPECT_THROW(bad.get<SafeFileIdentity>(), nlohmann::json::exception) << c.what;
    }
    nlohmann::json missing = json;
    missing.erase("changedNanos");
    EXPECT_THROW(missing.get<SafeFileIdentity>(), nlohmann::json::exception);
}

// Device numbers of loop and removable disks change across a restart; the file system's own id does
// not. Records of older versions know no volume and are compared by device number as before.
TEST(SafeFileIdentityTest, TheSameFileSystemUnderAnotherDeviceNumberIsTheSameVolume) {
    TempTree tree{{"file", "contents"}};
    const std::optional<SafeFileIdentity> captured = SafeFileIdentity::capture(tree.path("file"));
    ASSERT_TRUE(captured);
    EXPECT_NE(captured->volume, 0u) << "the volume is taken with the identity";
    SafeFileIdentity recorded = *captured;
    recorded.device += 1;
    EXPECT_TRUE(captured->sameNode(recorded));
    EXPECT_TRUE(captured->sameItem(recorded));
    EXPECT_TRUE(*captured == recorded);

    SafeFileIdentity older = recorded;
    // With volume 0 on one side the device numbers decide, and they still differ by one until the
    // device is restored below.
    older.volume = 0;
    EXPECT_FALSE(captured->sameNode(older)) << "without a volume, another device number is another volume";
    older.device = captured->device;
    EXPECT_TRUE(*captured == older);

    // Written beside the eight fields only when known, and read from records with or without it.
    nlohmann::json json = *captured;
    EXPECT_EQ(json.at("volume").get<std::uint64_t>(), captured->volume);
    EXPECT_EQ(json.get<SafeFileIdentity>().volume, captured->volume);
    json.erase("volume");
    EXPECT_EQ(json.get<SafeFileIdentity>().volume, 0u);
}
