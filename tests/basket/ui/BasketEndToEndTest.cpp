// The basket in a real main window offscreen: collected with its add button from two folders, moved
// into the active panel's folder through the real dialogs, one item failing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "basket/BasketCommands.h"
#include "basket/ui/SkerroBasketView.h"
#include "basket/ui/SkerroBasketViewTestAccess.h"
#include "commands/ui/TextFieldAlert.h"
#include "commands/ui/TextFieldAlertTestAccess.h"
#include "engine/FileTransferJob.h"
#include "engine/LocalFileProvider.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/SafeCopyRecord.h"
#include "engine/TransferPrompts.h"
#include "engine/ui/ErrorPrompt.h"
#include "engine/ui/TransferQueueServices.h"
#include "panels/PanelTestSupport.h"
#include "settings/AppSettings.h"
#include "shell/ui/MainWindowControllerTestAccess.h"
#include "shell/ui/MainWindowTestSupport.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Answers each modal dialog as it appears, from whatever event loop runs.
class ModalAnswerer {
public:
    // A modal dialog blocks its caller in an event loop of its own, in which this timer keeps
    // firing. Create the answerer before the click that opens the first dialog, and keep it alive
    // until the last one is answered.
    explicit ModalAnswerer(std::function<void(QWidget&)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // An answer may run the event loop itself, which fires the timer again while the
            // dialog is still open. The property makes sure that each dialog is answered once, so
            // it has to be set before the answer is called.
            if (modal == nullptr || !modal->isVisible() || modal->property("answeredByTest").toBool()) return;
            modal->setProperty("answeredByTest", true);
            answer_(*modal);
        });
        timer_.start();
    }

private:
    std::function<void(QWidget&)> answer_;
    QTimer timer_;
};

class BasketEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        test::forgetSession();
        // The move test expects transferred entries to leave the basket, so the setting is fixed
        // here and does not depend on what an earlier test left.
        AppSettings::shared().setBasketClearAfterMove(true);
        // The program's prompts and progress window, as main() installs them.
        installTransferQueueServices();
    }
    void TearDown() override {
        // The hook and the presenters are shared by the whole process. The hook set in the move
        // test also refers to local variables of that test, so it must not outlive it.
        FileTransferJob::setTestHookForTesting({});
        setConflictPresenter(nullptr);
        setErrorPresenter(nullptr);
        setProgressWindowPresenter(nullptr);
        test::resetUi();
    }
    // Listing a folder goes on after navigate() returns. Without the wait, a test could look for
    // names in rows that are not there yet.
    static void showFolder(MainWindowController& window, const fs::path& folder) {
        window.activePanel().navigate(folder, LocalFileProvider::shared());
        ASSERT_TRUE(test::pumpUntil([&] { return !window.activePanel().isLoadingListing(); }));
    }
    static void mark(PanelController& panel, const std::vector<std::string>& names) {
        const std::vector<std::string> rows = test::rowNames(panel);
        for (const std::string& name : names) {
            // Rows are looked up by name because their positions depend on the panel's listing.
            // The mark is toggled, so naming a row that is already marked would clear it.
            auto found = std::find(rows.begin(), rows.end(), name);
            ASSERT_NE(found, rows.end()) << name;
            panel.toggleMark(static_cast<int>(found - rows.begin()));
        }
    }
};

// Three items from two folders are moved into a third, one of them made to fail. The dialogs have
// to come in the order confirmation, error, closing report, and afterwards the basket holds just
// the item that failed.
TEST_F(BasketEndToEndTest, MovesWhatWasCollectedAndKeepsTheFailedItem) {
    const std::string odd = "caf\xE9.txt";
    TempTree tree({{"one/a.txt", "A"}, {"one/" + odd, "latin-1"}, {"two/b.txt", "B"}, {"dest/", ""}});
    auto window = test::readyMainWindow();
    SkerroBasketView* basket = MainWindowControllerTestAccess::basketView(*window);
    ASSERT_NE(basket, nullptr);

    showFolder(*window, tree.path("one"));
    mark(window->activePanel(), {"a.txt", odd});
    // The add button takes what is marked in the active panel, so the marks have to be set before
    // each click. The second click adds to the first two items and does not replace them.
    QTest::mouseClick(SkerroBasketViewTestAccess::addButton(*basket), Qt::LeftButton);
    showFolder(*window, tree.path("two"));
    mark(window->activePanel(), {"b.txt"});
    QTest::mouseClick(SkerroBasketViewTestAccess::addButton(*basket), Qt::LeftButton);
    // Stops here if collecting went wrong, as the dialog texts below are only right for three
    // items.
    ASSERT_EQ(basket->model().entries.size(), 3u);
    EXPECT_EQ(SkerroBasketViewTestAccess::countLabel(*basket)->text(), "3");

    // The active panel's folder becomes the destination, so the panel has to be in dest before the
    // move button is clicked.
    showFolder(*window, tree.path("dest"));
    const fs::path failing = tree.path("two/b.txt");
    // Right before b.txt would be renamed, it is swapped for another file of the same name. The
    // source is then no longer the one the job looked at, and the move of this item fails while
    // the other two pass through untouched.
    FileTransferJob::setTestHookForTesting([&](FileTransferJob::TestPoint point, const SafeCopyRecord& record) {
        if (point != FileTransferJob::TestPoint::beforeNativeRename || record.source != failing) return;
        fs::remove(failing);
        test::writeFile(failing, "replaced");
    });
    std::vector<std::string> shown;
    ModalAnswerer answerer([&](QWidget& modal) {
        if (auto* prompt = qobject_cast<ErrorPrompt*>(&modal)) {
            shown.push_back("error");
            QTest::mouseClick(prompt->answerButtons()[0], Qt::LeftButton);  // Skip
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(&modal);
        // A failed ASSERT leaves only this lambda and not the test. The dialog then stays open,
        // but the null pointer is not used.
        ASSERT_NE(box, nullptr);
        shown.push_back(box->text().toStdString());
        // The confirmation's text starts with the basket's name and the closing report's does not,
        // which tells the two message boxes apart. The confirmation must name the destination and
        // show the odd name with a replacement character, while the report must name the item left
        // behind.
        if (box->text().startsWith("Skerro Basket")) {
            EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(tree.path("dest").native())));
            EXPECT_TRUE(box->informativeText().contains(QStringLiteral("caf\uFFFD.txt")));
        } else {
            EXPECT_TRUE(box->informativeText().contains("b.txt")) << box->informativeText().toStdString();
        }
        box->defaultButton()->click();
    });
    QTest::mouseClick(SkerroBasketViewTestAccess::moveButton(*basket), Qt::LeftButton);
    // Both conditions are needed: the basket is also idle before the move has begun, and the list
    // of dialogs can be full while the job is still being closed.
    ASSERT_TRUE(test::pumpUntil([&] { return !basket->basket()->operationInProgress && shown.size() >= 3; }, 30))
        << ::testing::PrintToString(shown) << " busy " << basket->basket()->operationInProgress;
    test::pumpEvents();

    EXPECT_EQ(shown, (std::vector<std::string>{"Skerro Basket – Move (3)", "error",
                                               "Some collected items were not transferred."}));
    // Only b.txt is left in the basket, and the replacement file is still in its folder, so the
    // failed item can be tried again.
    EXPECT_EQ(basket->model().urls(), std::vector<fs::path>{failing});
    EXPECT_EQ(tree.read("dest/a.txt"), "A");
    // The name with the non-UTF-8 byte reaches the destination unchanged; the replacement
    // character is used for display only.
    EXPECT_EQ(tree.read("dest/" + odd), "latin-1");
    EXPECT_FALSE(tree.exists("one/a.txt"));
    EXPECT_TRUE(tree.exists("two/b.txt"));
    EXPECT_TRUE(SkerroBasketViewTestAccess::moveButton(*basket)->isEnabled());
}

// Goes through the name dialog, the confirmation and the closing message. The sources stay on
// disk, but the basket is empty once the archive has been made.
TEST_F(BasketEndToEndTest, CreatesAZipThroughTheNameDialog) {
    TempTree tree({{"one/a.txt", "A"}, {"two/b.txt", "B"}, {"dest/", ""}});
    auto window = test::readyMainWindow();
    SkerroBasketView* basket = MainWindowControllerTestAccess::basketView(*window);
    // Collects through the window's own method, as the add button is covered by the move test, and
    // does so before the panel goes to the destination.
    window->addToBasket({tree.path("one/a.txt"), tree.path("two/b.txt")});
    showFolder(*window, tree.path("dest"));

    std::vector<std::string> shown;
    QString selected;
    ModalAnswerer answerer([&](QWidget& modal) {
        if (auto* dialog = qobject_cast<TextFieldAlert*>(&modal)) {
            EXPECT_EQ(dialog->objectName(), "BasketZIPNameDialog");
            // The stem is selected once the dialog is up.
            test::pumpUntil([&] { return TextFieldAlertTestAccess::field(*dialog)->hasSelectedText(); }, 30);
            selected = TextFieldAlertTestAccess::field(*dialog)->selectedText();
            shown.push_back(TextFieldAlertTestAccess::messageLabel(*dialog)->text().toStdString());
            // Spaces and a missing extension on purpose: the typed "  Bundle " has to end up as
            // Bundle.zip in the destination.
            TextFieldAlertTestAccess::field(*dialog)->setText("  Bundle ");
            TextFieldAlertTestAccess::confirmButton(*dialog)->click();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(&modal);
        ASSERT_NE(box, nullptr);
        shown.push_back(box->text().toStdString());
        box->defaultButton()->click();
    });
    QTest::mouseClick(SkerroBasketViewTestAccess::zipButton(*basket), Qt::LeftButton);
    ASSERT_TRUE(test::pumpUntil([&] { return shown.size() >= 3 && !basket->basket()->operationInProgress; }, 30))
        << ::testing::PrintToString(shown);
    // Only the stem of the suggested name is selected, so typing replaces "Skerro Basket" and
    // leaves the extension alone.
    EXPECT_EQ(selected, "Skerro Basket");
    EXPECT_EQ(shown, (std::vector<std::string>{"Skerro Basket – Create ZIP", "Skerro Basket – Create ZIP (2)",
                                               "ZIP archive created."}));
    EXPECT_TRUE(tree.exists("dest/Bundle.zip"));
    EXPECT_TRUE(basket->model().entries.empty());
    EXPECT_EQ(tree.read("one/a.txt"), "A") << "the originals stay";
}

TEST_F(BasketEndToEndTest, AddToBasketCollectsAndShowsTheSidebar) {
    TempTree tree({{"one/a.txt", "A"}});
    // Hidden and saved before the window is made, so that the window starts without a sidebar and
    // the collecting has something to bring back.
    AppSettings::shared().setShowSidebar(false);
    AppSettings::shared().saveAll();
    auto window = test::readyMainWindow();
    EXPECT_FALSE(MainWindowControllerTestAccess::sidebarContainer(*window)->isVisible());
    // The root and the missing file are passed over without stopping the rest, so one entry is
    // left. The sidebar has to appear on screen and the setting has to change with it.
    window->addToBasket({tree.path("one/a.txt"), "/", tree.path("one/missing")});
    test::pumpEvents();
    EXPECT_EQ(MainWindowControllerTestAccess::basketView(*window)->model().urls(),
              std::vector<fs::path>{tree.path("one/a.txt")});
    EXPECT_TRUE(AppSettings::shared().showSidebar());
    EXPECT_TRUE(MainWindowControllerTestAccess::sidebarContainer(*window)->isVisible());
}

}  // namespace
}  // namespace skerro
