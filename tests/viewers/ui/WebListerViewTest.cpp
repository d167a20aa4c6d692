/*
 * Checks a web preview widget against real files, loopback sockets and child processes. The base
 * fixture skips when the engine cannot load a blank page, puts the shared web settings into a
 * known state and owns the view under test; a derived fixture adds PHP, and a further one puts a
 * shell script in place of PHP that reports the port of a test socket. Tests write pages into a
 * temporary tree, open the view and then pump the event loop until a load, a port or the end of a
 * process shows up. Time limits and fake programs must be in place before the start button is
 * clicked.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <QTabBar>
#include "platform/StandardPaths.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewTestAccess.h"
#include "settings/AppSettings.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "viewers/PHPServerProcess.h"
#include "viewers/ui/ViewerUiTesting.h"
#include "viewers/ui/ViewerWindowController.h"
#include "viewers/ui/ViewerWindowControllerTestAccess.h"
#include "viewers/ui/WebListerView.h"
#include "viewers/ui/WebListerViewTestAccess.h"

// Qt WebEngine 6.4's own Chromium frees some objects through a base of another size when a page
// goes; the sanitizer would abort on that library fault, so this one check is off in this binary.
// Its process-wide objects also stay allocated at exit.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n"; }

namespace skerro {
namespace {

using test::TempTree;
namespace fs = std::filesystem;

// Asks Qt's accessibility interface instead of the text property, so a test sees what assistive
// software is given. The widget must have such an interface, because the returned pointer is used
// directly.
std::string accessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).toStdString();
}

// An HTTP server on 127.0.0.1 that answers every request with "ok" and counts the connections it
// accepted; a WebSocket handshake counts like any other.
class CountingServer {
public:
    // Binds, listens and learns its port before the thread starts, so a client that connects right
    // after construction waits in the backlog instead of being refused.
    CountingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero-initialised, so the port stays 0 and the kernel picks a free one at bind;
        // getsockname then reads it back. A fixed port could already be taken by another process.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before the listener is closed, so it never polls a descriptor that is
    // closed or already reused. The poll time-out bounds the wait for the join.
    ~CountingServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            pollfd entry{listener_, POLLIN, 0};
            // The 50 ms limit lets the loop look at stop_ even when nobody connects. A time-out
            // (0) and an error (-1) both just go round again.
            if (::poll(&entry, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Counted before anything is read, so a connection counts whatever it sends.
            ++connections_;
            char buffer[4096];
            (void)!::read(client, buffer, sizeof buffer);
            // There is no Content-Length: in HTTP/1.0 the close after the write ends the body. The
            // allow-origin header lets a page of another origin read the reply, and the size
            // passed to write leaves out the terminating null.
            const char reply[] =
                "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n\r\nok";
            (void)!::write(client, reply, sizeof reply - 1);
            ::close(client);
        }
    }
    int listener_ = -1;
    int port_ = 0;
    // Empty until the constructor body assigns it. By then the atomics declared below are
    // initialised, which matters because the thread reads stop_ at once.
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> connections_ = 0;
};

// A server on 127.0.0.1 that accepts connections, reads nothing and never answers; it holds every
// connection open until it goes.
class SilentServer {
public:
    // Takes a kernel-chosen port and listens before its thread starts, like CountingServer. The
    // difference is in the loop, which keeps each client instead of answering it.
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd entry{listener_, POLLIN, 0};
                if (::poll(&entry, 1, 50) <= 0) continue;
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                // Keeping the descriptor leaves the peer waiting. Closing it would end the request
                // with an error, and no load would hang.
                clients_.push_back(client);
                ++connections_;
            }
        });
    }
    // The clients are closed only after the join: until then the thread may still append to the
    // vector, and it needs no lock because the two never touch it at the same time.
    ~SilentServer() {
        stop_ = true;
        thread_.join();
        for (int client : clients_) ::close(client);
        ::close(listener_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<int> clients_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> connections_ = 0;
};

// A 2 x 1 PNG.
const std::string png = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x01\x08\x02\0\0\0\x7b\x40\xe8\xdd\0\0\0\x0fIDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x9f\x01\0\x07\xfe\x01\xfe\xe0\x96\x8d\xa8\0\0\0\0IEND\xae\x42\x60\x82",
    69);

// Makes the engine's asynchronous script call blocking by pumping events until the callback has
// stored the value. If the wait runs out first, the result is an invalid QVariant, which reads as
// an empty string, 0 or an empty list. The tests that call this turn the JavaScript setting on
// beforehand.
QVariant evaluate(WebView& web, const QString& script) {
    QVariant result;
    bool done = false;
    WebViewTestAccess::engineView(web)->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    test::pumpUntil([&] { return done; }, 30);
    return result;
}

class WebListerViewTest : public ::testing::Test {
protected:
    // Runs before the first SetUp, whose probe creates the first engine object. The variable has
    // to be in the environment by then, since Chromium reads it when it starts.
    static void SetUpTestSuite() {
        // Chromium's sandbox cannot start as root, where the tests run.
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
    // The settings object is shared by the whole process, so each test starts by writing the
    // values it relies on. Auto reload matters here in particular: one test switches it off and
    // TearDown does not switch it back.
    void SetUp() override {
        if (!engineStarts()) SKERRO_SKIP_WITHOUT_FIXTURE("Qt WebEngine", "Qt WebEngine cannot render on this platform");
        settings().setWebJavaScript(false);
        settings().setWebExternalResources(false);
        settings().setWebAutoReload(true);
        settings().setWebPHPAllowed(false);
    }
    // The view goes first, so that putting the settings back cannot rebuild a page that is about
    // to be destroyed.
    void TearDown() override {
        view_.reset();
        settings().setWebJavaScript(false);
        settings().setWebExternalResources(false);
        settings().setWebPHPAllowed(false);
        test::resetUi();
    }
    static AppSettings& settings() { return AppSettings::shared(); }

    // Whether a blank page loads at all: the one reason to skip these tests.
    static bool engineStarts() {
        // A function-local static runs the probe once per process, and later calls reuse its
        // answer, in the derived fixtures too.
        static const bool starts = [] {
            QWebEngineView probe;
            bool finished = false;
            // Stores the success flag and not merely the end of the load: a failed load leaves
            // finished false, so the wait runs out and the tests are skipped.
            QObject::connect(&probe, &QWebEngineView::loadFinished, [&](bool ok) { finished = ok; });
            probe.load(QUrl("about:blank"));
            return test::pumpUntil([&] { return finished; }, 30);
        }();
        return starts;
    }

    // Activating the view is what gives it a page; an inactive one holds none. The returned
    // reference is valid until view_ is reset or open is called again.
    WebListerView& open(const fs::path& file) {
        view_ = std::make_unique<WebListerView>(file);
        view_->resize(900, 600);
        view_->show();
        view_->setActive(true);
        return *view_;
    }
    bool waitForLoad(WebListerView& view) {
        return test::pumpUntil(
            [&] {
                // The address must be non-empty because a new web view that has not begun its load
                // is not loading either, and would pass at once. The wait proves that loading
                // ended, not that it succeeded: isLoading() is also false after a time-out. Tests
                // that need the content check it separately.
                return WebListerViewTestAccess::web(view) && !WebListerViewTestAccess::web(view)->url().isEmpty() &&
                       !WebListerViewTestAccess::web(view)->isLoading();
            },
            20);
    }
    // Lets the page's late requests (scripts, timers) reach the network if they could.
    static void settle() { QTest::qWait(400); }

    // Declared before view_ and so destroyed after it; the files outlast a view that may still be
    // watching or serving them.
    TempTree tree;
    std::unique_ptr<WebListerView> view_;
};

// The page tries six routes to the server: script, stylesheet, image, frame, fetch and WebSocket.
// The last two exist only when scripts run, so the page is loaded with JavaScript off and then on,
// and the count must stay 0 both times.
TEST_F(WebListerViewTest, NoExternalRequestLeavesWhileExternalResourcesAreOff) {
    CountingServer server;
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string page = "<html><head><script src='" + origin +
                             "/a.js'></script>"
                             "<link rel='stylesheet' href='" +
                             origin +
                             "/a.css'></head><body>"
                             "<img src='" +
                             origin + "/a.png'><iframe src='" + origin +
                             "/frame'></iframe>"
                             "<script>fetch('" +
                             origin +
                             "/fetch').catch(()=>{});"
                             "try { new WebSocket('ws://127.0.0.1:" +
                             std::to_string(server.port()) +
                             "/ws'); } catch (e) {}"
                             "</script></body></html>";
    tree.file("site/index.html", page);
    for (const bool javaScript : {false, true}) {
        SCOPED_TRACE(javaScript ? "JavaScript on" : "JavaScript off");
        settings().setWebJavaScript(javaScript);
        WebListerView& view = open(tree.path("site/index.html"));
        ASSERT_TRUE(waitForLoad(view));
        // No event reports that a request was not made, so a fixed wait has to give late ones
        // their chance before the count is read.
        settle();
        EXPECT_EQ(server.connections(), 0);
        EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(),
                  "Qt WebEngine · Temporary browser session");
        // Dropped before the next round changes the setting, so that the change meets no live view
        // and the next load comes from a new one.
        view_.reset();
    }
    // The same page with external resources allowed does reach the server: the count above could
    // have seen the requests.
    settings().setWebExternalResources(true);
    // JavaScript is still on from the last round, so external resources are the only difference
    // from the load that made no connection.
    WebListerView& view = open(tree.path("site/index.html"));
    ASSERT_TRUE(waitForLoad(view));
    EXPECT_TRUE(test::pumpUntil([&] { return server.connections() > 0; }, 10));
}

// Uses the natural width of an image as the sign that it was loaded: the PNG is 2 pixels wide, and
// an image that could not be loaded reports 0.
TEST_F(WebListerViewTest, APageReadsOnlyFilesInsideItsProjectFolder) {
    // The same picture lies outside and inside the project folder, so a width of 0 comes from the
    // place and not from the bytes.
    tree.file("secret.png", png);
    tree.file("site/inside.png", png);
    // The link itself lies inside the project folder while its target does not, so a check of the
    // requested path alone would let it through.
    tree.symlink("site/link.png", "../secret.png");
    const std::string outside = "file://" + tree.path("secret.png").string();
    tree.file("site/index.html",
              "<html><body><img src='inside.png'><img src='../secret.png'><img src='link.png'>"
              "<img src='" +
                  outside + "'><img src='file:///etc/hostname'></body></html>");
    settings().setWebJavaScript(true);
    WebListerView& view = open(tree.path("site/index.html"));
    ASSERT_TRUE(waitForLoad(view));
    // "complete" is reached only when the images have loaded or failed, so the widths read next
    // are final.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return evaluate(*WebListerViewTestAccess::web(view), "document.readyState").toString() == "complete"; },
        10));
    const QVariantList widths =
        evaluate(*WebListerViewTestAccess::web(view), "Array.from(document.images).map(i => i.naturalWidth)").toList();
    ASSERT_EQ(widths.size(), 5);
    const char* names[] = {"inside.png", "../secret.png", "link.png -> ../secret.png", "file: outside",
                           "/etc/hostname"};
    // Only index 0, the picture inside the folder, may have width 2; the other four must give 0.
    // The name tells which one broke the rule.
    for (int index = 0; index < 5; ++index) EXPECT_EQ(widths[index].toInt(), index == 0 ? 2 : 0) << names[index];
    EXPECT_EQ(WebListerViewTestAccess::address(view)->text().toStdString(),
              WebView::pageURL(tree.path("site/index.html")).toString().toStdString())
        << "the address shows the page as it is served, through our own scheme";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 means the prefix is there, and npos that it is not.
    EXPECT_EQ(WebListerViewTestAccess::address(view)->text().toStdString().rfind("duvane-page:/", 0), 0u);

    // This asks for the outside picture as the page itself, not as a part of one. The status is
    // read without pumping events, so the refusal must be reported before load returns.
    view.load(QUrl::fromLocalFile(QString::fromStdString(tree.path("secret.png").string())));
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(),
              "Navigation blocked by web preview settings.");
}

TEST_F(WebListerViewTest, SavingTheFileReloadsThePageButNotAfterNavigatingAway) {
    tree.file("site/index.html", "<html><body>one</body></html>");
    tree.file("site/other.html", "<html><body>other</body></html>");
    settings().setWebJavaScript(true);
    WebListerView& view = open(tree.path("site/index.html"));
    ASSERT_TRUE(waitForLoad(view));
    // The new text differs in length as well, so the file's size changes even if both writes get
    // the same timestamp.
    tree.file("site/index.html", "<html><body>two, longer</body></html>");
    // Polls the text and not the load state, because the old page has already finished loading and
    // would satisfy waitForLoad at once.
    EXPECT_TRUE(test::pumpUntil(
        [&] {
            return evaluate(*WebListerViewTestAccess::web(view), "document.body.innerText").toString() == "two, longer";
        },
        30));

    view.load(WebView::pageURL(tree.path("site/other.html")));
    ASSERT_TRUE(test::pumpUntil(
        [&] { return evaluate(*WebListerViewTestAccess::web(view), "document.body.innerText").toString() == "other"; },
        30));
    tree.file("site/index.html", "<html><body>three, longer still</body></html>");
    // Again the test is for something that must not happen, so it waits a fixed time in which a
    // reload triggered by the save could replace "other".
    QTest::qWait(1500);
    EXPECT_EQ(evaluate(*WebListerViewTestAccess::web(view), "document.body.innerText").toString().toStdString(),
              "other");
}

TEST_F(WebListerViewTest, LeavingWebModeDropsThePage) {
    tree.file("site/index.html", "<p>x</p>");
    WebListerView& view = open(tree.path("site/index.html"));
    ASSERT_TRUE(waitForLoad(view));
    // Taken before the mode changes, because the number itself means nothing; only its growth
    // shows that the page was dropped.
    const std::int64_t generation = view.generation();
    view.setActive(false);
    EXPECT_EQ(WebListerViewTestAccess::web(view), nullptr);
    EXPECT_GT(view.generation(), generation);
    view.setActive(true);
    EXPECT_TRUE(waitForLoad(view));
}

// The upper-case extension checks that pages are recognised whatever the case of their suffix. The
// PHP source also gets the Web tab but starts in text mode, so opening it runs nothing.
TEST_F(WebListerViewTest, TheViewerOpensPagesInWebModeAndSourcesInTextWithWebAsTheFourthTab) {
    tree.file("site/page.HTML", "<p>x</p>");
    tree.file("site/index.php", "<?php echo 1;");
    auto page = std::make_shared<ViewerWindowController>(tree.path("site/page.HTML"));
    page->present();
    ASSERT_EQ(page->modeCount(), 4);
    EXPECT_EQ(ViewerWindowControllerTestAccess::modeControl(*page)->tabText(3).toStdString(), "Web");
    EXPECT_EQ(page->currentMode(), ViewerMode::fourth);
    ASSERT_NE(ViewerWindowControllerTestAccess::webView(*page), nullptr);
    EXPECT_TRUE(ViewerWindowControllerTestAccess::webView(*page)->active());
    page->selectMode(0);
    EXPECT_FALSE(ViewerWindowControllerTestAccess::webView(*page)->active()) << "leaving Web mode drops the page";
    EXPECT_EQ(WebListerViewTestAccess::web(*ViewerWindowControllerTestAccess::webView(*page)), nullptr);

    auto source = std::make_shared<ViewerWindowController>(tree.path("site/index.php"));
    source->present();
    EXPECT_EQ(source->currentMode(), ViewerMode::text);
    ASSERT_NE(ViewerWindowControllerTestAccess::webView(*source), nullptr);
    EXPECT_FALSE(ViewerWindowControllerTestAccess::webView(*source)->active());
    // isHidden() tells whether the button itself was hidden. isVisible() would be false here
    // anyway, because the Web tab around it is not the current one.
    EXPECT_FALSE(WebListerViewTestAccess::startButton(*ViewerWindowControllerTestAccess::webView(*source))->isHidden());
}

// Compares exact generations, g, g + 1 and g + 2, so a change that rebuilds twice fails just like
// one that does not rebuild at all.
TEST_F(WebListerViewTest, OnlyAChangeOfJavaScriptOrExternalResourcesRebuildsTheView) {
    tree.file("site/index.html", "<p>x</p>");
    WebListerView& view = open(tree.path("site/index.html"));
    ASSERT_TRUE(waitForLoad(view));
    const std::int64_t generation = view.generation();
    settings().setWebAutoReload(false);
    // Events are pumped before the comparison so that a queued rebuild would have run. Without
    // this the unchanged number would prove nothing.
    test::pumpEvents();
    EXPECT_EQ(view.generation(), generation) << "the reload setting alone";
    settings().setWebJavaScript(true);
    test::pumpEvents();
    EXPECT_EQ(view.generation(), generation + 1) << "JavaScript rebuilds once";
    settings().setWebExternalResources(true);
    test::pumpEvents();
    EXPECT_EQ(view.generation(), generation + 2);
    EXPECT_TRUE(waitForLoad(view));
}

class WebListerPHPTest : public WebListerViewTest {
protected:
    void SetUp() override {
        WebListerViewTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to look for
        // itself before it goes on.
        if (IsSkipped()) return;
        // The search is given its own PATH, so whether these tests run depends on what /usr/bin
        // holds and not on the environment of the caller.
        if (!findPHPExecutable("", {{"PATH", "/usr/bin"}}))
            SKERRO_SKIP_WITHOUT_FIXTURE("php", "php-cli is not installed");
        settings().setWebPHPPath("");
        settings().setWebPHPAllowed(true);
    }
    // Some tests point this setting at a script in their temporary tree; the path must not reach
    // the next test, when that file is gone.
    void TearDown() override {
        settings().setWebPHPPath("");
        WebListerViewTest::TearDown();
    }
    // Signal 0 delivers nothing and only checks that the process exists. A child that has ended
    // but was not waited for still exists, so true also means that it was reaped; events are
    // pumped meanwhile so that this can happen.
    static bool gone(pid_t pid) {
        return test::pumpUntil([&] { return ::kill(pid, 0) != 0; }, 30);
    }
};

TEST_F(WebListerPHPTest, AConfirmedServerServesThePageAndStopsWithTheButtonOrTheMode) {
    // The page adds 20 and 22, so "sum 42" can appear only if PHP ran the code; the source shown
    // as text would contain the expression.
    tree.file("site/index.php", "<?php echo '<p>sum ' . (20 + 22) . '</p>';");
    WebListerView& view = open(tree.path("site/index.php"));
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(),
              "PHP is not running. Start the preview only for trusted projects.");
    {
        // The prepared answer is in place before the click, and the dialog is over when click()
        // returns, so its text can be checked at once. Declining must leave no process behind.
        test::AlertAnswers answers("Cancel");
        WebListerViewTestAccess::startButton(view)->click();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].rfind("Run local PHP code?|PHP runs with your user permissions", 0), 0u);
        EXPECT_EQ(WebListerViewTestAccess::process(view), nullptr);
    }
    {
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
    }
    ASSERT_NE(WebListerViewTestAccess::process(view), nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return view.serverPort().has_value(); }, 10));
    // Noted while the process object exists: after a stop, process() is null and the number could
    // no longer be asked for.
    const pid_t pid = WebListerViewTestAccess::process(view)->pid();
    ASSERT_TRUE(waitForLoad(view));
    EXPECT_EQ(WebListerViewTestAccess::startButton(view)->text().toStdString(), "Stop PHP preview");
    EXPECT_EQ(accessibleName(WebListerViewTestAccess::startButton(view)), "Stop PHP preview")
        << "a screen reader hears what the button does now";
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(),
              "Qt WebEngine · Temporary browser session · PHP · localhost");
    EXPECT_FALSE(WebListerViewTestAccess::openButton(view)->isEnabled())
        << "a browser would be refused the served page";
    // evaluate needs JavaScript, and the change rebuilds the page. It loads again without another
    // click on the start button, so the running server is kept.
    settings().setWebJavaScript(true);
    test::pumpEvents();
    ASSERT_TRUE(waitForLoad(view));
    EXPECT_TRUE(test::pumpUntil(
        [&] {
            // The body can be missing while a document is being set up. The fallback gives an
            // empty string, so the wait goes on instead of meeting a script error.
            return evaluate(*WebListerViewTestAccess::web(view), "document.body ? document.body.innerText : ''")
                       .toString() == "sum 42";
        },
        10));

    // The same button now stops the server, and no dialog answer is prepared because stopping asks
    // nothing. The view lets go of the process at once, while the process itself may end a little
    // later, hence the wait in gone.
    WebListerViewTestAccess::startButton(view)->click();
    EXPECT_EQ(WebListerViewTestAccess::process(view), nullptr);
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(accessibleName(WebListerViewTestAccess::startButton(view)), "Start PHP preview");
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(),
              "PHP is not running. Start the preview only for trusted projects.");
    // Any of the three states will do: no web view, no address or a blank page. What counts is
    // that the served page is no longer shown.
    EXPECT_TRUE(WebListerViewTestAccess::web(view) == nullptr || WebListerViewTestAccess::web(view)->url().isEmpty() ||
                WebListerViewTestAccess::web(view)->url() == QUrl("about:blank"));

    {
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
    }
    ASSERT_NE(WebListerViewTestAccess::process(view), nullptr);
    const pid_t second = WebListerViewTestAccess::process(view)->pid();
    view.setActive(false);
    EXPECT_EQ(WebListerViewTestAccess::process(view), nullptr);
    EXPECT_TRUE(gone(second)) << "leaving Web mode ends the server";

    view.setActive(true);
    {
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
    }
    ASSERT_NE(WebListerViewTestAccess::process(view), nullptr);
    const pid_t third = WebListerViewTestAccess::process(view)->pid();
    // Destroys the view, so the reference from open is dead from here on; only the copied process
    // number is used afterwards.
    view_.reset();
    EXPECT_TRUE(gone(third)) << "closing the view ends the server";
}

// Status code of one HTTP/1.0 GET with the right Host, as any local account could send it.
int plainGet(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection gives 0, which no HTTP status equals, so the caller's comparison with
    // 403 fails instead of passing by accident.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    std::string response;
    char buffer[4096];
    // Reads until the server closes, which the request asks for with HTTP/1.0 and "Connection:
    // close". A single read might return only part of the reply.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        response.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    // In "HTTP/1.1 403 Forbidden" the version and the space take nine characters, so the three
    // digits at offset 9 give 403. A reply too short to hold a code gives 0.
    return response.size() > 12 ? std::stoi(response.substr(9, 3)) : 0;
}

TEST_F(WebListerPHPTest, ThePreviewLoadsPagesImagesAndScriptsThatAPlainRequestIsRefused) {
    tree.file("site/pic.png", png);
    tree.file("site/app.js", "document.getElementById('out').textContent = 'script ran';");
    // The paragraph comes before the script element, so it already exists when app.js looks it up.
    // Its text changes from "no script" only if the script was fetched and run.
    tree.file("site/index.php",
              "<?php echo '<p id=\"out\">no script</p><img src=\"pic.png\"><script src=\"app.js\"></script>"
              "<p id=\"php\">' . (20 + 22) . '</p>';");
    settings().setWebJavaScript(true);
    WebListerView& view = open(tree.path("site/index.php"));
    {
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_NE(answers.seen()[0].find("other local users are kept out by a secret"), std::string::npos)
            << answers.seen()[0];
    }
    ASSERT_TRUE(test::pumpUntil([&] { return view.serverPort().has_value(); }, 10));
    const int port = *view.serverPort();
    ASSERT_TRUE(waitForLoad(view));
    // Waits for the image and the script as well as the page; the three checks that follow would
    // otherwise race with their loading.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return evaluate(*WebListerViewTestAccess::web(view), "document.readyState").toString() == "complete"; },
        10));
    EXPECT_EQ(evaluate(*WebListerViewTestAccess::web(view), "document.getElementById('php').textContent")
                  .toString()
                  .toStdString(),
              "42");
    EXPECT_EQ(evaluate(*WebListerViewTestAccess::web(view), "document.images[0].naturalWidth").toInt(), 2)
        << "the image loads";
    EXPECT_EQ(evaluate(*WebListerViewTestAccess::web(view), "document.getElementById('out').textContent")
                  .toString()
                  .toStdString(),
              "script ran");
    EXPECT_EQ(WebListerViewTestAccess::address(view)->text().toStdString(),
              "http://127.0.0.1:" + std::to_string(port) + "/index.php");

    // These are files the preview has just loaded, asked for on the same port. The exact 403
    // therefore means refused, not missing and not unreachable.
    for (const char* path : {"/index.php", "/pic.png", "/app.js"})
        EXPECT_EQ(plainGet(port, path), 403) << path << " without the preview's secret";
}

TEST_F(WebListerPHPTest, TheHomeFolderIsNoDefaultProjectFolderButCanBeChosen) {
    const fs::path home = StandardPaths::home();
    const fs::path file = home / "index.php";
    test::writeFile(file, "<?php echo 'home';");
    // The file lies in the home folder and not in the temporary tree, so nothing else removes it.
    // The destructor does so even when a failed ASSERT returns early.
    struct Remove {
        fs::path file;
        ~Remove() { fs::remove(file); }
    } remove{file};
    WebListerView& view = open(file);
    EXPECT_TRUE(view.root().empty());
    const std::string refused =
        "This folder is your home folder or holds your keys. Choose a project folder for the PHP preview.";
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(), refused);
    {
        // The answer is prepared although no dialog is expected: if one did appear, it would be
        // recorded and fail the check below instead of waiting for a user.
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
        EXPECT_TRUE(answers.seen().empty()) << "no server is offered for the home folder";
    }
    EXPECT_EQ(WebListerViewTestAccess::process(view), nullptr);
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(), refused);

    // An explicit choice lifts the refusal that applied to the default: the root becomes the home
    // folder and the same click now shows the confirmation.
    view.chooseRoot(home);
    EXPECT_EQ(view.root(), home);
    {
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
        EXPECT_EQ(answers.seen().size(), 1u);
    }
    ASSERT_NE(WebListerViewTestAccess::process(view), nullptr) << "the user may still choose it";
    EXPECT_TRUE(test::pumpUntil([&] { return view.serverPort().has_value(); }, 10));
}

TEST_F(WebListerPHPTest, TurningPHPOffStopsTheServerAndEmptiesTheViewport) {
    tree.file("site/index.php", "<?php echo 'x';");
    WebListerView& view = open(tree.path("site/index.php"));
    {
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
    }
    ASSERT_NE(WebListerViewTestAccess::process(view), nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return view.serverPort().has_value(); }, 10));
    const pid_t pid = WebListerViewTestAccess::process(view)->pid();
    settings().setWebPHPAllowed(false);
    // The view reacts to the setting with no click at all, so events must be pumped before its
    // effects are checked.
    test::pumpEvents();
    EXPECT_EQ(WebListerViewTestAccess::process(view), nullptr);
    EXPECT_EQ(WebListerViewTestAccess::web(view), nullptr);
    EXPECT_TRUE(gone(pid));
    EXPECT_FALSE(WebListerViewTestAccess::startButton(view)->isEnabled());
}

// A PHP preview whose server reports `port` as its own (where a test server of ours listens) and
// then runs until it is stopped.
class WebListerLoadTimeoutTest : public WebListerPHPTest {
protected:
    WebListerView& openServedBy(int port, std::optional<std::chrono::milliseconds> timeout) {
        const fs::path fake = tree.file("bin/php",
                                        "#!/bin/sh\necho \"[Thu Dec 17 00:00:00 2026] PHP 8.2.7 Development Server "
                                        "(http://127.0.0.1:" +
                                            std::to_string(port) + ") started\" >&2\nwhile :; do sleep 1; done\n",
                                        0755);
        tree.file("site/index.php", "<?php echo 'x';");
        settings().setWebPHPPath(fake.string());
        WebListerView& view = open(tree.path("site/index.php"));
        // Set before the click, so the limit is already in force when the reported port starts the
        // first load.
        if (timeout) view.setLoadTimeoutForTesting(*timeout);
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
        return view;
    }
    static constexpr const char* timedOut = "The request timed out.";
};

TEST_F(WebListerLoadTimeoutTest, APageThatNeverAnswersIsStoppedAndTheStatusSaysItTimedOut) {
    SilentServer server;
    WebListerView& view = openServedBy(server.port(), std::chrono::milliseconds(1500));
    // An empty optional equals no number, so this waits both for a port to be reported and for it
    // to be the expected one.
    ASSERT_TRUE(test::pumpUntil([&] { return view.serverPort() == server.port(); }, 10));
    ASSERT_TRUE(
        test::pumpUntil([&] { return WebListerViewTestAccess::status(view)->text().toStdString() == timedOut; }, 15))
        << WebListerViewTestAccess::status(view)->text().toStdString();
    // Shows that the time-out came from a server that did not answer and not from a request that
    // was never sent.
    EXPECT_GE(server.connections(), 1) << "the request reached the server";
    ASSERT_NE(WebListerViewTestAccess::web(view), nullptr);
    EXPECT_FALSE(WebListerViewTestAccess::web(view)->isLoading()) << "the load is stopped";

    // A reload that replaces a load still hanging is timed on its own: the end of the replaced load
    // must not disarm it.
    int failures = 0;
    QObject::connect(WebListerViewTestAccess::web(view), &WebView::loadFailed, [&](const QString& description) {
        if (description.toStdString() == timedOut) ++failures;
    });
    // Remembers the count so that the wait below can tell the reload's connection from the earlier
    // one. Only when the server holds it is the load truly hanging, and the second click then
    // replaces a load that is under way.
    const int before = server.connections();
    WebListerViewTestAccess::reloadButton(view)->click();
    ASSERT_TRUE(test::pumpUntil(
        [&] { return WebListerViewTestAccess::web(view)->isLoading() && server.connections() > before; }, 10));
    WebListerViewTestAccess::reloadButton(view)->click();
    ASSERT_TRUE(test::pumpUntil([&] { return failures >= 1; }, 15)) << "the second load was never timed out";
    EXPECT_FALSE(WebListerViewTestAccess::web(view)->isLoading());
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(), timedOut);
}

TEST_F(WebListerLoadTimeoutTest, APageThatFinishesInTimeIsNotReported) {
    CountingServer server;
    // No limit is passed, so the view keeps its usual one.
    WebListerView& view = openServedBy(server.port(), std::nullopt);
    ASSERT_TRUE(test::pumpUntil([&] { return view.serverPort() == server.port(); }, 10));
    ASSERT_TRUE(waitForLoad(view)) << WebListerViewTestAccess::status(view)->text().toStdString();
    ASSERT_GE(server.connections(), 1);
    // A timer left running would later report a failure for a page that is already shown.
    EXPECT_FALSE(WebListerViewTestAccess::web(view)->isTimingLoad()) << "a finished load leaves no time-out behind";
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(),
              "Qt WebEngine · Temporary browser session · PHP · localhost");
}

TEST_F(WebListerPHPTest, AServerThatNeverReportsItsPortIsStopped) {
    // This fake server stays alive but prints nothing, so the port never becomes known and only
    // the readiness limit can end the wait.
    const fs::path fake = tree.file("bin/php", "#!/bin/sh\nwhile :; do sleep 1; done\n", 0755);
    tree.file("site/index.php", "<?php");
    settings().setWebPHPPath(fake.string());
    WebListerView& view = open(tree.path("site/index.php"));
    view.setReadinessDelayForTesting(300);
    {
        test::AlertAnswers answers("Start PHP preview");
        WebListerViewTestAccess::startButton(view)->click();
    }
    ASSERT_NE(WebListerViewTestAccess::process(view), nullptr);
    const pid_t pid = WebListerViewTestAccess::process(view)->pid();
    // Nothing is clicked here: the process existed right after the start and must now go by itself
    // when the delay is over.
    EXPECT_TRUE(test::pumpUntil([&] { return WebListerViewTestAccess::process(view) == nullptr; }, 30));
    EXPECT_EQ(WebListerViewTestAccess::status(view)->text().toStdString(), "PHP server did not become ready.");
    EXPECT_TRUE(gone(pid));
}

}  // namespace
}  // namespace skerro
