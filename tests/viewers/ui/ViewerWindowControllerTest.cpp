/*
 * Opens the viewer window on files made for each test and checks its starting mode, shortcuts, hex
 * rows, decoding, find bar, mouse selection and database mode. The fixture's open shows the window
 * and waits for the text view to finish loading. That wait does not cover the preview or the
 * database tables, so the tests poll for those themselves. Keys and mouse events are sent to the
 * widgets where input handling is the subject; elsewhere the tests call the window's methods
 * directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <sqlite3.h>

#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "viewers/ViewerFile.h"
#include "viewers/ui/HexRowsView.h"
#include "viewers/ui/SQLiteListerView.h"
#include "viewers/ui/SQLiteListerViewTestAccess.h"
#include "viewers/ui/ViewerPreviewCard.h"
#include "viewers/ui/ViewerPreviewCardTestAccess.h"
#include "viewers/ui/ViewerTextView.h"
#include "viewers/ui/ViewerUiTesting.h"
#include "viewers/ui/ViewerWindowController.h"
#include "viewers/ui/ViewerWindowControllerTestAccess.h"

namespace skerro {
namespace {

using test::TempTree;

// Sets the length first and then writes `bytes` at `at`. The untouched ranges read as zero bytes
// and take no disk space on a file system with holes, which is what makes a 40 GiB test file
// practical. `at` plus the length of `bytes` must stay within `size`, or the write would make the
// file longer.
void makeSparse(const std::filesystem::path& path, std::int64_t size, std::int64_t at, std::string_view bytes) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, size), 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

class ViewerWindowControllerTest : public ::testing::Test {
protected:
    void TearDown() override { test::resetUi(); }

    std::shared_ptr<ViewerWindowController> open(const std::filesystem::path& path) {
        auto viewer = std::make_shared<ViewerWindowController>(path);
        viewer->present();
        settle(*viewer);
        return viewer;
    }
    // Needed again after each action that makes Text mode reread the file, since the old text may
    // still be shown until the load ends.
    static void settle(ViewerWindowController& viewer) {
        EXPECT_TRUE(
            test::pumpUntil([&] { return !ViewerWindowControllerTestAccess::textView(viewer)->isLoading(); }, 20));
    }
    // Returns a copy, so the result stays valid when a later load replaces the view's text.
    static std::u16string shownText(ViewerWindowController& viewer) {
        return ViewerWindowControllerTestAccess::textView(viewer)->text()->text;
    }

    TempTree tree;
};

TEST_F(ViewerWindowControllerTest, StartsInTheModeTheFileCallsForAndSwitchesWithTheKeys) {
    struct Case {
        const char* name;
        // A std::string, not a C string, because some of the contents hold zero bytes.
        std::string contents;
        ViewerMode mode;
        const char* encoding;
        int modes;
    };
    // The length is given so that the closing zero byte is kept: 15 characters and the zero make
    // the 16 bytes of the header. Without it the string would stop at 15.
    const std::string sqliteHeader("SQLite format 3\0", 16);
    // The lone E9 byte is not valid UTF-8, so notes.txt falls back to Windows-1252, while FF FE is
    // the UTF-16 byte order mark. The ELF literal is split because the E would otherwise be read
    // as part of the hex escape. photo.PNG goes to the preview by its name alone, in capitals and
    // with contents that are no image; for data.html the SQLite header outweighs the name.
    for (const Case& c : std::initializer_list<Case>{
             {"empty", "", ViewerMode::text, "UTF-8", 3},
             {"notes.txt", "caf\xE9\n", ViewerMode::text, "Windows-1252", 3},
             {"utf16.txt", std::string("\xFF\xFEh\0i\0", 6), ViewerMode::text, "UTF-16", 3},
             {"tool",
              std::string("\x7F"
                          "ELF\0\0",
                          6),
              ViewerMode::hex, "UTF-8", 3},
             {"photo.PNG", "not really", ViewerMode::preview, "UTF-8", 3},
             {"data.html", sqliteHeader, ViewerMode::fourth, "UTF-8", 4},
         }) {
        SCOPED_TRACE(c.name);
        auto viewer = open(tree.file(c.name, c.contents));
        EXPECT_EQ(viewer->currentMode(), c.mode);
        EXPECT_EQ(ViewerWindowControllerTestAccess::encodingPopup(*viewer)->currentText().toStdString(), c.encoding);
        EXPECT_EQ(viewer->modeCount(), c.modes);
        EXPECT_EQ(viewer->window()->windowTitle().toStdString(), std::string("Lister – ") + c.name);
        viewer->window()->close();
    }

    auto viewer = open(tree.file("keys.txt", "text"));
    // The keys count modes from 1 and selectMode counts from 0, so Ctrl+2 and selectMode(1) both
    // mean Hex.
    QTest::keyClick(viewer->window(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(viewer->currentMode(), ViewerMode::hex);
    EXPECT_FALSE(ViewerWindowControllerTestAccess::encodingPopup(*viewer)->isVisible())
        << "the encoding belongs to Text mode";
    QTest::keyClick(viewer->window(), Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(viewer->currentMode(), ViewerMode::hex) << "Ctrl+4 does nothing with three modes";
    QTest::keyClick(viewer->window(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(viewer->currentMode(), ViewerMode::preview);
    // The previewer reads the file off the main thread.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ViewerPreviewCardTestAccess::facts(*ViewerWindowControllerTestAccess::preview(*viewer))
                ->text()
                .startsWith("keys.txt\n4 bytes\n");
        },
        10000))
        << ViewerPreviewCardTestAccess::facts(*ViewerWindowControllerTestAccess::preview(*viewer))
               ->text()
               .toStdString();
    QTest::keyClick(viewer->window(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(viewer->currentMode(), ViewerMode::text);
    EXPECT_TRUE(ViewerWindowControllerTestAccess::encodingPopup(*viewer)->isVisible());
}

TEST_F(ViewerWindowControllerTest, HexRowsShowSixteenBytesAndOffsetsPastFourGiB) {
    // Seventeen bytes fill one row of 16 and leave "g", byte 67 in hex, for a second row at offset
    // 10 hex.
    auto viewer = open(tree.file("seventeen", "0123456789abcdefg"));
    viewer->selectMode(1);
    HexRowsView* hex = ViewerWindowControllerTestAccess::hexView(*viewer);
    ASSERT_EQ(hex->rowCount(), 2);
    EXPECT_EQ(hex->rowTexts(1).offset, "00000010");
    EXPECT_EQ(hex->rowTexts(1).hex, "67");
    EXPECT_EQ(hex->rowTexts(1).ascii, "g");
    viewer->window()->close();

    viewer = open(tree.file("nine", "ABCDEFGHI"));
    // Nine bytes show the wider gap after the eighth. The rows can be read although the window has
    // not been switched to Hex.
    EXPECT_EQ(ViewerWindowControllerTestAccess::hexView(*viewer)->rowTexts(0).hex, "41 42 43 44 45 46 47 48  49");
    viewer->window()->close();

    // A sparse file past 32 GiB: more rows than a scroll bar's int counts.
    const std::filesystem::path big = tree.path("big.bin");
    // 40 GiB is 42,949,672,960 bytes, or 2,684,354,560 rows of 16, while an int ends at
    // 2,147,483,647.
    const std::int64_t size = 40LL << 30;
    // The offset is a multiple of 16, so the text begins its row. It lands in row 335,544,322, at
    // offset 140000020 in hex, which needs a ninth digit.
    makeSparse(big, size, (5LL << 30) + 32, "five GiB");
    viewer = open(big);
    EXPECT_EQ(viewer->currentMode(), ViewerMode::hex) << "a sparse file begins with zero bytes";
    hex = ViewerWindowControllerTestAccess::hexView(*viewer);
    EXPECT_EQ(hex->rowCount(), size / 16);
    hex->scrollToRow(((5LL << 30) + 32) / 16);
    const std::int64_t first = hex->firstVisibleRow();
    // A scroll bar with fewer steps than rows cannot hit each row exactly. The view may start a
    // little above the wanted row, never below it, and the row must be among the first ten.
    EXPECT_LE(first, ((5LL << 30) + 32) / 16);
    EXPECT_GT(first + 10, ((5LL << 30) + 32) / 16) << "the bar moves in steps of a few rows at most";
    const std::int64_t row = ((5LL << 30) + 32) / 16;
    EXPECT_EQ(hex->rowTexts(row).offset, "140000020");
    // The eight characters are followed by eight zero bytes, shown as dots.
    EXPECT_EQ(hex->rowTexts(row).ascii, "five GiB........");
    QTest::keyClick(hex, Qt::Key_End, Qt::ControlModifier);
    // The first visible row stays short of the last by about a window's height, so the check
    // allows 100 rows.
    EXPECT_GT(hex->firstVisibleRow(), size / 16 - 100);
    EXPECT_EQ(ViewerWindowControllerTestAccess::infoLabel(*viewer)->text().toStdString(), "42.95 GB");
}

TEST_F(ViewerWindowControllerTest, ANamedPipeOpensAtOnceAndShowsNothing) {
    const std::filesystem::path pipe = tree.path("notes.txt");
    // The pipe has no writer, so a plain blocking open for reading would wait here for good. The
    // .txt name alone still leads to Text mode.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto viewer = open(pipe);
    EXPECT_EQ(viewer->currentMode(), ViewerMode::text);
    EXPECT_TRUE(shownText(*viewer).empty());
    EXPECT_EQ(ViewerWindowControllerTestAccess::hexView(*viewer)->rowCount(), 0);
    EXPECT_EQ(ViewerWindowControllerTestAccess::infoLabel(*viewer)->text().toStdString(), "0 bytes");
}

TEST_F(ViewerWindowControllerTest, TextModeRereadsTheFileForEachSwitchAndEncoding) {
    const std::filesystem::path path = tree.file("menu.txt", "caf\xC3\xA9\n");
    auto viewer = open(path);
    EXPECT_EQ(shownText(*viewer), u"caf\u00E9\n");
    // A0 on its own is not valid UTF-8; in Mac Roman it is the dagger, U+2020. The expected text
    // therefore proves both that the file was read again and that the chosen encoding was used.
    test::writeFile(path, "the\xA0new\n");
    ViewerWindowControllerTestAccess::encodingPopup(*viewer)->setCurrentIndex(4);  // Mac Roman
    // Qt sends `activated` only when a user picks an entry, not for setCurrentIndex, so the test
    // sends it itself.
    emit ViewerWindowControllerTestAccess::encodingPopup(*viewer)->activated(4);
    settle(*viewer);
    EXPECT_EQ(shownText(*viewer), u"the\u2020new\n");

    test::writeFile(path, "third\n");
    // Leaving Text mode and coming back must pick up the new contents. They are plain ASCII, so
    // the Mac Roman choice made above does not alter them.
    viewer->selectMode(1);
    viewer->selectMode(0);
    settle(*viewer);
    EXPECT_EQ(shownText(*viewer), u"third\n");

    ViewerWindowControllerTestAccess::wrapBox(*viewer)->setChecked(false);
    EXPECT_FALSE(ViewerWindowControllerTestAccess::textView(*viewer)->wraps());
}

TEST_F(ViewerWindowControllerTest, TheFindBarSelectsEachHitAndCopyTakesTheSelection) {
    std::string text;
    for (int line = 0; line < 3000; ++line) text += "line " + std::to_string(line) + "\n";
    text += "the Needle is here\nand a needle again\n";
    auto viewer = open(tree.file("haystack.txt", text));
    ViewerTextView* view = ViewerWindowControllerTestAccess::textView(*viewer);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(ViewerWindowControllerTestAccess::findBar(*viewer)->isVisible());
    QTest::keyClicks(ViewerWindowControllerTestAccess::findField(*viewer), "needle");
    EXPECT_EQ(view->selectedText(), "Needle") << "incremental and case-insensitive";
    EXPECT_GT(view->firstVisibleRow(), 2900u) << "scrolled to the hit";
    // Return moves on from the current hit to the next one, which differs in case.
    QTest::keyClick(ViewerWindowControllerTestAccess::findField(*viewer), Qt::Key_Return);
    EXPECT_EQ(view->selectedText(), "needle");
    EXPECT_EQ(view->text()->lineOf(view->selectionStart()), 3001u);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "needle");

    // The text is set in one go here, and Return then runs the search that fails.
    ViewerWindowControllerTestAccess::findField(*viewer)->setText("absent");
    QTest::keyClick(ViewerWindowControllerTestAccess::findField(*viewer), Qt::Key_Return);
    EXPECT_EQ(ViewerWindowControllerTestAccess::findStatus(*viewer)->text(), "Not found");
    QTest::keyClick(ViewerWindowControllerTestAccess::findField(*viewer), Qt::Key_Escape);
    EXPECT_FALSE(ViewerWindowControllerTestAccess::findBar(*viewer)->isVisible());
    EXPECT_TRUE(viewer->window()->isVisible()) << "Escape in the find field closes only the bar";

    view->selectAll();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    // The copy must equal the file to the last byte, with the final line feed.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text);
}

TEST_F(ViewerWindowControllerTest, TheMouseSelectsText) {
    auto viewer = open(tree.file("short.txt", "alpha beta\ngamma\n"));
    viewer->window()->resize(600, 400);
    ViewerTextView* view = ViewerWindowControllerTestAccess::textView(*viewer);
    const int lineHeight = view->fontMetrics().lineSpacing();
    // Presses near the left edge of the first line, half a line height below its top, so the
    // font's size does not matter.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(7, 6 + lineHeight / 2));
    // Built by hand to state the buttons exactly: a move changes no button, hence NoButton, but
    // the left one is held down, which makes it a drag. It ends the width of "alpha" to the right
    // of the press, so the selection stops after the fifth letter.
    QMouseEvent move(QEvent::MouseMove, QPointF(7 + view->fontMetrics().horizontalAdvance("alpha"), 6 + lineHeight / 2),
                     view->viewport()->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the selection can be read at once.
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_EQ(view->selectedText(), "alpha");
}

TEST_F(ViewerWindowControllerTest, AnSQLiteFileOpensInDatabaseModeAndReadsItsTables) {
    // The name does not end like a database, so the mode has to come from the file's contents.
    const std::filesystem::path path = tree.path("shop.data");
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(connection, "CREATE TABLE items(name); INSERT INTO items VALUES('tea');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(connection);
    auto viewer = open(path);
    ASSERT_NE(ViewerWindowControllerTestAccess::databaseView(*viewer), nullptr);
    EXPECT_EQ(ViewerWindowControllerTestAccess::modeControl(*viewer)->tabText(3), "Database");
    // The tables are read apart from the text that open waits for, so the row may not be there
    // yet.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return ViewerWindowControllerTestAccess::databaseView(*viewer)->rows().size() == 1; }, 20));
    EXPECT_EQ(ViewerWindowControllerTestAccess::databaseView(*viewer)->rows()[0][0], "tea");
    EXPECT_EQ(SQLiteListerViewTestAccess::status(*ViewerWindowControllerTestAccess::databaseView(*viewer))->text(),
              "Rows 1–1 · 1 columns · Offline / read-only");
}

}  // namespace
}  // namespace skerro
