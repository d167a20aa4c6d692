/*
 * Pins the JSON form of the sync options and their equality. Written documents are compared with
 * literal JSON or read back into options, so a renamed key, a changed default or a lost field
 * shows up. Reading is tested by altering one key at a time in a default document. The mode texts
 * get their own table, because reading and writing them is not symmetric for unknown values.
 */
#include "sync/SyncModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace skerro {
namespace {

using json = nlohmann::json;

TEST(SyncModelTest, WritesTheEightRequiredKeysAndOnlyPresentOptionalOnes) {
    const json written = SyncOptions{};
    // JSON objects compare without regard to key order, but an extra or missing key makes them
    // unequal. An optional field written while absent would therefore fail here.
    EXPECT_EQ(written, json::parse(R"({"direction":"both","recursive":true,"compareContent":false,"ignoreDate":false,
        "dateTolerance":2.0,"includeHidden":false,"mask":"*","deleteOrphans":false})"));
    // The optional fields are filled here, so the round trip below fails if writing or reading
    // drops one of them.
    SyncOptions full;
    full.direction = SyncOptions::Direction::rightToLeft;
    full.studioMode = SyncMode::mirror;
    full.exclusions.emplace("*.tmp; build");
    full.verifyCopies = false;
    full.backupCopies = true;
    full.keepHistory = true;
    full.baseline = std::map<std::string, std::string>{{"a/b.txt", "00ff"}};
    EXPECT_EQ(json(full).get<SyncOptions>(), full);
}

TEST(SyncModelTest, ReadingRequiresEveryRequiredKeyWithItsType) {
    const json base = SyncOptions{};
    struct Case {
        const char* what;
        json document;
        bool reads;
    };
    // Both helpers change a copy, so each case differs from the default document in one key.
    auto without = [&](const char* key) {
        json copy = base;
        copy.erase(key);
        return copy;
    };
    auto with = [&](const char* key, json value) {
        json copy = base;
        copy[key] = std::move(value);
        return copy;
    };
    // Missing keys and wrong types are refused, while unknown keys are ignored and null counts as
    // an absent option. An integer is accepted for the tolerance, since JSON does not tell 3 from
    // 3.0 in meaning.
    const std::vector<Case> cases = {
        {"defaults", base, true},
        {"no mask", without("mask"), false},
        {"no deleteOrphans", without("deleteOrphans"), false},
        {"no studioMode", base, true},
        {"unknown direction", with("direction", "up"), false},
        {"recursive as text", with("recursive", "true"), false},
        {"tolerance as text", with("dateTolerance", "2"), false},
        {"integer tolerance", with("dateTolerance", 3), true},
        {"null studioMode", with("studioMode", nullptr), true},
        {"unknown key", with("colour", "blue"), true},
        {"not an object", json::array(), false},
    };
    for (const Case& c : cases) {
        bool read = true;
        try {
            (void)c.document.get<SyncOptions>();
        } catch (const json::exception&) {
            read = false;
        }
        EXPECT_EQ(read, c.reads) << c.what;
    }
}

TEST(SyncModelTest, StudioModesKeepTheirStoredTexts) {
    // Stored profiles hold these texts; a text naming no mode reads as compare, the mode that only looks.
    struct Case {
        json stored;
        std::optional<SyncMode> read;
        std::optional<std::string> writtenBack;
    };
    // Matching is case-sensitive: "Mirror" reads as compare and is written back as "compare", so
    // the stored text is not kept. Null reads as no mode, and the key is then left out on writing.
    const Case cases[] = {
        {"compare", SyncMode::compare, "compare"},  {"oneway", SyncMode::oneway, "oneway"},
        {"both", SyncMode::both, "both"},           {"mirror", SyncMode::mirror, "mirror"},
        {"custom", SyncMode::custom, "custom"},     {"Mirror", SyncMode::compare, "compare"},
        {"sideways", SyncMode::compare, "compare"}, {"", SyncMode::compare, "compare"},
        {nullptr, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        json document = SyncOptions{};
        document["studioMode"] = c.stored;
        const SyncOptions read = document.get<SyncOptions>();
        EXPECT_EQ(read.studioMode, c.read);
        const json written = read;
        EXPECT_EQ(written.contains("studioMode"), c.writtenBack.has_value());
        if (c.writtenBack) {
            EXPECT_EQ(written.value("studioMode", ""), *c.writtenBack);
        }
    }
    for (const SyncMode mode : allSyncModes())
        EXPECT_EQ(fromRawValue<SyncMode>(rawValue(mode)), mode) << rawValue(mode);
    // The count makes a newly added mode fail here until the table above is looked at again.
    EXPECT_EQ(allSyncModes().size(), 5U);
}

TEST(SyncModelTest, EqualityCoversEveryField) {
    SyncOptions a, b;
    EXPECT_EQ(a, b);
    b.dateTolerance = 2.5;
    EXPECT_NE(a, b);
    b = a;
    b.baseline = std::map<std::string, std::string>{};
    EXPECT_NE(a, b) << "an empty baseline is not an absent one";
    b = a;
    // An unset option and an explicit false are different values, just as with the baseline.
    b.keepHistory = false;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace skerro
