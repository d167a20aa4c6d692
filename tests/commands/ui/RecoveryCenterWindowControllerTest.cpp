#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "commands/ui/RecoveryCenterView.h"
#include "commands/ui/RecoveryCenterViewTestAccess.h"
#include "commands/ui/RecoveryCenterWindowController.h"
#include "engine/SafeCopyStore.h"
#include "platform/Dispatch.h"
#include "settings/ColorTheme.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTabs.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

// Stands in for the desktop's opener: QDesktopServices hands "file:" URLs to it.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    OpenRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened.append(QString::fromLatin1(url.toEncoded())); }
};

class RecoveryCenterWindowControllerTest : public ::testing::Test {
protected:
    SafeCopyStore& store = SafeCopyStore::shared();

    void SetUp() override {
        test::resetUi();
        RecoveryCenterWindowController::resetForTesting();
        test::pumpEvents();
        store.prepare();
        for (const fs::path& folder : {store.journalFolder(), store.vaultFolder()})
            for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    }
    void TearDown() override {
        RecoveryCenterWindowController::resetForTesting();
        test::resetUi();
    }

    static bool waitFor(const std::function<bool()>& done, int milliseconds = 20000) {
        return QTest::qWaitFor(done, milliseconds);
    }

    SafeCopyRecord write(const std::string& state, const fs::path& source, const fs::path& destination,
                         double updated) {
        SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), source, destination);
        record.state = state;
        record.updated = dateFromSecondsSinceReferenceDate(updated);
        store.write(record);
        return record;
    }

    // Opens the window and waits for its first load.
    RecoveryCenterView* present() {
        RecoveryCenterWindowController::presentRecoveryCenter();
        RecoveryCenterView* view = RecoveryCenterWindowController::current()->view();
        EXPECT_TRUE(waitFor([&] { return !view->model()->busy(); }));
        return view;
    }

    static int rowCount(RecoveryCenterView* view) {
        return RecoveryCenterViewTestAccess::recordList(*view)->model()->rowCount();
    }
    static QString rowTitle(RecoveryCenterView* view, int row) {
        return RecoveryCenterViewTestAccess::recordList(*view)->model()->index(row, 0).data().toString();
    }

    // The button of the details pane with this title; null when there is none.
    static QPushButton* detailButton(RecoveryCenterView* view, const char* title) {
        for (QPushButton* button : RecoveryCenterViewTestAccess::details(*view)->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(title)) return button;
        return nullptr;
    }
    static QStringList detailTexts(RecoveryCenterView* view) {
        QStringList texts;
        for (QLabel* label : RecoveryCenterViewTestAccess::details(*view)->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }

    // Answers the next modal dialog of this kind once it shows (checked every few milliseconds).
    template <typename Dialog>
    static void whenShown(std::function<void(Dialog&)> answer) {
        auto* timer = new QTimer();
        auto attempts = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, attempts, answer = std::move(answer)] {
            if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                answer(*dialog);
            } else if (++*attempts > 2000) {
                timer->stop();
                timer->deleteLater();
                ADD_FAILURE() << "the dialog never showed";
            }
        });
        timer->start(5);
    }
    static void clickButton(QMessageBox& box, const char* title) {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == QString::fromUtf8(title)) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << title;
        box.reject();
    }
};

}  // namespace

TEST_F(RecoveryCenterWindowControllerTest, OneWindowThatKeepsItsStateWhenPresentedAgainOrReopened) {
    write("completed", "/home/a/report.txt", "/backup/report.txt", 300);
    SafeCopyRecord open = write("commitPending", "/home/a/photo.jpg", "/media/usb/photo.jpg", 200);
    RecoveryCenterView* view = present();
    auto controller = RecoveryCenterWindowController::current();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->window()->windowTitle().toStdString(), "Skerro Recovery Center");
    EXPECT_EQ(controller->helpTopic(), "safecopy") << "its help button opens the SafeCopy article";
    EXPECT_TRUE(controller->window()->isVisible());
    ASSERT_EQ(rowCount(view), 2);
    EXPECT_EQ(rowTitle(view, 0).toStdString(), "report.txt") << "newest first";
    EXPECT_TRUE(detailTexts(view).contains(QStringLiteral("Select an operation to see its details.")));

    // Choose the Interrupted segment, search, select.
    RecoveryCenterViewTestAccess::filterSegments(*view)->buttons().at(1)->click();
    QTest::keyClicks(RecoveryCenterViewTestAccess::searchField(*view), QStringLiteral("USB"));
    ASSERT_EQ(rowCount(view), 1);
    RecoveryCenterViewTestAccess::recordList(*view)->setCurrentIndex(
        RecoveryCenterViewTestAccess::recordList(*view)->model()->index(0, 0));
    EXPECT_EQ(view->model()->selection(), open.idText());
    EXPECT_TRUE(detailTexts(view).contains(QStringLiteral("Recovery required (commitPending)")));
    EXPECT_TRUE(detailTexts(view).contains(QStringLiteral(
        "Interrupted operations are not replayed automatically. Review the actual files before making changes.")));

    const QPoint moved(5, 7);
    controller->window()->move(moved);
    RecoveryCenterWindowController::presentRecoveryCenter();
    EXPECT_EQ(RecoveryCenterWindowController::current(), controller) << "no second window";
    EXPECT_EQ(view->model()->filter(), RecoveryCenterModel::interruptedFilter);
    EXPECT_EQ(RecoveryCenterViewTestAccess::searchField(*view)->text().toStdString(), "USB");
    EXPECT_EQ(view->model()->selection(), open.idText());

    QTest::keyClick(RecoveryCenterViewTestAccess::searchField(*view), Qt::Key_Escape);
    EXPECT_FALSE(controller->window()->isVisible()) << "Escape closes it";
    test::pumpEvents();
    write("recoveryRequired", "/home/a/more.txt", "/media/usb/more.txt", 400);
    RecoveryCenterWindowController::presentRecoveryCenter();
    EXPECT_EQ(RecoveryCenterWindowController::current(), controller) << "closing only hid it";
    EXPECT_EQ(controller->window()->pos(), moved) << "centred once, at creation";
    ASSERT_TRUE(waitFor([&] { return !view->model()->busy() && rowCount(view) == 2; }))
        << "it reloads each time it appears";
    EXPECT_EQ(RecoveryCenterViewTestAccess::searchField(*view)->text().toStdString(), "USB");
    EXPECT_EQ(view->model()->selection(), open.idText());
}

TEST_F(RecoveryCenterWindowControllerTest, TheLaunchCheckOpensTheWindowFromAUtilityQueueOnlyWhenNeeded) {
    write("completed", "/a", "/b/done", 100);
    RecoveryCenterWindowController::checkInterruptedOperationsAtLaunch();
    QTest::qWait(300);
    EXPECT_FALSE(RecoveryCenterWindowController::current()) << "nothing unfinished, nothing shown";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    write("xyz", "/c", "/d/unknown", 200);
    RecoveryCenterWindowController::checkInterruptedOperationsAtLaunch();
    ASSERT_TRUE(waitFor([] {
        auto controller = RecoveryCenterWindowController::current();
        return controller && controller->window()->isVisible() && !controller->view()->model()->busy() &&
               RecoveryCenterViewTestAccess::recordList(*controller->view())->model()->rowCount() == 2;
    }));
    RecoveryCenterView* view = RecoveryCenterWindowController::current()->view();
    EXPECT_EQ(view->model()->filter(), RecoveryCenterModel::historyFilter) << "it starts with every record";

    // Found again while the window is open: the same window comes to the front.
    auto controller = RecoveryCenterWindowController::current();
    view->model()->setQuery("unknown");
    RecoveryCenterWindowController::checkInterruptedOperationsAtLaunch();
    QTest::qWait(300);
    EXPECT_EQ(RecoveryCenterWindowController::current(), controller);
    EXPECT_EQ(view->model()->query(), "unknown");
}

TEST_F(RecoveryCenterWindowControllerTest, AJournalThatCannotBeReadIsReportedByOneAlert) {
    write("recoveryRequired", "/a", "/b/c", 100);
    const fs::path journal = store.journalFolder();
    const fs::path moved = journal.parent_path() / "Journal.moved";
    fs::rename(journal, moved);
    fs::create_directory_symlink(moved, journal);
    QString message;
    QString informative;
    whenShown<QMessageBox>([&](QMessageBox& box) {
        message = box.text();
        informative = box.informativeText();
        box.accept();
    });
    RecoveryCenterWindowController::checkInterruptedOperationsAtLaunch();
    EXPECT_TRUE(waitFor([&] { return !message.isEmpty(); }));
    EXPECT_EQ(message.toStdString(), "Recovery journal could not be opened.");
    EXPECT_EQ(informative.toStdString(), "Unsafe recovery storage path.");
    EXPECT_FALSE(RecoveryCenterWindowController::current()) << "and no window";
    fs::remove(journal);
    fs::rename(moved, journal);
}

TEST_F(RecoveryCenterWindowControllerTest, ActionsAskFirstAndTheirOutcomeShowsInTheWindow) {
    test::TempTree files{{"src/file", "new"}, {"dst/file", "old"}};
    SafeCopyRecord record = write("completed", files.path("src/file"), files.path("dst/file"), 100);
    {
        SafeCopyRecord withBackup = record;
        withBackup.backup = store.vaultFolder() / record.idText();
        test::writeFile(*withBackup.backup, "old");
        withBackup.backupIdentity = SafeFileIdentity::capture(*withBackup.backup);
        withBackup.backupDigest = SafeCopyStore::digest(*withBackup.backup);
        store.write(withBackup);
        record = withBackup;
    }
    SafeCopyRecord pending = write("recoveryRequired", files.path("src/other"), files.path("dst/other"), 50);
    RecoveryCenterView* view = present();
    view->model()->setSelection(record.idText());

    for (const char* title : {"Reveal source", "Reveal destination", "Restore previous version…",
                              "Restore to another folder…", "Delete backup…", "Export record…"}) {
        QPushButton* button = detailButton(view, title);
        ASSERT_NE(button, nullptr) << title;
        EXPECT_TRUE(button->isEnabled()) << title;
    }
    EXPECT_EQ(detailButton(view, "Check and reconcile interruption…"), nullptr) << "a finished record";

    // Cancelling the confirmation changes nothing.
    whenShown<QMessageBox>([](QMessageBox& box) {
        EXPECT_EQ(box.text().toStdString(), "Delete backup?");
        EXPECT_EQ(box.informativeText().toStdString(), "This permanently removes the saved version.");
        clickButton(box, "Cancel");
    });
    detailButton(view, "Delete backup…")->click();
    EXPECT_FALSE(view->model()->busy());
    EXPECT_TRUE(fs::exists(*record.backup));

    whenShown<QMessageBox>([](QMessageBox& box) { clickButton(box, "Delete"); });
    detailButton(view, "Delete backup…")->click();
    ASSERT_TRUE(waitFor([&] { return !fs::exists(*record.backup) && !view->model()->busy(); }));
    EXPECT_EQ(detailButton(view, "Delete backup…"), nullptr) << "no backup, no backup buttons";
    EXPECT_TRUE(detailTexts(view).contains(QStringLiteral("Completed")));

    // A refused check shows in red in the error line.
    view->model()->setSelection(pending.idText());
    QPushButton* check = detailButton(view, "Check and reconcile interruption…");
    ASSERT_NE(check, nullptr);
    whenShown<QMessageBox>([](QMessageBox& box) {
        EXPECT_EQ(box.text().toStdString(), "Check interrupted operation?");
        clickButton(box, "Check");
    });
    check->click();
    ASSERT_TRUE(waitFor([&] { return !view->model()->busy(); }));
    EXPECT_TRUE(RecoveryCenterViewTestAccess::errorLine(*view)->isVisibleTo(view));
    EXPECT_EQ(RecoveryCenterViewTestAccess::errorLine(*view)->text().toStdString(), "Recovery requires manual review.");
    EXPECT_TRUE(test::sameColor(RecoveryCenterViewTestAccess::errorLine(*view)->palette().color(QPalette::WindowText),
                                platformColor(PlatformColor::systemRed)));
    RecoveryCenterViewTestAccess::refreshButton(*view)->click();
    ASSERT_TRUE(waitFor([&] { return !view->model()->busy(); }));
    EXPECT_FALSE(RecoveryCenterViewTestAccess::errorLine(*view)->isVisibleTo(view)) << "a reload empties it";
    EXPECT_FALSE(RecoveryCenterViewTestAccess::busyIndicator(*view)->isVisibleTo(view));
}

// At its default size the window shows every action of a record with a backup whole, without
// scrolling: none is cut off or hidden below the fold.
TEST_F(RecoveryCenterWindowControllerTest, AtItsDefaultSizeEveryActionIsInSight) {
    test::TempTree files{{"src/file", "new"}, {"dst/file", "old"}};
    SafeCopyRecord record = write("completed", files.path("src/file"), files.path("dst/file"), 100);
    record.backup = store.vaultFolder() / record.idText();
    test::writeFile(*record.backup, "old");
    record.backupIdentity = SafeFileIdentity::capture(*record.backup);
    record.backupDigest = SafeCopyStore::digest(*record.backup);
    store.write(record);
    RecoveryCenterView* view = present();
    view->model()->setSelection(record.idText());
    QWidget* window = view->window();
    window->show();
    QApplication::processEvents();
    for (const char* title : {"Reveal source", "Restore previous version…", "Restore to another folder…",
                              "Delete backup…", "Export record…"}) {
        QPushButton* button = detailButton(view, title);
        ASSERT_NE(button, nullptr) << title;
        const QRect inWindow(button->mapTo(window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << title << " lies outside the window";
        QWidget* viewport = button->parentWidget();
        while (viewport != nullptr && qobject_cast<QScrollArea*>(viewport->parentWidget()) == nullptr)
            viewport = viewport->parentWidget();
        if (viewport != nullptr) {
            const QRect inViewport(button->mapTo(viewport->parentWidget(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(viewport->parentWidget()->rect().contains(inViewport)) << title << " needs scrolling";
        }
    }

    // The folder chooser opens beside the item, not in the program's working folder.
    QString opened;
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        opened = dialog.directory().absolutePath();
        dialog.reject();
    });
    detailButton(view, "Restore to another folder…")->click();
    EXPECT_EQ(opened.toStdString(), files.path("dst").string());
}

TEST_F(RecoveryCenterWindowControllerTest, TheExportAsksThenWritesThroughTheSavePanel) {
    SafeCopyRecord record = write("completed", "/home/a/x", "/home/b/x", 100);
    RecoveryCenterView* view = present();
    view->model()->setSelection(record.idText());
    test::TempTree folder;
    const fs::path target = folder.path("exported.json");

    whenShown<QMessageBox>([&](QMessageBox& box) {
        EXPECT_EQ(box.text().toStdString(), "Export recovery record?");
        EXPECT_EQ(box.informativeText().toStdString(), "The record contains full file paths.");
        whenShown<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_TRUE(dialog.selectedFiles().value(0).endsWith(QString::fromStdString(record.idText() + ".json")))
                << dialog.selectedFiles().value(0).toStdString();
            dialog.selectFile(QString::fromStdString(target.string()));
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        clickButton(box, "Export");
    });
    detailButton(view, "Export record…")->click();
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(test::readFile(target), RecoveryCenterModel::exportedRecord(record));
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_FALSE(view->model()->busy()) << "the export never sets busy";
}

TEST_F(RecoveryCenterWindowControllerTest, OpenVavoZorevAndTheRevealsGoToTheDesktop) {
    OpenRecorder opener;
    SafeCopyRecord record = write("completed", "/home/a/x.txt", "/home/b/y.txt", 100);
    RecoveryCenterView* view = present();
    view->openVavoZorev();
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(QUrl(opener.opened[0]).toLocalFile().toStdString(), store.vaultFolder().string());

    // Tests run without the desktop's file manager: a reveal opens the folder holding the item.
    view->model()->setSelection(record.idText());
    detailButton(view, "Reveal destination")->click();
    ASSERT_TRUE(waitFor([&] { return opener.opened.size() == 2; }));
    EXPECT_EQ(opener.opened[1].toStdString(), "file:///home/b");
}

TEST_F(RecoveryCenterWindowControllerTest, ThemesColourTheWindowAndUnfinishedRowsStandOut) {
    write("completed", "/a", "/b/done", 200);
    write("commitPending", "/c", "/d/open", 100);
    RecoveryCenterView* view = present();
    auto controller = RecoveryCenterWindowController::current();
    for (const ColorTheme& theme : {ColorTheme::nc(), ColorTheme::retro95(), ColorTheme::system()}) {
        test::useTheme(theme);
        test::pumpEvents();
        test::pumpEvents();
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        EXPECT_TRUE(test::sameColor(controller->window()->palette().color(QPalette::Window), chrome.background))
            << theme.name;
        EXPECT_TRUE(test::sameColor(RecoveryCenterViewTestAccess::recordList(*view)->palette().color(QPalette::Base),
                                    chrome.background))
            << theme.name;
    }
    QAbstractItemModel* rows = RecoveryCenterViewTestAccess::recordList(*view)->model();
    EXPECT_FALSE(rows->index(0, 0).data(Qt::UserRole + 3).toBool()) << "a finished record is drawn in grey";
    EXPECT_TRUE(rows->index(1, 0).data(Qt::UserRole + 3).toBool()) << "an unfinished one in orange";
}

#include "RecoveryCenterWindowControllerTest.moc"
