#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include "core/VolumeInfo.h"
#include "panels/PanelColumns.h"
#include "panels/PanelHeaderTexts.h"
#include "panels/PanelTestSupport.h"
#include "panels/ui/DriveButtonBar.h"
#include "panels/ui/FileTableModel.h"
#include "panels/ui/FileTableView.h"
#include "panels/ui/NavigationDropTextField.h"
#include "panels/ui/PanelView.h"
#include "panels/ui/TabBarView.h"
#include "panels/ui/TabBarViewTestAccess.h"
#include "panels/ui/TabItemViewTestAccess.h"
#include "panels/ui/ThemeTableHeader.h"
#include "panels/ui/TintView.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "settings/Formatters.h"
#include "settings/ui/IconCache.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"
#include "support/DragEvents.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;
using Names = std::vector<std::string>;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG whose header claims 30,000 x 30,000 pixels: no decoder is let near it.
std::string hugePngHeader() {
    QImage small(1, 1, QImage::Format_RGB32);
    small.fill(Qt::red);
    std::string png = encoded(small, "PNG").toStdString();
    // IHDR's width and height follow the signature (8), the length (4) and the type (4); its CRC
    // then no longer fits, which only matters to a reader that gets that far.
    for (int offset : {16, 20}) {
        png[offset] = 0;
        png[offset + 1] = 0;
        png[offset + 2] = static_cast<char>(30000 >> 8);
        png[offset + 3] = static_cast<char>(30000 & 0xFF);
    }
    return png;
}

class PanelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUi();
        setFormattingLocale("en_US", "UTC");
        AppSettings::shared().setShowHidden(false);
        AppSettings::shared().setShowParentEntry(true);
        AppSettings::shared().setShowDriveButtons(true);
        AppSettings::shared().setActionSounds(false);
        for (const char* key : {"OSTRELPanel0", "OSTRELPanel1", PanelColumns::showTypeColumnKey})
            UserDefaults::standard().remove(key);
        tree.build({{"Docs/", ""},
                    {"Docs/inner/", ""},
                    {"Docs/inner/deep.txt", "d"},
                    {"Photos/", ""},
                    {"a.txt", "a"},
                    {"b.log", "bb"},
                    {"c.txt", "ccc"}});
    }
    void TearDown() override {
        view.reset();
        panel.reset();
        window.reset();
        resetUi();
        setFormattingLocale({});
    }

    // The panel on a folder, its widgets in a window the way the main window places them.
    void open(const std::filesystem::path& folder, int side = 0, std::vector<std::shared_ptr<PanelTab>> tabs = {}) {
        if (tabs.empty()) tabs.push_back(std::make_shared<PanelTab>(LocalFileProvider::shared(), folder));
        panel = std::make_unique<PanelController>(side, std::move(tabs));
        panel->setHost(&host);
        window = std::make_unique<QMainWindow>();
        view = std::make_unique<PanelView>(*panel);
        window->setCentralWidget(view.get());
        window->resize(700, 600);
        window->show();
        panel->reloadListing();
        settle();
    }
    // Waits for the listing in flight and lets the widgets follow.
    void settle() {
        ASSERT_TRUE(waitForListing(*panel));
        pumpEvents();
    }
    // Closes the window and the panel, as quitting does, and keeps the tabs' snapshots.
    std::vector<PanelTab::Snapshot> restart() {
        std::vector<PanelTab::Snapshot> snapshots;
        for (const auto& tab : panel->tabs())
            if (auto snapshot = tab->snapshot()) snapshots.push_back(*snapshot);
        window->takeCentralWidget();
        view.reset();
        panel.reset();
        window.reset();
        pumpEvents();
        return snapshots;
    }
    QPoint rowCentre(int row) const {
        FileTableView& table = view->table();
        return QPoint(60, table.rowViewportPosition(row) + table.rowHeight(row) / 2);
    }
    int rowNamed(const std::string& name) const {
        const std::optional<std::size_t> row = panel->listing().rowNamed(name);
        return row ? static_cast<int>(*row) : -1;
    }

    TempTree tree;
    FakeHost host;
    std::unique_ptr<PanelController> panel;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<PanelView> view;
};

}  // namespace

TEST_F(PanelViewTest, ShowsTheFolderWithItsHeaderTabsAndStatus) {
    open(tree.root());
    EXPECT_EQ(rowNames(*panel), (Names{"..", "Docs", "Photos", "a.txt", "b.log", "c.txt"}));
    EXPECT_EQ(view->table().model()->rowCount(), 6);
    EXPECT_EQ(view->table().model()->index(3, 0).data().toString().toStdString(), "a");
    EXPECT_EQ(view->table().model()->index(3, 1).data().toString().toStdString(), "txt");
    EXPECT_EQ(view->pathField().text().toStdString(), tree.root().string() + "/*.*");
    ASSERT_EQ(view->tabBar().chips().size(), 1u);
    EXPECT_EQ(TabItemViewTestAccess::label(*view->tabBar().chips()[0])->text().toStdString(),
              tree.root().filename().string());
    EXPECT_EQ(view->statusLabel().text().toStdString(), panel->statusText());

    auto volume = VolumeInfo::fromURL(tree.root());
    ASSERT_TRUE(volume);
    EXPECT_EQ(view->driveButton().text().toStdString(), PanelHeaderTexts::driveButtonTitle(volume->name));
    EXPECT_EQ(view->freeLabel().text().toStdString().rfind("[" + volume->name + "] ", 0), 0u)
        << view->freeLabel().text().toStdString();
    const auto pressed = std::find_if(view->driveBar().buttons().begin(), view->driveBar().buttons().end(),
                                      [](const RetroToolbarButton* button) { return button->isChecked(); });
    ASSERT_NE(pressed, view->driveBar().buttons().end()) << "the folder's volume is pressed";
    EXPECT_EQ(view->driveBar().volumes()[static_cast<std::size_t>(pressed - view->driveBar().buttons().begin())],
              volume->url);

    // A new filter shows in the path line at the next header update.
    panel->setFilter("*.txt");
    view->updateHeader();
    EXPECT_EQ(view->pathField().text().toStdString(), tree.root().string() + "/*.txt");
    // A mask set from outside the filter field leaves the field closed; the quick filter opens it.
    EXPECT_FALSE(view->filterField().isVisible());
    panel->quickFilter().toggle();
    pumpEvents();
    EXPECT_TRUE(view->filterField().isVisible());

    // The drive bar goes with the setting, and the row of drive buttons stays.
    AppSettings::shared().setShowDriveButtons(false);
    pumpEvents();
    EXPECT_FALSE(view->driveBar().isVisible());
    EXPECT_TRUE(view->driveButton().isVisible());
}

// The Ext column shows the common extensions whole, six letters such as SHA256 included.
TEST_F(PanelViewTest, TheExtColumnShowsSixLetterExtensionsWhole) {
    open(tree.root());
    auto* model = dynamic_cast<FileTableModel*>(view->table().model());
    ASSERT_NE(model, nullptr);
    const int ext = static_cast<int>(*PanelColumns::indexOf("ext"));
    const int width = view->table().horizontalHeader()->sectionSize(ext);
    for (const char* extension : {"txt", "jpeg", "tar.gz", "SHA256", "sha512", "docx"}) {
        const int needed = QFontMetrics(model->cellFont("ext")).horizontalAdvance(QString::fromLatin1(extension));
        EXPECT_LE(needed + 4, width) << extension << " in a column of " << width;
    }
}

TEST_F(PanelViewTest, TheCursorBarFollowsThePanelAndClicksReachIt) {
    useTheme(ColorTheme::hell());
    open(tree.root());
    panel->setActive(true);
    panel->moveCursor(4);
    pumpEvents();
    FileTableView& table = view->table();
    EXPECT_EQ(table.cursorRow(), 4);
    const QImage image = table.viewport()->grab().toImage();
    EXPECT_TRUE(sameColor(image.pixelColor(table.viewport()->width() - 5, rowCentre(4).y()),
                          ThemePalette::shared().cursorBackground));

    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(2));
    EXPECT_EQ(panel->selection().cursor(), 2);
    const int selectionChanges = host.selectionChanges;
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(3));
    EXPECT_GT(host.selectionChanges, selectionChanges) << "the window hears of a mark";
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(5));
    EXPECT_EQ(markedNames(*panel), (Names{"a.txt", "b.log", "c.txt"}));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(0));
    EXPECT_FALSE(panel->selection().isMarked(0)) << "\"..\" is never marked";
    EXPECT_EQ(table.model()->index(4, 0).data(Qt::ForegroundRole).value<QColor>(), ThemePalette::shared().marked);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(1));
    EXPECT_EQ(panel->selection().markedCount(), 0);
    EXPECT_GT(host.activations, 0);

    // Keys move the panel's cursor, not the view's current index.
    QTest::keyClick(&table, Qt::Key_End);
    EXPECT_EQ(panel->selection().cursor(), 5);
    QTest::keyClick(&table, Qt::Key_Up);
    EXPECT_EQ(panel->selection().cursor(), 4);
    EXPECT_EQ(table.cursorRow(), 4);
}

TEST_F(PanelViewTest, TheActivePanelsHeaderTakesTheActiveColours) {
    useTheme(ColorTheme::nc());
    open(tree.root());
    const ThemePalette& palette = ThemePalette::shared();
    // NC's inactive header is the list's own blue: the header takes the bar colour, so the two panels
    // never look alike.
    EXPECT_EQ(palette.headerInactiveBackground, palette.background);
    EXPECT_EQ(view->headerBox().fillColor(), palette.chrome().background);
    EXPECT_NE(view->headerBox().fillColor(), palette.background);
    EXPECT_EQ(view->pathField().palette().color(QPalette::Text), palette.headerInactiveText);
    // Every part of the panel takes the theme's colours: the drive box and the column titles.
    EXPECT_EQ(view->driveButton().palette().color(QPalette::Button), palette.chrome().tile);
    EXPECT_EQ(view->driveButton().palette().color(QPalette::ButtonText), palette.chrome().tileText);
    QHeaderView* columns = view->table().horizontalHeader();
    const QImage titles = columns->grab().toImage();
    EXPECT_EQ(titles.pixelColor(columns->sectionViewportPosition(0) + 2, titles.height() / 2).rgb(),
              palette.background.rgb())
        << "the column titles stand on the list's blue";
    panel->setActive(true);
    EXPECT_EQ(view->headerBox().fillColor(), palette.headerActiveBackground);
    EXPECT_EQ(view->pathField().palette().color(QPalette::Text), palette.headerActiveText);
    EXPECT_TRUE(view->table().isActivePanel());

    // A theme change reaches the panel without a new listing.
    const int listings = static_cast<int>(PanelControllerTestAccess::generation(*panel));
    useTheme(ColorTheme::retro95());
    pumpEvents();
    EXPECT_EQ(view->headerBox().fillColor(), ThemePalette::shared().headerActiveBackground);
    EXPECT_EQ(view->table().rowHeight(1), 20) << "Retro 95's row height";
    EXPECT_EQ(static_cast<int>(PanelControllerTestAccess::generation(*panel)), listings);
}

TEST_F(PanelViewTest, DropsOnThePathFieldAndTheTabBarNavigateOrAreRefused) {
    open(tree.root());
    panel->tabs().openNew(true);
    settle();
    ASSERT_EQ(panel->tabs().size(), 2u);
    panel->tabs().select(0);
    settle();

    // A folder dropped on the path field opens in the current tab.
    QWidget* field = &view->pathField();
    EXPECT_TRUE(Drag::ofFiles({tree.path("Docs")}).drop(field, QPoint(10, 10)));
    settle();
    EXPECT_EQ(panel->tabs().current().directory, tree.path("Docs"));
    EXPECT_EQ(panel->tabs().index(), 0);
    EXPECT_FALSE(view->headerBox().navigationHovered());

    // A file dropped on the second chip: that tab opens the file's folder with the file under the cursor.
    TabBarView& bar = view->tabBar();
    const QPoint second = bar.chips()[1]->geometry().center();
    EXPECT_TRUE(Drag::ofFiles({tree.path("Docs/inner/deep.txt")}).drop(&bar, second));
    settle();
    EXPECT_EQ(panel->tabs().index(), 1);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("Docs/inner"));
    ASSERT_GE(panel->selection().cursor(), 0);
    EXPECT_EQ(panel->cursorItem().value().name, "deep.txt");

    // On the plus button: a new tab.
    EXPECT_TRUE(
        Drag::ofFiles({tree.path("Photos")}).drop(&bar, TabBarViewTestAccess::addButton(bar)->geometry().center()));
    settle();
    EXPECT_EQ(panel->tabs().size(), 3u);
    EXPECT_EQ(panel->tabs().index(), 2);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("Photos"));
    EXPECT_EQ(view->tabBar().chips().size(), 3u);

    // Two items, a move-only drag, something gone: refused, nothing moves.
    Drag moveOnly = Drag::ofFiles({tree.path("Docs")});
    moveOnly.allowed = Qt::MoveAction;
    EXPECT_FALSE(Drag::ofFiles({tree.path("Docs"), tree.path("a.txt")}).drop(field, QPoint(10, 10)));
    EXPECT_FALSE(moveOnly.drop(field, QPoint(10, 10)));
    EXPECT_FALSE(Drag::ofFiles({tree.path("gone")}).drop(&bar, second));
    settle();
    EXPECT_EQ(panel->tabs().index(), 2);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("Photos"));
    EXPECT_GT(host.activations, 0);
}

// The column layout comes back after a restart under "OSTRELPanel0" and "OSTRELPanel1", and each
// tab's view mode comes back with the session's snapshots, deciding what shows after the restore.
TEST_F(PanelViewTest, TheColumnLayoutAndViewModeComeBackAfterARestart) {
    open(tree.root(), 1);
    ThemeTableHeader& header = view->table().header();
    header.moveSection(header.visualIndex(3), 1);  // Date before Ext
    header.resizeSection(2, 150);
    panel->tabs().current().viewMode = PanelViewMode::thumbnails;
    view->applyViewModeColumns();
    EXPECT_EQ(view->table().rowHeight(1), 72);
    std::vector<PanelTab::Snapshot> snapshots = restart();
    EXPECT_TRUE(UserDefaults::standard().data("OSTRELPanel1")) << "kept under the right panel's name";
    EXPECT_FALSE(UserDefaults::standard().data("OSTRELPanel0"));
    ASSERT_EQ(snapshots.size(), 1u);

    open(tree.root(), 1, {PanelTab::fromSnapshot(snapshots[0])});
    EXPECT_EQ(panel->tabs().current().viewMode, PanelViewMode::thumbnails);
    FileTableView& table = view->table();
    EXPECT_EQ(table.rowHeight(1), 72);
    EXPECT_EQ(table.header().visualIndex(3), 1);
    EXPECT_EQ(table.header().sectionSize(2), 150);
    std::string shown;
    for (int column = 0; column < 6; ++column)
        if (!table.isColumnHidden(column)) shown += std::string(PanelColumns::all()[column].identifier) + " ";
    EXPECT_EQ(shown, "name size date ");

    // The saved header shows the Name order; a tab sorted otherwise keeps its own order.
    restart();
    auto sorted = std::make_shared<PanelTab>(LocalFileProvider::shared(), tree.root());
    sorted->sort = {SortColumn::size, false};
    open(tree.root(), 1, {sorted});
    EXPECT_EQ(panel->tabs().current().sort, (SortDescriptorSpec{SortColumn::size, false}));

    // The left panel keeps a layout of its own.
    restart();
    open(tree.root(), 0);
    EXPECT_EQ(view->table().header().visualIndex(3), 3);
    EXPECT_EQ(view->table().header().sectionSize(2), 85);
}

TEST_F(PanelViewTest, ThumbnailsReplaceTheTypeIconButNeverForAHugeOrBrokenImage) {
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    writeFile(tree.path("Photos/fine.png"), encoded(picture, "PNG").toStdString());
    const QByteArray jpeg = encoded(picture, "JPEG");
    writeFile(tree.path("Photos/cut.jpg"), jpeg.left(jpeg.size() / 2).toStdString());
    writeFile(tree.path("Photos/huge.png"), hugePngHeader());
    open(tree.path("Photos"));
    panel->tabs().current().viewMode = PanelViewMode::thumbnails;
    view->applyViewModeColumns();
    FileTableModel& model = view->table().fileModel();
    const int fine = rowNamed("fine.png"), cut = rowNamed("cut.jpg"), huge = rowNamed("huge.png");
    ASSERT_GE(fine, 0);

    // First the file's icon, then its thumbnail once decoded.
    auto icon = [&](int row) { return model.index(row, 0).data(Qt::DecorationRole).value<QIcon>(); };
    auto item = [&](int row) -> const FileItem& { return panel->listing().item(static_cast<std::size_t>(row)); };
    EXPECT_EQ(icon(fine).cacheKey(), IconCache::shared().icon(item(fine), true).cacheKey());
    ASSERT_TRUE(Dispatch::main().runUntil(
        [&] {
            pumpEvents();
            return view->pendingThumbnails().empty();
        },
        30));
    EXPECT_EQ(view->thumbnails().count(tree.path("Photos/fine.png")), 1u);
    const QImage shown = icon(fine).pixmap(60, 60).toImage();
    EXPECT_TRUE(sameColor(shown.pixelColor(shown.width() / 2, shown.height() / 2), Qt::magenta));
    for (int row : {cut, huge}) {
        EXPECT_EQ(view->thumbnails().count(item(row).url), 0u) << item(row).name;
        EXPECT_EQ(icon(row).cacheKey(), IconCache::shared().icon(item(row), true).cacheKey())
            << item(row).name << " keeps its type icon";
    }

    // Another folder starts the thumbnails over; in full mode none are asked for.
    panel->navigate(tree.root());
    settle();
    EXPECT_TRUE(view->thumbnails().empty());
    panel->tabs().current().viewMode = PanelViewMode::full;
    view->applyViewModeColumns();
    panel->navigate(tree.path("Photos"));
    settle();
    view->table().viewport()->grab();
    EXPECT_TRUE(view->pendingThumbnails().empty());
}

TEST_F(PanelViewTest, TheVolumeMenuAndTheDriveBarOpenAVolume) {
    open(tree.path("Docs"));
    view->driveButton().menu()->aboutToShow();
    const QList<QAction*> actions = view->driveButton().menu()->actions();
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), view->driveButton().text()) << "the button's title first";
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text().toStdString(), "Home");
    EXPECT_EQ(actions[2]->text().toStdString(), "/");
    const int before = host.activations;
    actions[1]->trigger();
    settle();
    EXPECT_EQ(panel->tabs().current().directory, StandardPaths::home());
    EXPECT_GT(host.activations, before);
    ASSERT_FALSE(panel->tabs().current().back.empty()) << "the step is in the history";
    EXPECT_EQ(panel->tabs().current().back.back().directory, tree.path("Docs"));

    // The drive bar's "~" does the same.
    panel->navigate(tree.root());
    settle();
    QTest::mouseClick(view->driveBar().buttons().back(), Qt::LeftButton);
    settle();
    EXPECT_EQ(panel->tabs().current().directory, StandardPaths::home());
    EXPECT_FALSE(view->driveBar().buttons().back()->isChecked())
        << "afterwards the volume holding the home folder is the pressed one, not \"~\"";
}

// The keyboard alone, through the widgets: cursor keys and Insert, the quick search, Return on a
// file and a folder, Backspace, the quick filter field, the in-place rename editor and the path field.
TEST_F(PanelViewTest, TheKeyboardAloneWorksTheListTheFilterTheRenameEditorAndThePathField) {
    ScopedRecorders recorders;
    open(tree.root());
    host.dispatchTo = panel.get();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    FileTableView& table = view->table();
    table.setFocus();
    panel->moveCursor(0);

    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(panel->selection().cursor(), 1);
    QTest::keyClick(&table, Qt::Key_Insert);
    EXPECT_EQ(markedNames(*panel), (Names{"Docs"}));
    EXPECT_EQ(panel->selection().cursor(), 2);

    // Typing searches; Return opens the file found with the desktop's application.
    QTest::keyClicks(&table, "b.l");
    ASSERT_EQ(panel->cursorItem().value().name, "b.log");
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(recorders.launcher->opened, (std::vector<std::filesystem::path>{tree.path("b.log")}));

    // Return enters a folder; Backspace comes back with it under the cursor.
    panel->moveCursor(rowNamed("Docs"));
    QTest::keyClick(&table, Qt::Key_Return);
    settle();
    EXPECT_EQ(panel->tabs().current().directory, tree.path("Docs"));
    QTest::keyClick(&table, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
    EXPECT_EQ(panel->cursorItem().value().name, "Docs");

    // The quick filter: its field takes the typing, Return goes back to the list with the filter on,
    // Escape in the list closes it.
    panel->performPanelCommand(CommandID::quickFilter);
    pumpEvents();
    ASSERT_TRUE(view->filterField().isVisible());
    EXPECT_TRUE(view->filterField().hasFocus());
    QTest::keyClicks(&view->filterField(), "*.txt");
    EXPECT_EQ(rowNamed("b.log"), -1);
    EXPECT_GE(rowNamed("a.txt"), 0);
    QTest::keyClick(&view->filterField(), Qt::Key_Return);
    pumpEvents();
    EXPECT_TRUE(table.hasFocus());
    EXPECT_EQ(panel->tabs().current().filter, "*.txt");
    QTest::keyClick(&table, Qt::Key_Escape);
    pumpEvents();
    EXPECT_FALSE(view->filterField().isVisible());
    EXPECT_GE(rowNamed("b.log"), 0);

    // F2 edits the name before its extension; Escape keeps the old name, Return takes the new one.
    panel->moveCursor(rowNamed("c.txt"));
    QTest::keyClick(&table, Qt::Key_F2);
    pumpEvents();
    QLineEdit& editor = view->renameEditor();
    ASSERT_TRUE(editor.isVisible());
    EXPECT_TRUE(editor.hasFocus());
    EXPECT_EQ(editor.text().toStdString(), "c.txt");
    EXPECT_EQ(editor.selectedText().toStdString(), "c");
    QTest::keyClick(&editor, Qt::Key_Escape);
    pumpEvents();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(std::filesystem::exists(tree.path("c.txt")));

    QTest::keyClick(&table, Qt::Key_F2);
    pumpEvents();
    ASSERT_TRUE(editor.isVisible());
    QTest::keyClicks(&editor, "renamed");
    // Another window taking the keyboard ends nothing; Return commits.
    QFocusEvent switchedAway(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&editor, &switchedAway);
    EXPECT_TRUE(panel->rename().isEditing());
    EXPECT_TRUE(editor.isVisible());
    QTest::keyClick(&editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(tree.path("renamed.txt")); }, 5000));
    settle();
    EXPECT_FALSE(std::filesystem::exists(tree.path("c.txt")));
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(table.hasFocus());

    // A path with a mask typed in the path field opens that folder filtered.
    QLineEdit& path = view->pathField();
    path.setFocus();
    path.setText(QString::fromStdString(tree.path("Docs/inner").string() + "/*.txt"));
    QTest::keyClick(&path, Qt::Key_Return);
    settle();
    EXPECT_EQ(panel->tabs().current().directory, tree.path("Docs/inner"));
    EXPECT_EQ(panel->tabs().current().filter, "*.txt");
    EXPECT_TRUE(table.hasFocus());

    // Escape gives up what was typed: the field shows the folder's path again.
    const QString shown = path.text();
    path.setFocus();
    path.setText(QStringLiteral("/somewhere/typed"));
    QTest::keyClick(&path, Qt::Key_Escape);
    settle();
    EXPECT_EQ(path.text(), shown);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("Docs/inner"));
    EXPECT_TRUE(table.hasFocus());
}

// The main window binds the command keys as window shortcuts; the panel's list and fields still get
// the keys they take themselves.
TEST_F(PanelViewTest, WindowShortcutsLeaveThePanelItsOwnKeys) {
    ScopedRecorders recorders;
    open(tree.root());
    host.dispatchTo = panel.get();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    int fired = 0;
    for (QKeySequence key : {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_B),
                             QKeySequence(Qt::Key_Down)}) {
        auto* shortcut = new QShortcut(key, window.get());
        QObject::connect(shortcut, &QShortcut::activated, [&fired] { ++fired; });
    }
    FileTableView& table = view->table();
    table.setFocus();
    panel->moveCursor(0);

    // Typed letters search, Backspace shortens the search, Down moves the cursor.
    QTest::keyClicks(&table, "b.");
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*panel).text(), "b.");
    QTest::keyClick(&table, Qt::Key_Backspace);
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*panel).text(), "b");
    QTest::keyClick(&table, Qt::Key_Down);
    // Return opens through the panel's own shortcut table: once.
    panel->moveCursor(rowNamed("a.txt"));
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_EQ(recorders.launcher->opened.size(), 1u);

    // Return in the filter field goes back to the list; Return in the rename editor commits.
    panel->performPanelCommand(CommandID::quickFilter);
    pumpEvents();
    QTest::keyClick(&view->filterField(), Qt::Key_Return);
    pumpEvents();
    EXPECT_TRUE(table.hasFocus());
    panel->moveCursor(rowNamed("b.log"));
    QTest::keyClick(&table, Qt::Key_F2, Qt::ShiftModifier);
    pumpEvents();
    ASSERT_TRUE(view->renameEditor().isVisible());
    view->renameEditor().setText("b2.log");
    QTest::keyClick(&view->renameEditor(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(tree.path("b2.log")); }, 5000));
    EXPECT_EQ(fired, 0);
}

// A key in the table that is a command's shortcut ends the quick search, makes the panel active and
// goes to the window's dispatcher; the user's bindings replace the defaults, Tab gets past Qt's focus
// chain, and other keys stay the table's.
TEST_F(PanelViewTest, ShortcutKeysInTheTableRunTheirCommandsThroughTheWindow) {
    AppSettings& settings = AppSettings::shared();
    const KeyBindings saved = settings.keyBindings();
    settings.setKeyBindings(
        {{std::string(rawValue(CommandID::refresh)), {KeyShortcut{"j", KeyShortcut::Modifiers::command()}}}});
    open(tree.root());
    FileTableView& table = view->table();
    table.setFocus();
    PanelControllerTestAccess::setQuickSearch(*panel, "a");
    const int activations = host.activations;

    QTest::keyClick(&table, Qt::Key_F3);                      // view, a default
    QTest::keyClick(&table, Qt::Key_J, Qt::ControlModifier);  // refresh, the user's own key
    QTest::keyClick(&table, Qt::Key_R, Qt::ControlModifier);  // refresh's default, now unbound
    QTest::keyClick(&table, Qt::Key_Tab);                     // switchPanel
    QTest::keyClick(&table, Qt::Key_Down);                    // the cursor, no command
    EXPECT_EQ(host.performed, (std::vector<CommandID>{CommandID::view, CommandID::refresh, CommandID::switchPanel}));
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*panel).text(), "");
    EXPECT_EQ(host.activations - activations, 3);
    EXPECT_EQ(QApplication::focusWidget(), &table) << "Tab was the panel's, not the focus chain's";
    settings.setKeyBindings(saved);
}
