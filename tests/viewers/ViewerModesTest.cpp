/*
 * Pins down how the viewer picks its modes and words its database status line, without files or
 * widgets. The lowered extension and the SQLite flag give the fourth mode, which then feeds the
 * choice of the initial mode.
 */
#include <gtest/gtest.h>

#include "viewers/ViewerModes.h"

using namespace skerro;

TEST(ViewerModesTest, ChoosesTheFourthAndTheInitialModeFromContentAndExtension) {
    struct Case {
        const char* name;
        bool sqlite;
        bool binary;
        ViewerFourthMode fourth;
        ViewerMode initial;
    };
    using F = ViewerFourthMode;
    using M = ViewerMode;
    // SQLite content beats the extension, so data.html opens as a database. PHP has a web mode but
    // starts as text, and the leading dot of ".png" does not begin an extension.
    for (const Case& c : std::initializer_list<Case>{
             {"notes.txt", false, false, F::none, M::text},
             {"empty", false, false, F::none, M::text},
             {"tool.bin", false, true, F::none, M::hex},
             {"photo.JPG", false, true, F::none, M::preview},
             {"index.php", false, false, F::web, M::text},
             {"drawing.svg", false, false, F::web, M::fourth},
             {"PAGE.HTML", false, false, F::web, M::fourth},
             {"data.html", true, true, F::database, M::fourth},
             {"data.db", true, true, F::database, M::fourth},
             {".png", false, false, F::none, M::text},
         }) {
        const std::string extension = lowerExtension(c.name);
        const ViewerFourthMode fourth = viewerFourthMode(c.sqlite, extension);
        EXPECT_EQ(fourth, c.fourth) << c.name;
        EXPECT_EQ(initialViewerMode(fourth, extension, c.binary), c.initial) << c.name;
    }
}

TEST(ViewerModesTest, TheDatabaseStatusCountsRowsFromOne) {
    EXPECT_EQ(databasePageStatus(0, 200, 3), "Rows 1–200 · 3 columns · Offline / read-only");
    // An offset of 400 with 50 rows runs from 401 to 450; an empty page reads 0–0, not 1–0.
    EXPECT_EQ(databasePageStatus(400, 50, 1), "Rows 401–450 · 1 columns · Offline / read-only");
    EXPECT_EQ(databasePageStatus(0, 0, 2), "Rows 0–0 · 2 columns · Offline / read-only");
}
