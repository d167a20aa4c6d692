/*
 * Checks the texts, tool tips, text colour and thumbnail choice that FileRowCells works out for
 * one row of a file list. Helpers build FileItem values in memory, and tables of cases run them
 * through the static functions, so no panel or disk is involved. One test goes through
 * PanelColumns::rowTexts as well, to tie the cell texts to the column order. Number and date texts
 * depend on the shared locale, size display and date format, so the fixture fixes the first two
 * before each test, and tests that change the date format set the default again at their end.
 */
#include <gtest/gtest.h>

#include "panels/FileRowCells.h"
#include "panels/PanelColumns.h"
#include "settings/AppSettings.h"
#include "settings/Formatters.h"

using namespace skerro;
using Role = FileRowCells::TextColor::Role;

namespace {

// The url is put together before the name is moved into the item, because the moved-from string
// could no longer be relied on afterwards.
FileItem file(std::string name, std::int64_t size = 10) {
    FileItem item;
    item.url = "/data/" + name;
    item.name = std::move(name);
    item.size = size;
    return item;
}

// The default size of -1 stands for a folder that has not been measured, which shows as "<DIR>". A
// size of 0 or more counts as measured and shows as a number, so 0 and -1 must not be mixed up.
FileItem folder(std::string name, std::int64_t size = -1) {
    FileItem item = file(std::move(name), size);
    item.isDirectory = true;
    return item;
}

// The name ".." alone does not make a parent entry here; the isParentLink flag is set on top of an
// ordinary unmeasured folder.
FileItem parentEntry() {
    FileItem item = folder("..");
    item.isParentLink = true;
    return item;
}

class FileRowCellsTest : public ::testing::Test {
protected:
    // The expected texts need these settings: en_US groups digits with commas, as in "1,234,567",
    // and UTC keeps the clock time in the date cells the same on every machine.
    void SetUp() override {
        setFormattingLocale("en_US", "UTC");
        AppSettings::shared().setSizeDisplay(SizeDisplay::exact);
    }
    // Only the locale is reset here. A test may leave the size display at human, since SetUp
    // selects exact again before the next test of this fixture.
    void TearDown() override { setFormattingLocale({}); }
};

}  // namespace

// The first flag of displayName says that an Ext column is shown, and the second that the row is
// being renamed. The extension leaves the name only when it has a column of its own and no rename
// is open. During a rename the name holds the full text and the Ext cell is empty, so the
// extension does not appear twice.
TEST_F(FileRowCellsTest, NameAndExtensionCells) {
    const FileItem report = file("report.pdf");
    EXPECT_EQ(FileRowCells::displayName(report, true, false), "report");
    EXPECT_EQ(FileRowCells::displayName(report, false, false), "report.pdf") << "brief mode has no Ext column";
    EXPECT_EQ(FileRowCells::displayName(report, true, true), "report.pdf") << "renamed in place";
    EXPECT_EQ(FileRowCells::extensionText(report, false), "pdf");
    EXPECT_EQ(FileRowCells::extensionText(report, true), "");
    // A leading dot starts the name and not an extension, so ".profile" stays whole. Folders keep
    // their full name too, whatever follows a dot.
    EXPECT_EQ(FileRowCells::displayName(file(".profile"), true, false), ".profile");
    EXPECT_EQ(FileRowCells::displayName(folder("photos.2024"), true, false), "photos.2024");
    EXPECT_EQ(FileRowCells::displayName(parentEntry(), true, false), "..");
    EXPECT_EQ(FileRowCells::extensionText(parentEntry(), false), "");
    // One rule with the rename editor: a compound archive suffix is one extension.
    EXPECT_EQ(FileRowCells::displayName(file("archive.tar.gz"), true, false), "archive");
    EXPECT_EQ(FileRowCells::extensionText(file("archive.tar.gz"), false), "tar.gz");
    EXPECT_EQ(FileRowCells::extensionText(file("notes.old.txt"), false), "txt");
}

TEST_F(FileRowCellsTest, SizeCellsAndTheirToolTips) {
    FileItem link = folder("to-folder");
    link.isSymlink = true;
    FileItem measured = folder("src", 0);
    FileItem app = folder("Tool.app");
    FileItem measuredApp = folder("Tool.APP", 4096);
    // The application pair matters only for an unmeasured application. {true, false} means a size
    // is still to come and gives an ellipsis, while {true, true} for a failed measurement and
    // {false, false} on a server both give a dash.
    struct Case {
        const char* what;
        FileItem item;
        FileRowCells::ApplicationSize application;
        const char* text;
        std::optional<std::string> toolTip;
    };
    // A known size wins over the placeholders: the folder measured at 0 bytes shows "0", not
    // "<DIR>". The tool tip exists only where there is a byte count, so placeholder cells have
    // none.
    for (const Case& c : std::initializer_list<Case>{
             {"file", file("a.bin", 1234567), {}, "1,234,567", "1,234,567 bytes"},
             {"empty file", file("empty", 0), {}, "0", "0 bytes"},
             {"folder", folder("src"), {}, "<DIR>", std::nullopt},
             {"measured folder of 0 bytes", measured, {}, "0", "0 bytes"},
             {"link to a folder", link, {}, "<DIR>", std::nullopt},
             {"application to measure", app, {true, false}, "\u2026", std::nullopt},
             {"application whose measurement failed", app, {true, true}, "\u2014", std::nullopt},
             {"application on a server", app, {false, false}, "\u2014", std::nullopt},
             {"measured application", measuredApp, {}, "4,096", "4,096 bytes"},
             {"parent entry", parentEntry(), {}, "", std::nullopt},
         }) {
        EXPECT_EQ(FileRowCells::sizeText(c.item, c.application), c.text) << c.what;
        EXPECT_EQ(FileRowCells::sizeToolTip(c.item), c.toolTip) << c.what;
    }
    // The human form is rounded to one decimal, so 1234567 bytes become "1.2 MB", and the tool tip
    // is then the place where the exact count can still be read.
    AppSettings::shared().setSizeDisplay(SizeDisplay::human);
    EXPECT_EQ(FileRowCells::sizeText(file("a.bin", 1234567)), "1.2 MB");
    EXPECT_EQ(FileRowCells::sizeToolTip(file("a.bin", 1234567)), "1,234,567 bytes") << "exact even when human";
}

TEST_F(FileRowCellsTest, PermissionAndDateCells) {
    // The link is flagged both as a directory and as a symlink. The leading letter must come out
    // as "l", so the symlink test has to win over the directory test.
    FileItem link = folder("to-folder");
    link.isSymlink = true;
    link.posixPermissions = 0777;
    FileItem dir = folder("src");
    dir.posixPermissions = 0755;
    FileItem plain = file("a.txt");
    // Each octal digit gives three letters: 6 is "rw-", 4 is "r--" and 0 is "---", with "-" in
    // front for a plain file.
    plain.posixPermissions = 0640;
    EXPECT_EQ(FileRowCells::permissionText(link), "lrwxrwxrwx");
    EXPECT_EQ(FileRowCells::permissionText(dir), "drwxr-xr-x");
    EXPECT_EQ(FileRowCells::permissionText(plain), "-rw-r-----");
    EXPECT_EQ(FileRowCells::permissionText(file("unknown")), "");
    EXPECT_EQ(FileRowCells::permissionText(parentEntry()), "");

    // Setting the format only stores it; applyDateFormatSetting follows each change so that
    // dateText picks it up.
    setListDateFormat("yyyy-MM-dd HH:mm");
    applyDateFormatSetting();
    // 1797347045 seconds are 20802 whole days and 54245 seconds, which is 15:04:05 in UTC; the
    // format drops the seconds.
    plain.modified = Date(std::chrono::seconds(1797347045));
    EXPECT_EQ(FileRowCells::dateText(plain), "2026-12-15 15:04");
    EXPECT_EQ(FileRowCells::dateText(file("undated")), "");
    setListDateFormat(AppSettings::defaultDateFormat);
    applyDateFormatSetting();
}

TEST_F(FileRowCellsTest, RowTextsGiveEveryColumnInCreationOrder) {
    // The texts follow the table's columns, which other parts find by identifier.
    for (const char* identifier : {"name", "ext", "size", "date", "type", "perm"})
        EXPECT_EQ(PanelColumns::all()[PanelColumns::indexOf(identifier).value_or(0)].identifier, identifier);

    setListDateFormat("yyyy-MM-dd HH:mm");
    applyDateFormatSetting();
    const Date modified(std::chrono::seconds(1797347045));
    FileItem report = file("report.tar.gz", 1234567);
    report.modified = modified;
    report.posixPermissions = 0640;
    FileItem src = folder("src");
    src.modified = modified;
    src.posixPermissions = 0755;
    FileItem app = folder("Tool.app");
    app.posixPermissions = 0755;
    // The context holds, in order, whether the Ext column is shown, whether the row is being
    // renamed, the application size state and the ready-made type text. The texts are listed as
    // name, ext, size, date, type, perm.
    struct Case {
        const char* what;
        FileItem item;
        FileRowCells::RowTextContext context;
        PanelColumns::RowTexts texts;
    };
    // The texts do not depend wholly on which columns are visible: without an Ext column the name
    // is shown in full, yet the ext text is still "tar.gz". Only renaming empties it.
    for (const Case& c : std::initializer_list<Case>{
             {"file",
              report,
              {true, false, {}, "Archive"},
              {"report", "tar.gz", "1,234,567", "2026-12-15 15:04", "Archive", "-rw-r-----"}},
             {"file renamed in place",
              report,
              {true, true, {}, "Archive"},
              {"report.tar.gz", "", "1,234,567", "2026-12-15 15:04", "Archive", "-rw-r-----"}},
             {"file without the Ext column",
              report,
              {false, false, {}, "Archive"},
              {"report.tar.gz", "tar.gz", "1,234,567", "2026-12-15 15:04", "Archive", "-rw-r-----"}},
             {"folder",
              src,
              {true, false, {}, "Folder"},
              {"src", "", "<DIR>", "2026-12-15 15:04", "Folder", "drwxr-xr-x"}},
             {"parent entry", parentEntry(), {true, false, {}, ""}, {"..", "", "", "", "", ""}},
             {"application to measure",
              app,
              {true, false, {true, false}, "Folder"},
              {"Tool.app", "", "\u2026", "", "Folder", "drwxr-xr-x"}},
             {"application whose measurement failed",
              app,
              {true, false, {true, true}, "Folder"},
              {"Tool.app", "", "\u2014", "", "Folder", "drwxr-xr-x"}},
         }) {
        const PanelColumns::RowTexts texts = PanelColumns::rowTexts(c.item, c.context);
        for (std::size_t i = 0; i < PanelColumns::count; ++i)
            EXPECT_EQ(texts[i], c.texts[i]) << c.what << ", column " << PanelColumns::all()[i].identifier;
        // The column's own text function must agree with the entry that rowTexts made for it, here
        // for the name column.
        EXPECT_EQ(PanelColumns::all()[0].text(c.item, c.context), c.texts[0]) << c.what;
    }
    setListDateFormat(AppSettings::defaultDateFormat);
    applyDateFormatSetting();
}

TEST_F(FileRowCellsTest, TextColourFirstMatchWins) {
    // Rule 0 colours "*.log", rule 1 "*.log;*.txt": the earlier rule wins.
    auto rules = [](std::string_view name) -> std::optional<std::size_t> {
        // Returns the index of the first matching rule, so "a.log", which both patterns cover,
        // gives 0 and never reaches rule 1.
        if (name.ends_with(".log")) return 0;
        if (name.ends_with(".txt")) return 1;
        return std::nullopt;
    };
    FileItem hiddenLog = file(".debug.log");
    hiddenLog.isHidden = true;
    FileItem hiddenFolder = folder(".cache.log");
    hiddenFolder.isHidden = true;
    // The row flags stand for marked, cursor on this row, panel active, and cursor drawn as a
    // frame.
    struct Case {
        const char* what;
        FileItem item;
        FileRowCells::RowState row;
        FileRowCells::TextColor expected;
    };
    using Row = FileRowCells::RowState;
    // The cases fix the order of precedence: marked, then a filled cursor in the active panel,
    // then rules, then plain text. A framed or inactive cursor leaves the colour to the rules.
    // Hidden files follow a matching rule, but the hidden folder ".cache.log" takes the hidden
    // colour although its name ends in ".log".
    for (const Case& c : std::initializer_list<Case>{
             {"marked under the active cursor", file("a.log"), Row{true, true, true, false}, {Role::marked}},
             {"active cursor", file("a.log"), Row{false, true, true, false}, {Role::cursor}},
             {"cursor drawn as a frame", file("a.log"), Row{false, true, true, true}, {Role::rule, 0}},
             {"cursor of the inactive panel", file("a.txt"), Row{false, true, false, false}, {Role::rule, 1}},
             {"hidden file matching a rule", hiddenLog, Row{}, {Role::rule, 0}},
             {"hidden folder matching a rule", hiddenFolder, Row{}, {Role::hidden}},
             {"plain file", file("a.c"), Row{}, {Role::text}},
             {"parent entry", parentEntry(), Row{}, {Role::text}},
         }) {
        EXPECT_EQ(FileRowCells::textColor(c.item, c.row, rules), c.expected) << c.what;
    }
}

TEST_F(FileRowCellsTest, ThumbnailsOnlyForLocalFilesInTheThumbnailsMode) {
    // A package is a directory on disk but is treated like a document, so it gets a thumbnail; an
    // application is a package as well and has to be excluded separately.
    FileItem package = folder("Photos.bundle");
    package.isPackage = true;
    FileItem app = folder("Tool.app");
    app.isPackage = true;
    EXPECT_TRUE(FileRowCells::wantsThumbnail(file("a.png"), PanelViewMode::thumbnails, true));
    EXPECT_FALSE(FileRowCells::wantsThumbnail(file("a.png"), PanelViewMode::full, true));
    EXPECT_FALSE(FileRowCells::wantsThumbnail(file("a.png"), PanelViewMode::thumbnails, false)) << "on a server";
    EXPECT_FALSE(FileRowCells::wantsThumbnail(folder("pics"), PanelViewMode::thumbnails, true));
    EXPECT_TRUE(FileRowCells::wantsThumbnail(package, PanelViewMode::thumbnails, true));
    EXPECT_FALSE(FileRowCells::wantsThumbnail(app, PanelViewMode::thumbnails, true)) << "keeps its own icon";
    EXPECT_FALSE(FileRowCells::wantsThumbnail(parentEntry(), PanelViewMode::thumbnails, true));

    // A plain folder is a directory that is neither a symlink, a package nor the parent entry, so
    // each of the three flags is tried on its own.
    FileItem link = folder("to-pics");
    link.isSymlink = true;
    EXPECT_TRUE(FileRowCells::isPlainFolder(folder("pics")));
    EXPECT_FALSE(FileRowCells::isPlainFolder(link));
    EXPECT_FALSE(FileRowCells::isPlainFolder(package));
    EXPECT_FALSE(FileRowCells::isPlainFolder(parentEntry()));
}
