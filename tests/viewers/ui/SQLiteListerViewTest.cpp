#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>

#include <sqlite3.h>

#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "viewers/ui/SQLiteListerView.h"
#include "viewers/ui/ViewerUiTesting.h"

namespace skerro {
namespace {

using test::TempTree;

void makeDatabase(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(connection);
}

class SQLiteListerViewTest : public ::testing::Test {
protected:
    void TearDown() override { test::resetUi(); }
    static void settle(SQLiteListerView& view) {
        ASSERT_TRUE(test::waitUntil([&] { return !view.isBusy(); }));
    }
    TempTree tree;
};

TEST_F(SQLiteListerViewTest, PagesThroughATableAndBack) {
    std::string sql = "CREATE TABLE b(x); CREATE TABLE a(n INTEGER, label); BEGIN;";
    for (int row = 1; row <= 450; ++row) sql += "INSERT INTO a VALUES(" + std::to_string(row) + ", 'row');";
    makeDatabase(tree.path("pages.db"), sql + "COMMIT;");
    SQLiteListerView view(tree.path("pages.db"));
    EXPECT_FALSE(view.picker()->isEnabled());
    view.reload();
    settle(view);
    ASSERT_EQ(view.picker()->count(), 2);
    EXPECT_EQ(view.picker()->currentText(), "a");
    EXPECT_EQ(view.grid()->columnCount(), 2);
    EXPECT_EQ(view.grid()->horizontalHeaderItem(1)->text(), "label");
    EXPECT_EQ(view.schema()->toPlainText(), "CREATE TABLE a(n INTEGER, label)");
    EXPECT_EQ(view.status()->text(), "Rows 1–200 · 2 columns · Offline / read-only");
    EXPECT_FALSE(view.previousButton()->isEnabled());
    EXPECT_TRUE(view.nextButton()->isEnabled());

    view.nextPage();
    settle(view);
    view.nextPage();
    settle(view);
    EXPECT_EQ(view.status()->text(), "Rows 401–450 · 2 columns · Offline / read-only");
    EXPECT_EQ(view.grid()->item(0, 0)->text(), "401");
    EXPECT_FALSE(view.nextButton()->isEnabled());
    EXPECT_TRUE(view.previousButton()->isEnabled());
    view.previousPage();
    view.previousPage();
    settle(view);
    EXPECT_EQ(view.offset(), 0);
    EXPECT_FALSE(view.previousButton()->isEnabled());

    view.picker()->setCurrentIndex(1);
    view.tableChanged();
    settle(view);
    EXPECT_EQ(view.status()->text(), "Rows 0–0 · 1 columns · Offline / read-only");
    view.display()->setCurrentIndex(1);
    view.updateDisplay();
    EXPECT_TRUE(view.grid()->isHidden());
    EXPECT_FALSE(view.schema()->isHidden());
}

TEST_F(SQLiteListerViewTest, SaysWhenThereIsNothingToShowOrTheReadFailed) {
    makeDatabase(tree.path("views.db"), "CREATE VIEW v AS SELECT 1;");
    SQLiteListerView empty(tree.path("views.db"));
    empty.reload();
    settle(empty);
    EXPECT_EQ(empty.status()->text(), "No ordinary tables found.");
    EXPECT_FALSE(empty.picker()->isEnabled());

    makeDatabase(tree.path("blob.db"), "CREATE TABLE t(a); INSERT INTO t VALUES(zeroblob(20971520));");
    SQLiteListerView hostile(tree.path("blob.db"));
    hostile.reload();
    settle(hostile);
    EXPECT_EQ(hostile.status()->text(), "string or blob too big");
    EXPECT_EQ(hostile.grid()->rowCount(), 0);
    EXPECT_EQ(hostile.schema()->toPlainText(), "CREATE TABLE t(a)") << "the schema shows although the rows failed";
}

TEST_F(SQLiteListerViewTest, ANewerRequestDropsTheOlderAnswer) {
    makeDatabase(tree.path("two.db"),
                 "CREATE TABLE a(x); INSERT INTO a VALUES('from a');"
                 "CREATE TABLE b(y); INSERT INTO b VALUES('from b');");
    SQLiteListerView view(tree.path("two.db"));
    view.reload();
    settle(view);
    view.picker()->setCurrentIndex(1);
    view.tableChanged();
    view.picker()->setCurrentIndex(0);
    view.tableChanged();
    settle(view);
    test::pumpEvents();
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0][0], "from a");
}

}  // namespace
}  // namespace skerro
