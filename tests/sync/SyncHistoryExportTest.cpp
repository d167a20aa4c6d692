/*
 * Checks how sync run records become CSV and JSON text. Records come from one builder with fixed
 * values, so expected rows and times can be spelled out in full. The CSV tests go from a single
 * field to a row to a whole table, each building on the one before. The JSON test parses the text
 * back instead of comparing strings, then writes a table to a temporary folder to look at the raw
 * file start.
 */
#include "sync/SyncHistoryExport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TempTree.h"

namespace skerro {
namespace {

// Named one by one: the export's json() would clash with the json type other tests name.
using SyncHistoryExport::csv;
using SyncHistoryExport::csvField;
using SyncHistoryExport::csvRow;
using SyncHistoryExport::statusWord;
using SyncHistoryExport::write;

// Leaves the processed and skipped counts and the end time unset, so the tests also see how
// defaults are exported.
SyncRunRecord record(const std::string& profile, const std::string& state) {
    SyncRunRecord made;
    made.id = *Uuid::fromString("6f1c1b8e-4c4b-4e62-9b1e-1d2b3c4d5e6f");
    made.profile = profile;
    made.left = "/l";
    made.right = "/r";
    made.mode = "mirror";
    made.started = dateFromSecondsSince1970(1772719629.5);  // 2026-03-05T14:07:09.5Z
    made.state = state;
    made.plannedCopies = 3;
    made.plannedDeletions = 1;
    made.failureCount = 2;
    return made;
}

TEST(SyncHistoryExportTest, FieldsAreEscapedForSpreadsheets) {
    // A leading =, +, -, @, tab, line feed or carriage return gets an apostrophe, so a spreadsheet
    // takes the cell as text. The position matters: "a=b" stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"=SUM(A1)", "\"'=SUM(A1)\""},
        {"\na\"b", "\"'\na\"\"b\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@x", "\"'@x\""},
        {"1abc", "\"1abc\""},
        {"", "\"\""},
        {"a=b", "\"a=b\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(csvField(text), expected) << "field " << text;
}

TEST(SyncHistoryExportTest, EmptyHistoryAndOneRow) {
    EXPECT_EQ(SyncHistoryExport::json({}), "[]");
    const std::string header =
        "id,date,profile,left,right,mode,state,plannedCopies,plannedDeletions,processed,skipped,errors";
    EXPECT_EQ(csv({}), header);
    const SyncRunRecord running = record("=Photos", "running");
    // Newlines separate rows and none follows the last. The same record passed twice gives two
    // rows.
    EXPECT_EQ(csv({running, running}), header + "\n" + csvRow(running) + "\n" + csvRow(running));
    // The half second of the start time is dropped here, while the JSON keeps it.
    EXPECT_EQ(csvRow(running),
              "\"6F1C1B8E-4C4B-4E62-9B1E-1D2B3C4D5E6F\",\"2026-03-05T14:07:09Z\",\"'=Photos\",\"/l\",\"/r\","
              "\"mirror\",\"running\",\"3\",\"1\",\"0\",\"0\",\"2\"");
    EXPECT_EQ(statusWord("running"), "Interrupted or running");
    EXPECT_EQ(statusWord("partial"), "Partial");
}

TEST(SyncHistoryExportTest, JsonLeavesOutAMissingEndAndCountsFrom2001) {
    SyncRunRecord open = record("P", "running");
    SyncRunRecord done = record("P", "completed");
    done.finished = open.started + std::chrono::seconds(5);
    const std::string text = SyncHistoryExport::json({open, done});
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto parsed = nlohmann::json::parse(text);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_FALSE(parsed[0].contains("finished"));
    // 978307200 is the Unix time of 2001-01-01 UTC, so the expected start is 794412429.5.
    EXPECT_DOUBLE_EQ(parsed[0]["started"].get<double>(), 1772719629.5 - 978307200.0);
    EXPECT_DOUBLE_EQ(parsed[1]["finished"].get<double>(), 1772719634.5 - 978307200.0);
    EXPECT_EQ(parsed[0]["id"], "6F1C1B8E-4C4B-4E62-9B1E-1D2B3C4D5E6F");

    test::TempTree tree;
    write(csv({}), tree.path("h.csv"));
    EXPECT_EQ(test::readFile(tree.path("h.csv")).substr(0, 3), "id,") << "no byte order mark";
}

}  // namespace
}  // namespace skerro
