/*
 * Drives the search window from its form to its results, with local folders, archives, a fake
 * server, a file index and an interpreter of plain-language requests. A request first fills the
 * form, the form becomes the search criteria, and the hits then come back over the main queue.
 * Tests therefore run that queue until isInterpreting and isSearching turn false before they read
 * results. Fakes that block until released fix the order of events where a test stops or overtakes
 * running work. The language, the shared model and the bus address are process-wide, so tests that
 * change them put them back.
 */
#include "search/ui/SearchWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>

#include "archives/ArchiveFileProvider.h"
#include "archives/ArchiveTestSupport.h"
#include "connections/ConnectionTestServers.h"
#include "core/StagingFolders.h"
#include "engine/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "platform/Feedback.h"
#include "platform/LanguageModel.h"
#include "platform/Localizer.h"
#include "platform/SpotlightIndex.h"
#include "platform/ui/ApplicationResources.h"
#include "search/IndexedTree.h"
#include "search/SpotlightSearch.h"
#include "search/ui/SearchWindowControllerTestAccess.h"
#include "settings/Formatters.h"
#include "support/LocaleEnvironment.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Records what the window hands to the main window. A result list replaces the one before, while
// visited items add up, so a test can count how often the window navigated.
class RecordingSearchHost final : public SearchWindowHost {
public:
    void showResultList(std::vector<FileItem> items, const std::string& title) override {
        shownTitle = title;
        shown.clear();
        for (const FileItem& item : items) shown.push_back(item.url);
    }
    void goToItem(const fs::path& folder, std::shared_ptr<FileProvider> provider, const std::string& name) override {
        // Folder and name are joined again, so a test can compare the outcome directly with the
        // URL of the hit.
        wentTo.push_back(folder / name);
        wentWith = provider;
    }

    std::string shownTitle;
    std::vector<fs::path> shown;
    std::vector<fs::path> wentTo;
    std::shared_ptr<FileProvider> wentWith;
};

// Answers the next alert and keeps its texts.
class AlertAnswerer {
public:
    // A modal alert blocks the call that opened it and runs an event loop of its own. This timer
    // fires inside that loop every 20 ms, reads the box and accepts it. Without it the test would
    // wait for a user. The object must therefore exist before the call that raises the alert.
    AlertAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Main and informative text are joined with "|", so one comparison covers both and
                // shows which part is which.
                texts = (box->text() + "|" + box->informativeText()).toStdString();
                box->accept();
            }
        });
        timer_.start(20);
    }
    std::string texts;

private:
    QTimer timer_;
};

// Gives each test a small tree and a window that is not yet open, because tests differ in folder
// and provider and some must prepare a model or an index first. The names mix upper and lower
// case, and only two of the files contain "quarterly", so name and content conditions can be told
// apart.
class SearchWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        tree.file("docs/report-2019.txt", "the quarterly numbers");
        tree.file("docs/Report-2020.TXT", "nothing here");
        tree.file("notes/report.md", "quarterly again");
        tree.file("image.png", std::string(300, 'p'));
    }
    void TearDown() override {
        window.reset();
        test::resetUi();
    }
    void open(const fs::path& root, std::shared_ptr<FileProvider> provider) {
        window = std::make_shared<SearchWindowController>(root, std::move(provider), host);
        // The three functions replace the real preview: show, hide, and tell whether it shows.
        // They work on previewed and previewShown in the fixture, so a test can also set
        // previewShown itself to pretend that a preview is up. They are set before the window is
        // presented.
        window->setPreviewSeam({
            [this](const std::vector<fs::path>& files, std::size_t) {
                previewed = files;
                previewShown = true;
            },
            [this] { previewShown = false; },
            [this] { return previewShown; },
        });
        window->present();
    }
    void openLocal() { open(tree.root(), LocalFileProvider::shared()); }
    // Returns true at once when no search is running. After a request in plain language a test
    // must first wait until isInterpreting is false, or it would get here before the search has
    // started and read empty results.
    bool waitForEnd() {
        return Dispatch::main().runUntil(
            [&] {
                QCoreApplication::processEvents();
                return !window->isSearching();
            },
            20);
    }
    // Keeps the order in which the window holds the hits. Tests that care only about which files
    // were found sort the names first.
    std::vector<std::string> hitNames() const {
        std::vector<std::string> names;
        for (const SearchHit& hit : window->results()) names.push_back(hit.item.name);
        return names;
    }

    TempTree tree;
    std::shared_ptr<RecordingSearchHost> host = std::make_shared<RecordingSearchHost>();
    std::shared_ptr<SearchWindowController> window;
    std::vector<fs::path> previewed;
    bool previewShown = false;
};

TEST_F(SearchWindowControllerTest, ALocalWindowOpensWithTheDefaultSearch) {
    openLocal();
    EXPECT_EQ(window->window()->windowTitle(), "Find Files…");
    EXPECT_EQ(SearchWindowControllerTestAccess::rootField(*window)->text().toStdString(), tree.root().string());
    EXPECT_FALSE(SearchWindowControllerTestAccess::rootField(*window)->isReadOnly());
    EXPECT_EQ(SearchWindowControllerTestAccess::nameField(*window)->text(), "*");
    EXPECT_EQ(SearchWindowControllerTestAccess::nameField(*window)->placeholderText(), "*.pdf;*.docx | *.tmp");
    EXPECT_TRUE(SearchWindowControllerTestAccess::subfoldersBox(*window)->isChecked());
    EXPECT_TRUE(SearchWindowControllerTestAccess::useIndexBox(*window)->isChecked());
    EXPECT_TRUE(SearchWindowControllerTestAccess::useIndexBox(*window)->isEnabled());
    for (QCheckBox* box :
         {SearchWindowControllerTestAccess::nameRegexBox(*window),
          SearchWindowControllerTestAccess::contentCaseBox(*window),
          SearchWindowControllerTestAccess::contentRegexBox(*window),
          SearchWindowControllerTestAccess::hiddenBox(*window),
          SearchWindowControllerTestAccess::foldersTooBox(*window), SearchWindowControllerTestAccess::afterBox(*window),
          SearchWindowControllerTestAccess::beforeBox(*window)})
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    // Linux has no packages to search inside, so no option offers it.
    for (const QCheckBox* box : window->window()->findChildren<QCheckBox*>())
        EXPECT_FALSE(box->text().contains("package", Qt::CaseInsensitive)) << box->text().toStdString();
    EXPECT_EQ(SearchWindowControllerTestAccess::keywordHint(*window)->text(), "in name or content");
    EXPECT_EQ(SearchWindowControllerTestAccess::minSizeField(*window)->placeholderText(), "e.g. 10 MB");
    EXPECT_TRUE(SearchWindowControllerTestAccess::contentField(*window)->isEnabled());
    EXPECT_TRUE(SearchWindowControllerTestAccess::startButton(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::stopButton(*window)->isEnabled());
    // isHidden asks about the widget's own state. isVisible would also be false if only a parent
    // were not showing, and so could not prove that the row itself was hidden.
    EXPECT_TRUE(SearchWindowControllerTestAccess::progressRow(*window)->isHidden());
    EXPECT_EQ(window->window()->focusWidget(), SearchWindowControllerTestAccess::smartField(*window))
        << "the request field, since the interpreter is there";
    EXPECT_EQ(SearchWindowControllerTestAccess::smartHint(*window)->text(),
              "Runs entirely on this computer. You can adjust every field below.");
    EXPECT_TRUE(SearchWindowControllerTestAccess::chipLabel(*window)->isHidden());
    EXPECT_TRUE(SearchWindowControllerTestAccess::smartButton(*window)->isEnabled());
}

TEST_F(SearchWindowControllerTest, TheFormBecomesTheSearchAndTypedFoldersResolveAgainstTheOpeningFolder) {
    openLocal();
    const fs::path home = std::getenv("HOME");
    SearchWindowControllerTestAccess::rootField(*window)->setText("~/a; /b;;");
    // The text is split at semicolons, blanks around a part are dropped and empty parts are
    // skipped, so "~/a; /b;;" gives two folders. A leading tilde stands for HOME.
    EXPECT_EQ(window->makeCriteria().roots, (std::vector<fs::path>{home / "a", "/b"}));
    SearchWindowControllerTestAccess::rootField(*window)->setText("docs");
    // A relative folder is joined to the folder the window was opened on. The working directory of
    // the process plays no part.
    EXPECT_EQ(window->makeCriteria().roots, (std::vector<fs::path>{tree.root() / "docs"}));

    SearchWindowControllerTestAccess::keywordField(*window)->setText("invoice, contract;");
    SearchWindowControllerTestAccess::minSizeField(*window)->setText("abc");
    SearchWindowControllerTestAccess::maxSizeField(*window)->setText("2 KB");
    SearchWindowControllerTestAccess::beforeBox(*window)->setChecked(true);
    SearchWindowControllerTestAccess::beforePicker(*window)->setDate(QDate(2026, 3, 2));
    SearchCriteria criteria = window->makeCriteria();
    // Commas and semicolons both separate keywords, and the semicolon at the end adds no empty
    // one.
    EXPECT_EQ(criteria.keywords, (std::vector<std::string>{"invoice", "contract"}));
    EXPECT_FALSE(criteria.minSize) << "letters give no bound";
    // Units are decimal: 2 KB is 2000 bytes and not 2048.
    EXPECT_EQ(criteria.maxSize, 2000);
    ASSERT_TRUE(criteria.modifiedBefore);
    const double startOfDay = static_cast<double>(QDateTime(QDate(2026, 3, 2), QTime(0, 0)).toSecsSinceEpoch());
    // The chosen day itself still counts. For 2 March the bound is local midnight at the start of
    // that day plus 86,400 seconds, so a file changed in the evening of 2 March lies before it.
    EXPECT_EQ(secondsSince1970(*criteria.modifiedBefore), startOfDay + 86'400);
    EXPECT_FALSE(criteria.modifiedAfter);
}

TEST_F(SearchWindowControllerTest, ASearchStreamsHitsAndFinishesWithItsCounts) {
    openLocal();
    SearchWindowControllerTestAccess::nameField(*window)->setText("report*");
    SearchWindowControllerTestAccess::contentField(*window)->setText("quarterly");
    QTest::keyClick(SearchWindowControllerTestAccess::nameField(*window), Qt::Key_Return);
    // The key press only starts the search. Its hits and its end come over the main queue, which
    // has not run yet, so the buttons can be checked in their running state here.
    EXPECT_TRUE(window->isSearching());
    EXPECT_FALSE(SearchWindowControllerTestAccess::startButton(*window)->isEnabled());
    EXPECT_TRUE(SearchWindowControllerTestAccess::stopButton(*window)->isEnabled());
    ASSERT_TRUE(waitForEnd());
    // Three names fit report*, because Report-2020.TXT matches regardless of case, but that file
    // does not contain "quarterly" and drops out.
    EXPECT_EQ(hitNames(), (std::vector<std::string>{"report-2019.txt", "report.md"}));
    EXPECT_EQ(window->results()[0].excerpt, "the quarterly numbers");
    const std::string status = SearchWindowControllerTestAccess::statusLabel(*window)->text().toStdString();
    // No index holds the tree: the folders were walked. Where the desktop's index does not run, the
    // status says so before the counts.
    std::string counts = status;
    const std::string notRunning = "Finished – file index not running · ";
    // Cuts the optional notice out so that both forms can be checked alike: "Finished – file index
    // not running · 2 found · …" becomes "Finished – 2 found · …". If "file index" is still in the
    // text after that, the index was used when it should not have been.
    if (counts.starts_with(notRunning)) counts = "Finished – " + counts.substr(notRunning.size());
    EXPECT_EQ(counts.rfind("Finished – 2 found · ", 0), 0u) << status;
    EXPECT_EQ(counts.find("file index"), std::string::npos) << status;
    EXPECT_EQ(SearchWindowControllerTestAccess::statusLabel(*window)->toolTip().toStdString(), status);
    EXPECT_TRUE(SearchWindowControllerTestAccess::progressRow(*window)->isHidden());
    EXPECT_TRUE(SearchWindowControllerTestAccess::startButton(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::stopButton(*window)->isEnabled());
    // Column 4 of the table shows the excerpt, read here through the model as the view itself
    // would read it.
    EXPECT_EQ(SearchWindowControllerTestAccess::table(*window)
                  ->model()
                  ->data(SearchWindowControllerTestAccess::table(*window)->model()->index(0, 4))
                  .toString(),
              "the quarterly numbers");
}

// A server whose root lists at once and whose one subfolder answers only when the test says so.
class HeldServer final : public FileProvider {
public:
    std::string identifier() const override { return "held"; }
    std::string title() const override { return "held"; }
    bool isLocal() const override { return false; }
    bool isWritable() const override { return false; }
    fs::path rootURL() const override { return "/r"; }
    // Runs on a thread of the search while the test goes on in its own. The root gives 50 files
    // and the folder "sub" at once. The listing of "sub" reports that it is being held, waits for
    // release, and then gives 50 more files that would match the same pattern.
    std::vector<FileItem> listItems(const fs::path& folder, bool, OperationControl*) override {
        std::vector<FileItem> items;
        const bool root = folder == "/r";
        if (!root) {
            // This lock ends with the block. The mutex is not recursive, so holding it down to the
            // second lock below would block the thread on itself.
            std::unique_lock lock(mutex_);
            holding_ = true;
            changed_.notify_all();
            // This wait has no time limit, so a test that lets a search reach "sub" has to call
            // release, or the thread never comes back.
            changed_.wait(lock, [&] { return released_; });
        }
        for (int i = 0; i < 50; ++i) items.push_back(entry(folder, "hit-" + std::to_string(i) + ".txt", false));
        if (root) items.push_back(entry(folder, "sub", true));
        std::lock_guard lock(mutex_);
        // Set only for "sub", because the root is answered long before and would end the wait in
        // release too early.
        if (!root) answered_ = true;
        changed_.notify_all();
        return items;
    }
    std::string displayPath(const fs::path& url) const override { return "held:" + url.string(); }
    void createFolder(const std::string&, const fs::path&) override {}
    void deleteItems(const std::vector<FileItem>&, OperationControl*) override {}
    void rename(const FileItem&, const std::string&) override {}
    using FileProvider::fetchLocalCopies;
    using FileProvider::upload;
    // An override hides the base class's other overloads of the same name. The using declarations
    // above keep those callable on this class.
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>&, OperationControl*,
                                           const ItemHandler&) override {
        return {};
    }
    void upload(const std::vector<fs::path>&, const fs::path&, OperationControl*, const ItemHandler&) override {}

    // Returns once the search is inside "sub", which also means that the listing of the root is
    // complete. After 20 seconds it returns anyway and does not say so, so the checks that follow
    // have to notice.
    void waitUntilHolding() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return holding_; });
    }
    // Opens the gate and then waits until the listing of "sub" is about to return. What the test
    // does next therefore happens after the late hits exist, not before.
    void release() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answered_; });
    }

private:
    static FileItem entry(const fs::path& folder, const std::string& name, bool isFolder) {
        FileItem item;
        item.url = folder / name;
        item.name = name;
        item.isDirectory = isFolder;
        // A folder has no size of its own and carries -1.
        item.size = isFolder ? -1 : 10;
        return item;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    // The three flags turn true in the order holding, released, answered, each under the mutex,
    // and none is ever turned back. One server object therefore serves one held run.
    bool holding_ = false;
    bool released_ = false;
    bool answered_ = false;
};

TEST_F(SearchWindowControllerTest, StopShowsStoppedAtOnceAndNoLaterHitArrives) {
    auto server = std::make_shared<HeldServer>();
    open("/r", server);
    SearchWindowControllerTestAccess::nameField(*window)->setText("hit-*");
    window->toggleSearch();
    ASSERT_TRUE(window->isSearching());
    // The search now stands inside "sub", so it cannot finish by itself before the test stops it.
    server->waitUntilHolding();
    // The root's first hit goes out at once, the rest wait for the batch to fill or time to pass.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !window->results().empty(); }, 20));
    const std::int64_t token = window->searchToken();
    // The shortcut is sent to the table and not to the Stop button, which shows that it works from
    // the results too.
    QTest::keyClick(SearchWindowControllerTestAccess::table(*window), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_FALSE(window->isSearching());
    const std::string status = SearchWindowControllerTestAccess::statusLabel(*window)->text().toStdString();
    EXPECT_EQ(status.rfind("Stopped – ", 0), 0u) << status;
    // Stopping moves the token on by one. A run that still carries the old number can thus be
    // recognised as outdated.
    EXPECT_EQ(window->searchToken(), token + 1);
    EXPECT_TRUE(SearchWindowControllerTestAccess::progressRow(*window)->isHidden());
    // How many of the root's 50 hits have arrived depends on timing, so the test remembers the
    // count instead of expecting a fixed one.
    const std::size_t shown = window->results().size();

    server->release();
    // Gives the late hits time to arrive. All 50 of them match hit-*, so the count would rise if
    // they were accepted.
    Dispatch::main().runFor(0.5);
    EXPECT_EQ(window->results().size(), shown) << "the stopped run's last batch is dropped";
    EXPECT_EQ(SearchWindowControllerTestAccess::statusLabel(*window)->text().toStdString(), status);
}

TEST_F(SearchWindowControllerTest, ABadPatternAlertsAndKeepsTheResultsShown) {
    openLocal();
    SearchWindowControllerTestAccess::nameField(*window)->setText("*.png");
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(hitNames(), (std::vector<std::string>{"image.png"}));
    const QString status = SearchWindowControllerTestAccess::statusLabel(*window)->text();
    const std::int64_t token = window->searchToken();

    SearchWindowControllerTestAccess::nameField(*window)->setText("(unbalanced");
    SearchWindowControllerTestAccess::nameRegexBox(*window)->setChecked(true);
    AlertAnswerer answerer;
    // Returns only after the alert has been answered, so the texts can be read in the next line
    // without waiting.
    window->toggleSearch();
    EXPECT_EQ(answerer.texts.rfind("The operation could not be completed.|Invalid regular expression: ", 0), 0u)
        << answerer.texts;
    EXPECT_EQ(hitNames(), (std::vector<std::string>{"image.png"}));
    EXPECT_EQ(SearchWindowControllerTestAccess::statusLabel(*window)->text(), status);
    // An unchanged token shows that the pattern was refused before a new run began. That is why
    // the hits and the status of the earlier search are still there.
    EXPECT_EQ(window->searchToken(), token);
    EXPECT_FALSE(window->isSearching());
}

TEST_F(SearchWindowControllerTest, ShiftSpacePreviewsAndCtrlSpaceDoesNot) {
    openLocal();
    SearchWindowControllerTestAccess::nameField(*window)->setText("*.txt");
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(window->results().size(), 2u);
    // With nothing selected the preview falls back to the first result, which is what the
    // comparison with results()[0] below relies on.
    SearchWindowControllerTestAccess::table(*window)->clearSelection();
    QTest::keyClick(SearchWindowControllerTestAccess::table(*window), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(previewShown);
    QTest::keyClick(SearchWindowControllerTestAccess::table(*window), Qt::Key_Space, Qt::AltModifier);
    EXPECT_FALSE(previewShown);
    QTest::keyClick(SearchWindowControllerTestAccess::table(*window), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(previewShown);
    // The seam gets a list of files. Exactly one entry shows that an empty selection means the
    // first hit and not all of them.
    EXPECT_EQ(previewed, (std::vector<fs::path>{window->results()[0].item.url}));
    QTest::keyClick(SearchWindowControllerTestAccess::table(*window), Qt::Key_Space);
    EXPECT_FALSE(previewShown) << "Space again closes the preview";

    // Nothing to preview: a beep.
    window->resetAll();
    // The counter belongs to the whole process, so only the difference is meaningful.
    const std::uint64_t beeps = Feedback::beepCount();
    window->toggleQuickLook();
    EXPECT_EQ(Feedback::beepCount(), beeps + 1);
    EXPECT_FALSE(previewShown);
}

TEST_F(SearchWindowControllerTest, ResultsGoToThePanelAndAHitOpensItsFolder) {
    openLocal();
    window->feedToPanel();
    EXPECT_TRUE(host->shownTitle.empty()) << "no results: nothing to show";
    SearchWindowControllerTestAccess::nameField(*window)->setText("*report*");
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(window->results().size(), 3u);
    window->feedToPanel();
    EXPECT_EQ(host->shownTitle, "Search results (3)");
    EXPECT_EQ(host->shown.size(), 3u);

    const QModelIndex second = SearchWindowControllerTestAccess::table(*window)->model()->index(1, 0);
    // The rectangle is in the coordinates of the table's viewport, which is also the widget that
    // takes the mouse events of an item view. The clicks therefore go to viewport() and not to the
    // table.
    const QRect cell = SearchWindowControllerTestAccess::table(*window)->visualRect(second);
    QTest::mouseClick(SearchWindowControllerTestAccess::table(*window)->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(SearchWindowControllerTestAccess::table(*window)->viewport(), Qt::LeftButton, {}, cell.center());
    // The single click and the double click together lead to one visit, so selecting a row does
    // not navigate as well.
    ASSERT_EQ(host->wentTo.size(), 1u);
    EXPECT_EQ(host->wentTo[0], window->results()[1].item.url);
    EXPECT_TRUE(host->wentWith && host->wentWith->isLocal());

    host.reset();
    window->goToFile();
    window->feedToPanel();  // the main window is gone: nothing happens
}

// A model that answers only when the test lets it, from any thread.
class HeldModel final : public LanguageModel {
public:
    Availability availability() const override { return availabilityValue; }
    // Called away from the main thread, which meanwhile keeps running the window. It notes the
    // prompt, waits until released and hands out the prepared answer. After 20 seconds it answers
    // anyway, so a forgotten release slows a test down but does not hang it.
    SmartSearchQuery respond(const std::string&, const std::string& prompt) override {
        std::unique_lock lock(mutex_);
        prompts.push_back(prompt);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
        return answer;
    }
    // Stays in force: once released, the model answers every later request without waiting. A test
    // may therefore release it before it asks.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    Availability availabilityValue = Availability::available;
    SmartSearchQuery answer;
    std::vector<std::string> prompts;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// Runs the window with a held model that always gives the same answer, whatever the request says.
// The tests can thus check what the window makes of an answer, and when, without depending on how
// well a text is understood.
class SmartSearchWindowTest : public SearchWindowControllerTest {
protected:
    void SetUp() override {
        SearchWindowControllerTest::SetUp();
        model->answer.extensions = {"txt"};
        model->answer.nameWords = {"report"};
        model->answer.contentText = "quarterly";
        // None of the requests in these tests names a size. The window must recognise this value
        // as unfounded and leave the size field empty.
        model->answer.minBytes = 5;
        // The answer is complete before the model is made available, because a request may read it
        // from another thread.
        LanguageModel::setShared(model);
    }
    void TearDown() override {
        // Comes first, so that a request still waiting in respond ends now and not after its 20
        // seconds. The shared model is taken back last, when the window is gone.
        model->release();
        SearchWindowControllerTest::TearDown();
        LanguageModel::setShared(nullptr);
    }
    std::shared_ptr<HeldModel> model = std::make_shared<HeldModel>();
};

TEST_F(SmartSearchWindowTest, ReturnInTheRequestFieldFillsTheFormAndSearches) {
    openLocal();
    SearchWindowControllerTestAccess::smartField(*window)->setText("   ");
    QTest::keyClick(SearchWindowControllerTestAccess::smartField(*window), Qt::Key_Return);
    EXPECT_FALSE(window->isInterpreting()) << "a blank request changes nothing";
    EXPECT_FALSE(window->isSearching()) << "Return in the request field never starts a search";

    // A value that differs from the default shows later that the answer replaces the whole form
    // and does not just fill empty fields.
    SearchWindowControllerTestAccess::nameField(*window)->setText("changed*");
    SearchWindowControllerTestAccess::smartField(*window)->setText("text reports containing quarterly");
    QTest::keyClick(SearchWindowControllerTestAccess::smartField(*window), Qt::Key_Return);
    EXPECT_TRUE(window->isInterpreting());
    EXPECT_EQ(SearchWindowControllerTestAccess::smartHint(*window)->text(), "Interpreting…");
    EXPECT_FALSE(SearchWindowControllerTestAccess::smartButton(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::startButton(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::resetButton(*window)->isEnabled());
    EXPECT_TRUE(SearchWindowControllerTestAccess::stopButton(*window)->isEnabled());
    model->release();
    // The search starts out of the answer, so the test waits for the interpretation first and for
    // the search further down.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !window->isInterpreting(); }, 20));
    // The extension "txt" becomes the pattern *.txt, and the name word goes to the keyword field
    // instead of into the pattern.
    EXPECT_EQ(SearchWindowControllerTestAccess::nameField(*window)->text(), "*.txt");
    EXPECT_EQ(SearchWindowControllerTestAccess::keywordField(*window)->text(), "report");
    EXPECT_EQ(SearchWindowControllerTestAccess::contentField(*window)->text(), "quarterly");
    EXPECT_TRUE(SearchWindowControllerTestAccess::minSizeField(*window)->text().isEmpty())
        << "the request names no size";
    EXPECT_TRUE(SearchWindowControllerTestAccess::maxSizeField(*window)->text().isEmpty());
    EXPECT_FALSE(SearchWindowControllerTestAccess::afterBox(*window)->isChecked());
    EXPECT_FALSE(SearchWindowControllerTestAccess::chipLabel(*window)->isHidden());
    EXPECT_EQ(SearchWindowControllerTestAccess::chipLabel(*window)->toolTip(),
              SearchWindowControllerTestAccess::chipLabel(*window)->text());
    EXPECT_TRUE(
        SearchWindowControllerTestAccess::smartHint(*window)->text().startsWith("Interpreted on this computer in "))
        << SearchWindowControllerTestAccess::smartHint(*window)->text().toStdString();
    ASSERT_TRUE(waitForEnd());
    // Both text files fit *.txt and "report", and only the one from 2019 contains "quarterly".
    EXPECT_EQ(hitNames(), (std::vector<std::string>{"report-2019.txt"}));
}

// However a request starts its search, the results take the focus when they come, so Space previews
// the first hit instead of typing into the request field.
TEST_F(SmartSearchWindowTest, TheResultsOfARequestTakeTheFocus) {
    openLocal();
    // Released in advance, because this test is about the focus at the end and has no need to look
    // at the waiting state.
    model->release();
    QLineEdit* request = SearchWindowControllerTestAccess::smartField(*window);
    const std::vector<std::pair<std::string, std::function<void()>>> starts{
        {"Return in the request field", [&] { QTest::keyClick(request, Qt::Key_Return); }},
        {"the Apply button", [&] { SearchWindowControllerTestAccess::smartButton(*window)->click(); }},
    };
    for (const auto& [how, start] : starts) {
        SCOPED_TRACE(how);
        request->setFocus();
        request->setText("text reports containing quarterly");
        // Makes sure that the focus really starts in the request field. Otherwise the table might
        // still hold it from the round before, and the check at the end would prove nothing.
        ASSERT_EQ(window->window()->focusWidget(), request);
        start();
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return !window->isInterpreting(); }, 20));
        ASSERT_TRUE(waitForEnd());
        ASSERT_EQ(hitNames(), (std::vector<std::string>{"report-2019.txt"}));
        EXPECT_EQ(window->window()->focusWidget(), SearchWindowControllerTestAccess::table(*window));
    }
}

TEST_F(SmartSearchWindowTest, StopEndsTheInterpretationAndItsAnswerIsIgnored) {
    openLocal();
    SearchWindowControllerTestAccess::smartField(*window)->setText("reports");
    QTest::mouseClick(SearchWindowControllerTestAccess::smartButton(*window), Qt::LeftButton);
    ASSERT_TRUE(window->isInterpreting());
    // Reset is called directly here, past its disabled button, so the refusal has to come from the
    // method itself.
    window->resetAll();
    EXPECT_EQ(SearchWindowControllerTestAccess::smartField(*window)->text(), "reports")
        << "no reset while interpreting";
    window->stopAll();
    EXPECT_FALSE(window->isInterpreting());
    EXPECT_EQ(SearchWindowControllerTestAccess::smartHint(*window)->text(), "Interpretation stopped.");
    EXPECT_TRUE(SearchWindowControllerTestAccess::startButton(*window)->isEnabled());
    EXPECT_TRUE(SearchWindowControllerTestAccess::smartSpinner(*window)->isHidden());
    // The answer comes only now, after the stop. Had it been accepted, the name field would change
    // from * to *.txt and a search would start.
    model->release();
    Dispatch::main().runFor(0.3);
    EXPECT_EQ(SearchWindowControllerTestAccess::nameField(*window)->text(), "*");
    EXPECT_EQ(SearchWindowControllerTestAccess::smartHint(*window)->text(), "Interpretation stopped.");
    EXPECT_FALSE(window->isSearching());
}

TEST_F(SmartSearchWindowTest, OnAServerPanelARequestedTextStaysInTheChipOnly) {
    auto zip = tree.path("remote.zip");
    test::makeArchive(zip, "zip", {{"report-1.txt", "quarterly"}, {"other.txt", "x"}});
    // An archive takes the part of the server: it is a provider that is not local, and it needs no
    // network.
    open("/", std::make_shared<ArchiveFileProvider>(zip));
    SearchWindowControllerTestAccess::smartField(*window)->setText("text reports containing quarterly");
    model->release();
    window->interpretSmart();
    // Waits for both states at once, because the end of the interpretation starts the search.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !window->isInterpreting() && !window->isSearching(); }, 20));
    EXPECT_TRUE(SearchWindowControllerTestAccess::contentField(*window)->text().isEmpty())
        << "a server's files are never read for content";
    EXPECT_TRUE(SearchWindowControllerTestAccess::chipLabel(*window)->text().contains("quarterly"))
        << SearchWindowControllerTestAccess::chipLabel(*window)->text().toStdString();
    // The content is not searched, so the hit comes from the name alone: other.txt fits *.txt but
    // lacks the keyword "report".
    EXPECT_EQ(hitNames(), (std::vector<std::string>{"report-1.txt"}));
}

// The request field's example is one the interpreter reads, in English and in German: typed in as the
// placeholder shows it, it fills the kind, the topic, the size and the dates.
TEST_F(SearchWindowControllerTest, ThePlaceholdersExampleFillsTheForm) {
    LanguageModel::setShared(nullptr);  // the program's own interpreter
    struct Case {
        const char* language;
        const char* marker;
        const char* keywords;
    };
    // The marker is what stands before the example in the placeholder. The keywords show that a
    // topic is searched in both languages, with the word of the window's language first.
    for (const Case& c : {Case{"en", "e.g. ", "invoice, rechnung"}, Case{"de", "z. B. ", "rechnung, invoice"}}) {
        SCOPED_TRACE(c.language);
        const auto table = builtInTranslationTable(c.language);
        // The table has to be in place before the window opens, since the placeholder read below
        // is one of the translated texts. A language without a built-in table gets an empty one.
        Localizer::shared().setTable(c.language, table ? *table : std::map<std::string, std::string>{});
        openLocal();
        QLineEdit* field = SearchWindowControllerTestAccess::smartField(*window);
        const QString placeholder = field->placeholderText();
        const qsizetype at = placeholder.indexOf(QString::fromUtf8(c.marker));
        ASSERT_GE(at, 0) << placeholder.toStdString();
        // Only the text after the marker is typed in. The marker's length in bytes serves as a
        // number of characters in the QString, which is right as long as markers are plain ASCII.
        field->setText(placeholder.mid(at + static_cast<qsizetype>(std::string_view(c.marker).size())));
        window->interpretSmart();
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return !window->isInterpreting(); }, 20));
        EXPECT_EQ(SearchWindowControllerTestAccess::nameField(*window)->text(), "*.pdf") << field->text().toStdString();
        EXPECT_EQ(SearchWindowControllerTestAccess::keywordField(*window)->text(), c.keywords);
        EXPECT_FALSE(SearchWindowControllerTestAccess::minSizeField(*window)->text().isEmpty());
        EXPECT_TRUE(SearchWindowControllerTestAccess::afterBox(*window)->isChecked());
        EXPECT_TRUE(SearchWindowControllerTestAccess::beforeBox(*window)->isChecked());
        ASSERT_TRUE(waitForEnd());
        // Each round opens a window of its own in its own language, so this one is closed before
        // the next language is set.
        window->window()->close();
    }
    // The localizer is shared by the whole process. Without this line the tests that follow would
    // see German texts.
    Localizer::shared().setTable("en", {});
}

// A request of which nothing could be read says so in its chip, in the window's language, and searches
// for no leftover word: the form stays empty and no search starts.
TEST_F(SearchWindowControllerTest, ARequestNothingWasReadInSaysSoAndSearchesNothing) {
    LanguageModel::setShared(nullptr);  // the program's own interpreter
    struct Case {
        const char* language;
        const char* request;
        const char* chip;
    };
    for (const Case& c : {Case{"en", "something nice", "Request not understood"},
                          Case{"de", "irgendwas Schönes", "Anfrage nicht verstanden"}}) {
        SCOPED_TRACE(c.language);
        const auto table = builtInTranslationTable(c.language);
        Localizer::shared().setTable(c.language, table ? *table : std::map<std::string, std::string>{});
        openLocal();
        // A leftover from an earlier search. It must be gone afterwards, or the form would show a
        // condition that the request never named.
        SearchWindowControllerTestAccess::keywordField(*window)->setText("earlier");
        SearchWindowControllerTestAccess::smartField(*window)->setText(QString::fromUtf8(c.request));
        window->interpretSmart();
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return !window->isInterpreting(); }, 20));
        EXPECT_EQ(SearchWindowControllerTestAccess::chipLabel(*window)->text().toStdString(), c.chip);
        EXPECT_FALSE(SearchWindowControllerTestAccess::chipLabel(*window)->isHidden());
        // The expected text goes through the same translation table, so the check holds in both
        // languages without spelling out the German sentence.
        EXPECT_EQ(SearchWindowControllerTestAccess::smartHint(*window)->text().toStdString(),
                  localized("Could not interpret the request. Please rephrase it or fill in the fields."));
        EXPECT_TRUE(SearchWindowControllerTestAccess::keywordField(*window)->text().isEmpty());
        EXPECT_EQ(SearchWindowControllerTestAccess::nameField(*window)->text(), "*");
        EXPECT_FALSE(window->isSearching());
        EXPECT_TRUE(window->results().empty());
        EXPECT_TRUE(SearchWindowControllerTestAccess::startButton(*window)->isEnabled());
        window->window()->close();
    }
    Localizer::shared().setTable("en", {});
}

// In a German window a size written with a decimal comma keeps its fraction in the size field and the
// chip, and the search reads the field back as the same size.
TEST_F(SearchWindowControllerTest, AGermanRequestKeepsTheFractionOfItsSize) {
    test::LocaleEnvironment environment("de_DE.UTF-8", nullptr, nullptr, "de_DE.UTF-8");
    // The number format is set apart from the language of the texts: this call affects how sizes
    // are written and read, the table below only the words. Both are put back at the end.
    setFormattingLocale("de_DE");
    LanguageModel::setShared(nullptr);  // the program's own interpreter
    const auto table = builtInTranslationTable("de");
    ASSERT_TRUE(table);
    Localizer::shared().setTable("de", *table);
    // The two sizes lie on either side of 1.45 and 1.5 MB. If 1,45 MB were shortened to 1,4 MB on
    // its way through the field, the bound would be 1,400,000 bytes and middle.bin with 1,420,000
    // would be found as well.
    tree.file("big.bin", std::string(1'600'000, 'b'));
    tree.file("middle.bin", std::string(1'420'000, 'm'));
    openLocal();
    struct Case {
        const char* request;
        bool minimum;
        const char* field;
        const char* chip;
        std::vector<std::string> hits;
    };
    // The second case writes the number with a point and still expects a comma in the field,
    // because the window's format decides. In the last case 0,4 KB turns into 400 B, and image.png
    // with 300 bytes is the only picture below it; the small text files are no pictures.
    for (const Case& c : {
             Case{"Dateien über 1,5 MB", true, "1,5 MB", "\u2265 1,5 MB", {"big.bin"}},
             Case{"larger than 1.5 MB", true, "1,5 MB", "\u2265 1,5 MB", {"big.bin"}},
             Case{"Dateien über 1,45 MB", true, "1,45 MB", "\u2265 1,45 MB", {"big.bin"}},
             Case{"Dateien über 1,5 KB", true, "1,5 KB", "\u2265 1,5 KB", {"big.bin", "middle.bin"}},
             Case{"Dateien über 500 Bytes", true, "500 B", "\u2265 500 B", {"big.bin", "middle.bin"}},
             Case{"Bilder unter 0,4 KB", false, "400 B", "\u2264 400 B", {"image.png"}},
         }) {
        SCOPED_TRACE(c.request);
        SearchWindowControllerTestAccess::smartField(*window)->setText(QString::fromUtf8(c.request));
        window->interpretSmart();
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return !window->isInterpreting(); }, 20));
        // A request with "über" or "larger than" sets the lower bound, one with "unter" the upper,
        // so the case says which field to read.
        QLineEdit* field = c.minimum ? SearchWindowControllerTestAccess::minSizeField(*window)
                                     : SearchWindowControllerTestAccess::maxSizeField(*window);
        EXPECT_EQ(field->text().toStdString(), c.field);
        EXPECT_TRUE(SearchWindowControllerTestAccess::chipLabel(*window)->text().contains(QString::fromUtf8(c.chip)))
            << SearchWindowControllerTestAccess::chipLabel(*window)->text().toStdString();
        ASSERT_TRUE(waitForEnd());
        // The search reads the field back as the size asked for.
        std::vector<std::string> hits = hitNames();
        // The order of the hits follows the walk through the folders and is not the subject here.
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, c.hits);
    }
    window->window()->close();
    setFormattingLocale({});
    Localizer::shared().setTable("en", {});
}

TEST_F(SmartSearchWindowTest, AnUnusableModelDisablesTheCardAndTheNameFieldTakesTheFocus) {
    // Has to be set before the window opens, as the checks below look at the window in the state
    // in which it comes up.
    model->availabilityValue = LanguageModel::Availability::notEnabled;
    openLocal();
    EXPECT_FALSE(SearchWindowControllerTestAccess::smartField(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::smartButton(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::smartHint(*window)->text().isEmpty());
    EXPECT_EQ(window->window()->focusWidget(), SearchWindowControllerTestAccess::nameField(*window));
}

TEST_F(SearchWindowControllerTest, TheFileIndexAnswersWhereItCoversTheFolders) {
    std::string whyNot;
    test::IndexedTree* indexed = test::IndexedTree::shared(&whyNot);
    // The index comes from a real service that may not be installed. The helper then returns null
    // and gives the reason, which becomes the text of the skipped test.
    if (!indexed) SKERRO_SKIP_WITHOUT_FIXTURE("Tracker", whyNot);
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The value is copied because setenv may invalidate the pointer from getenv. The pointer
    // itself is used later only to tell whether the variable was set at all, since an empty value
    // and no value are restored differently.
    const std::string saved = before ? before : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", indexed->busAddress().c_str(), 1);
    // Opens the tree that was indexed and not the fixture's own, which no index knows.
    open(indexed->tree().root(), LocalFileProvider::shared());
    SearchWindowControllerTestAccess::keywordField(*window)->setText("quarterly");
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    // The file's name does not contain "quarterly", so this hit can only come from the text held
    // in the index.
    EXPECT_EQ(hitNames(), (std::vector<std::string>{"invoice-2024.txt"})) << "the keyword is in its text";
    const std::string status = SearchWindowControllerTestAccess::statusLabel(*window)->text().toStdString();
    EXPECT_EQ(status.rfind("Finished – 1 found · 1 checked · ", 0), 0u) << status;
    EXPECT_TRUE(QString::fromStdString(status).endsWith(" · file index")) << status;

    SearchWindowControllerTestAccess::keywordField(*window)->setText("nowhere-at-all");
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    // An index that covers the folders and finds nothing is a valid answer. No direct scan
    // follows, and the status tells the user how to ask for one.
    EXPECT_EQ(SearchWindowControllerTestAccess::statusLabel(*window)->text(),
              "No matches in the file index. Turn off “Use file index” to scan the folders directly.");
    if (before)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// With "Use file index" on, a desktop whose indexer is not running gets a direct scan, and the window
// says why; the indexer, which the bus could start, is never started.
TEST_F(SearchWindowControllerTest, AnIndexThatIsNotRunningIsNotStartedAndTheFoldersAreScanned) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        SKERRO_SKIP_WITHOUT_FIXTURE("D-Bus", "dbus-daemon is not installed");
    TempTree busFolder({{"services/"}});
    const fs::path started = busFolder.path("started");
    // A service file tells the bus which program to run when somebody calls a name that nobody
    // owns. The program here is touch, so merely starting the "indexer" leaves a file behind that
    // the test can look for.
    std::ofstream(busFolder.path("services/index.service")) << "[D-BUS Service]\nName=" << SpotlightIndex::serviceName
                                                            << "\nExec=/usr/bin/touch " << started.string() << "\n";
    std::string address;
    const auto bus = test::startSessionBus(busFolder.root(), {}, address, busFolder.path("services"));
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = before ? before : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    openLocal();
    // The premise of the test: with the option off, the scan below would happen anyway and show
    // nothing about the index.
    ASSERT_TRUE(SearchWindowControllerTestAccess::useIndexBox(*window)->isChecked());
    SearchWindowControllerTestAccess::nameField(*window)->setText("report*");
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    std::vector<std::string> names = hitNames();
    std::sort(names.begin(), names.end());
    // All three are found, also Report-2020.TXT, since names match regardless of case.
    EXPECT_EQ(names, (std::vector<std::string>{"Report-2020.TXT", "report-2019.txt", "report.md"}));
    const QString status = SearchWindowControllerTestAccess::statusLabel(*window)->text();
    EXPECT_TRUE(status.startsWith("Finished – file index not running · 3 found · ")) << status.toStdString();
    EXPECT_FALSE(fs::exists(started)) << "the search started the indexer";
    if (before)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A file index of the test's own. Its coverage check says at once that it does not hold the folders,
// or with `held` waits until the test releases it and then says it does; with `givesUp` a held check
// returns false as soon as it is cancelled, as the desktop's index does. Queries are only counted.
class FakeIndex final : public SpotlightIndex {
public:
    // Shared by the test and the fake index, which is created and dropped by the search itself.
    // The gate outlives it, so the test can release a check and count queries without holding the
    // index. The mutex guards all the other fields.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool released = false;
        int queries = 0;
    };
    FakeIndex(std::shared_ptr<Gate> gate, bool held, bool givesUp)
        : gate_(std::move(gate)), held_(held), givesUp_(givesUp) {}

    // Always running, so the search goes on to the coverage check and the status never carries the
    // notice about an index that is not running.
    bool isRunning(Cancellation*) const override { return true; }

    // There are three ways out of a held check: released gives true, cancelled gives false if
    // givesUp is set, and the bound of 30 seconds gives true. A check without givesUp ignores the
    // cancellation on purpose, to play an index that does not react.
    bool covers(const std::vector<fs::path>&, Cancellation* cancellation) const override {
        std::unique_lock lock(gate_->mutex);
        gate_->asked = true;
        gate_->changed.notify_all();
        if (!held_) return false;
        // The cancellation has no signal to wait on: it is looked at now and then, up to a bound.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!gate_->released && std::chrono::steady_clock::now() < bound) {
            if (givesUp_ && cancellation && cancellation->isCancelled()) return false;
            // Gives up the mutex while waiting, so the test can set released in the meantime. A
            // release wakes it at once, and a cancellation is noticed after about 10 ms.
            gate_->changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    }
    std::vector<fs::path> run(const Query&, Cancellation&, const std::function<void(long)>&, bool*) const override {
        std::lock_guard lock(gate_->mutex);
        // Counted under the lock because it runs on a thread of the search. The test expects the
        // count to stay at zero.
        ++gate_->queries;
        return {};
    }

private:
    std::shared_ptr<Gate> gate_;
    bool held_;
    bool givesUp_;
};

TEST_F(SearchWindowControllerTest, WithoutAnIndexThatAnswersForTheFoldersTheyAreScannedDirectly) {
    const QString fallbackText = "No file index covers these folders – scanning them directly…";
    struct Case {
        const char* what;
        bool held;
        bool givesUp;
        double timeoutSeconds;
    };
    // The first index answers at once, so it can keep the program's normal time limit. The other
    // two only end through the time-out, which is cut to 0.2 seconds to keep the test short.
    for (const Case& c : std::initializer_list<Case>{
             {"an index that does not hold the folders", false, false, SpotlightSearch::timeoutSeconds},
             {"a coverage check that never answers, timed out", true, false, 0.2},
             {"a coverage check that gives up when the time-out cancels it", true, true, 0.2},
         }) {
        SCOPED_TRACE(c.what);
        // A new gate for each round, because released and queries are never set back.
        auto gate = std::make_shared<FakeIndex::Gate>();
        std::weak_ptr<FakeIndex> lastIndex;
        openLocal();
        // The window calls this when it needs an index. Only a weak pointer is kept here, so that
        // the index lives exactly as long as the search uses it. The case is captured by copy,
        // lastIndex by reference.
        window->setIndexSeam({[&lastIndex, gate, c] {
                                  auto index = std::make_shared<FakeIndex>(gate, c.held, c.givesUp);
                                  lastIndex = index;
                                  return index;
                              },
                              c.timeoutSeconds});
        SearchWindowControllerTestAccess::nameField(*window)->setText("report*");
        window->toggleSearch();
        // The main queue has not run since the start, so the label still shows the first stage of
        // the search.
        EXPECT_EQ(SearchWindowControllerTestAccess::folderLabel(*window)->text(), "Searching the file index…");

        // The fallback shows its status, then the direct scan's own counts replace it.
        EXPECT_TRUE(Dispatch::main().runUntil(
            [&] { return SearchWindowControllerTestAccess::statusLabel(*window)->text() == fallbackText; }, 20))
            << SearchWindowControllerTestAccess::statusLabel(*window)->text().toStdString();
        ASSERT_TRUE(waitForEnd());
        std::vector<std::string> names = hitNames();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Report-2020.TXT", "report-2019.txt", "report.md"}));
        const std::string status = SearchWindowControllerTestAccess::statusLabel(*window)->text().toStdString();
        EXPECT_EQ(status.rfind("Finished – 3 found · ", 0), 0u) << status;
        // The index was running and merely did not answer for these folders, so the final status
        // carries neither the "not running" notice nor the mark of an index search.
        EXPECT_EQ(status.find("file index"), std::string::npos) << status;

        // A check that answers after the time-out took over changes nothing: no query, no second run.
        {
            std::lock_guard lock(gate->mutex);
            gate->released = true;
            gate->changed.notify_all();
        }
        // The index is destroyed when the last user of it is done, so its end proves that the late
        // check has returned. Only then does draining the queue make sure that whatever it posted
        // has been handled.
        EXPECT_TRUE(Dispatch::main().runUntil([&] { return lastIndex.expired(); }, 20)) << "the run let go";
        Dispatch::main().drain();
        // Read without the lock, which is fine here because the index that could change the count
        // no longer exists.
        EXPECT_EQ(gate->queries, 0);
        EXPECT_FALSE(window->isSearching());
        EXPECT_EQ(SearchWindowControllerTestAccess::statusLabel(*window)->text().toStdString(), status);
        // Still three: a second scan added on top would have doubled the hits.
        EXPECT_EQ(window->results().size(), 3u);
        window->window()->close();
    }
}

// Opens windows on an archive, which behaves like a server panel. It holds twelve files, two more
// than a preview copies at once, so the limit of ten shows.
class RemoteSearchWindowTest : public SearchWindowControllerTest {
protected:
    void SetUp() override {
        SearchWindowControllerTest::SetUp();
        zip = tree.path("remote.zip");
        std::vector<test::ArchiveItem> items{{"top/", "", test::ArchiveItem::Type::folder}};
        for (int i = 0; i < 12; ++i)
            items.push_back({"top/file-" + std::to_string(i) + ".txt", "text " + std::to_string(i)});
        test::makeArchive(zip, "zip", items);
        archive = std::make_shared<ArchiveFileProvider>(zip);
    }
    fs::path zip;
    std::shared_ptr<ArchiveFileProvider> archive;
};

TEST_F(RemoteSearchWindowTest, AServerOrArchivePanelSearchesThroughItsProvider) {
    open("/top", archive);
    // The field shows the provider's own way of writing the path. The search does not read that
    // text back, as the check of the roots further down shows.
    EXPECT_EQ(SearchWindowControllerTestAccess::rootField(*window)->text().toStdString(), archive->displayPath("/top"));
    EXPECT_TRUE(SearchWindowControllerTestAccess::rootField(*window)->isReadOnly());
    EXPECT_EQ(SearchWindowControllerTestAccess::rootField(*window)->toolTip(),
              "Searching on the server of the active panel.");
    EXPECT_FALSE(SearchWindowControllerTestAccess::browseButton(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::useIndexBox(*window)->isChecked());
    EXPECT_FALSE(SearchWindowControllerTestAccess::useIndexBox(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::contentField(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::contentCaseBox(*window)->isEnabled());
    EXPECT_FALSE(SearchWindowControllerTestAccess::contentRegexBox(*window)->isEnabled());
    EXPECT_EQ(SearchWindowControllerTestAccess::contentField(*window)->placeholderText(),
              "Content search is only available for local files");
    EXPECT_EQ(SearchWindowControllerTestAccess::keywordHint(*window)->text(), "in the name");
    window->resetAll();
    // Reset restores the defaults, and the default for a local folder is on. A panel without an
    // index must keep the option off.
    EXPECT_FALSE(SearchWindowControllerTestAccess::useIndexBox(*window)->isChecked());

    // A content text that reached the disabled field is left out rather than finding nothing.
    SearchWindowControllerTestAccess::contentField(*window)->setText("text");
    SearchWindowControllerTestAccess::nameField(*window)->setText("file-1*");
    EXPECT_TRUE(window->makeCriteria().contentText.empty());
    EXPECT_EQ(window->makeCriteria().roots, (std::vector<fs::path>{"/top"}));
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    // The star also matches nothing, so file-1 itself is found along with 10 and 11, while file-0
    // and file-2 to file-9 are not.
    EXPECT_EQ(hitNames(), (std::vector<std::string>{"file-1.txt", "file-10.txt", "file-11.txt"}));

    const std::uint64_t beeps = Feedback::beepCount();
    window->feedToPanel();
    // The files live inside the archive, and the result list is not offered for them: the window
    // beeps and the host hears nothing.
    EXPECT_EQ(Feedback::beepCount(), beeps + 1);
    EXPECT_TRUE(host->shownTitle.empty());
}

TEST_F(RemoteSearchWindowTest, PreviewsCopyTheFirstTenFilesAndClosingRemovesTheCopies) {
    open("/top", archive);
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(window->results().size(), 12u);
    SearchWindowControllerTestAccess::table(*window)->selectAll();
    window->toggleQuickLook();
    // The copies are made in the background, so the preview appears some time after the call and
    // not within it.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return previewShown; }, 20));
    ASSERT_EQ(previewed.size(), 10u);
    for (const fs::path& copy : previewed) EXPECT_TRUE(fs::is_regular_file(copy)) << copy;
    // The window remembers each copy it made, as it has to delete them when it closes.
    EXPECT_EQ(window->stagedPreviews(), previewed);
    EXPECT_TRUE(SearchWindowControllerTestAccess::statusLabel(*window)->text().isEmpty());

    // A selection change while the preview shows stages again; the first copies stay until closing.
    SearchWindowControllerTestAccess::table(*window)->selectRow(11);
    // Waits for the list to shrink from ten files to the single one selected now, which shows that
    // the new selection has replaced the old preview.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return previewed.size() == 1; }, 20));
    EXPECT_EQ(previewed[0].filename().string(), window->results()[11].item.name);
    const std::vector<fs::path> staged = window->stagedPreviews();
    // Ten copies from the first preview and one from the second. The list is taken before closing
    // so that the files can still be looked up afterwards.
    EXPECT_EQ(staged.size(), 11u);

    window->window()->close();
    for (const fs::path& copy : staged) EXPECT_FALSE(fs::exists(copy)) << copy;
    EXPECT_FALSE(previewShown);
}

TEST_F(RemoteSearchWindowTest, ANewerStagingCancelsTheFirstAndItsCopiesAreDeleted) {
    open("/top", archive);
    window->toggleSearch();
    ASSERT_TRUE(waitForEnd());
    // Other staging folders may exist in the process, so the check at the end compares with this
    // number.
    const std::size_t foldersBefore = liveStagingFolders().size();
    SearchWindowControllerTestAccess::table(*window)->selectRow(0);
    window->toggleQuickLook();
    // The main queue does not run between this call and the next selection, so the first staging
    // cannot deliver its files before the second overtakes it.
    EXPECT_TRUE(window->isStagingPreview());
    previewShown = true;  // as if the preview were up: the next selection stages again at once
    SearchWindowControllerTestAccess::table(*window)->selectRow(1);
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !window->isStagingPreview() && !previewed.empty(); }, 20));
    // Leaves time for the cancelled staging to end and remove its folder. If it delivered its
    // files after all, they would replace the preview and show in the checks below.
    Dispatch::main().runFor(0.3);
    ASSERT_EQ(previewed.size(), 1u);
    EXPECT_EQ(previewed[0].filename().string(), window->results()[1].item.name);
    EXPECT_EQ(window->stagedPreviews(), previewed);
    EXPECT_EQ(liveStagingFolders().size(), foldersBefore + 1) << "the first staging's copies are gone";
}

TEST_F(SearchWindowControllerTest, ClosingTheWindowStopsTheSearch) {
    // Enough files that the search is still running when the window closes. Otherwise the test
    // would only close an idle window.
    for (int i = 0; i < 3000; ++i) tree.file("many/" + std::to_string(i), "x");
    openLocal();
    window->toggleSearch();
    ASSERT_TRUE(window->isSearching());
    window->window()->close();
    EXPECT_TRUE(ToolWindowController::openWindows().empty());
    // Closing takes the window off the open list, and the fixture drops its reference next. If the
    // pointer had not expired after the pause, the stopped search would still be keeping the
    // controller alive.
    std::weak_ptr<SearchWindowController> weak = window;
    window.reset();
    Dispatch::main().runFor(0.5);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace skerro
