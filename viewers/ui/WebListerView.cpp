/*
 * Shows a web page, or a PHP file run by a local server, in an embedded browser with two toolbars
 * and a status line. setActive(true) builds the browser and starts a timer that watches the source
 * file; setActive(false) undoes both and stops the server. For PHP, togglePHPServer() asks the
 * user and starts the process, whose output is searched for its port; once that is known the
 * browser is built again and loads the page. Server callbacks are posted to the main queue, and
 * serverID_ drops those of an ended server. refreshControls() derives buttons and texts from the
 * current state.
 */
#include "viewers/ui/WebListerView.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Workspace.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "viewers/PHPServerProcess.h"

extern char** environ;

namespace fs = std::filesystem;

namespace skerro {

namespace {

// File names may hold bytes that are not UTF-8, so they are sanitized before they are displayed.
QString pathText(const fs::path& path) { return QString::fromStdString(sanitizedUTF8(path.native())); }

void setListerBackground(QWidget* widget, const QColor& color) {
    QPalette colors = widget->palette();
    colors.setColor(QPalette::Window, color);
    widget->setPalette(colors);
    widget->setAutoFillBackground(true);
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

// Returns the bar and hands its layout back through the reference, so the caller can add widgets.
// The bar owns the layout.
QWidget* makeBar(QWidget* parent, QHBoxLayout*& layout) {
    auto* bar = new QWidget(parent);
    layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(6);
    return bar;
}

// Splits each entry at its first equals sign, so "A=b=c" gives A with the value "b=c". Entries
// without one are skipped, and emplace keeps the first of two equal names.
std::map<std::string, std::string> programEnvironment() {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view line(*entry);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) result.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return result;
}

// Same order as the titles of the zoom pop-up: index 2 is "100%" and 1.0. A new step must go into
// both lists, and into the bound of 6 in applyZoom().
constexpr double zoomFactors[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

constexpr const char* refusedRootText =
    translatable("This folder is your home folder or holds your keys. Choose a project folder for the PHP preview.");

}  // namespace

// The root starts as the file's own folder. For PHP it may be emptied here, and an empty root_
// keeps the server from starting until chooseRoot() sets one.
WebListerView::WebListerView(fs::path file, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), root_(file_.parent_path()), settings_(AppSettings::shared()) {
    // The server would offer everything beneath its folder to the preview: the home folder and a
    // folder of keys are never taken without the user choosing them.
    if (isPHP() && !isSafeDefaultPHPRoot(root_, StandardPaths::home())) root_.clear();
    QHBoxLayout* barLayout = nullptr;
    bar_ = makeBar(this, barLayout);
    back_ = makeButton(
        localized("Back"), "chevron.left",
        [this] {
            if (web_) web_->back();
        },
        bar_);
    forward_ = makeButton(
        localized("Forward"), "chevron.right",
        [this] {
            if (web_) web_->forward();
        },
        bar_);
    reloadButton_ = makeButton(
        localized("Reload"), "arrow.clockwise",
        [this] {
            // Takes the page now shown, which may be one the user followed a link to, and
            // otherwise the file's own target. For PHP without a running server both are missing
            // and nothing is loaded.
            const QUrl current = web_ && !web_->url().isEmpty() ? web_->url() : targetURL().value_or(QUrl());
            if (!current.isEmpty()) load(current);
        },
        bar_);
    address_ = new QLabel(bar_);
    address_->setTextFormat(Qt::PlainText);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The ignored width lets a long address be cut off instead of forcing the window wider.
    address_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    openButton_ = makeButton(
        localized("Open in browser"), "safari",
        [this] {
            const QUrl current = web_ && !web_->url().isEmpty() ? web_->url() : targetURL().value_or(QUrl());
            if (current.isEmpty()) return;
            // A local page has an address in the preview's own scheme, which other programs do not
            // know, so it is turned back into its file first.
            if (const auto local = WebView::localFile(current))
                Workspace::open(*local);
            else
                Workspace::openURL(current);
        },
        bar_);
    for (QWidget* widget :
         {static_cast<QWidget*>(back_), static_cast<QWidget*>(forward_), static_cast<QWidget*>(reloadButton_)})
        barLayout->addWidget(widget);
    barLayout->addWidget(address_, 1);
    barLayout->addWidget(openButton_);

    QHBoxLayout* secondLayout = nullptr;
    secondBar_ = makeBar(this, secondLayout);
    devices_ = new QTabBar(secondBar_);
    for (const char* title : {"Desktop", translatable("Tablet"), translatable("Phone")})
        devices_->addTab(localText(title));
    devices_->setCurrentIndex(0);
    connect(devices_, &QTabBar::currentChanged, this, [this] { applyDevice(); });
    zoom_ = new QComboBox(secondBar_);
    for (const char* title : {"50%", "75%", "100%", "125%", "150%", "200%"}) zoom_->addItem(QString::fromLatin1(title));
    zoom_->setCurrentIndex(2);
    connect(zoom_, &QComboBox::activated, this, [this] { applyZoom(); });
    rootButton_ = makeButton(
        localized("Project folder"), "folder",
        [this] {
            // The folder is fixed while a server runs, because the process was started with it and
            // targetURL() builds the page's address from it.
            if (process_ || !window()) return;
            const fs::path start = root_.empty() ? file_.parent_path() : root_;
            if (auto folder = chooseFolder(localized("Project folder"), start)) chooseRoot(*folder);
        },
        secondBar_);
    startButton_ = makeButton(
        localized("Start PHP preview"), "play.fill", [this] { togglePHPServer(); }, secondBar_);
    secondLayout->addWidget(devices_);
    secondLayout->addWidget(zoom_);
    secondLayout->addStretch(1);
    secondLayout->addWidget(rootButton_);
    secondLayout->addWidget(startButton_);
    rootButton_->setVisible(isPHP());
    startButton_->setVisible(isPHP());

    viewport_ = new QWidget(this);
    viewport_->setMinimumHeight(100);
    viewportLayout_ = new QHBoxLayout(viewport_);
    viewportLayout_->setContentsMargins(0, 0, 0, 0);
    viewportLayout_->setSpacing(0);

    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setFont(systemFont(11));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setContentsMargins(12, 4, 12, 4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(secondBar_);
    layout->addWidget(viewport_, 1);
    layout->addWidget(status_);

    applyTheme();
    // Comes last, since it touches widgets of both bars and the status line.
    refreshControls();

    // The observer only posts to the main queue. The view may be gone by the time the posted work
    // runs, so the pointer is tested there.
    QPointer<WebListerView> weak(this);
    observer_ =
        NotificationCenter::shared().addObserver(AppSettings::didChangeNotification, [weak](const Notification&) {
            Dispatch::main().async([weak] {
                if (weak) weak->settingsChanged();
            });
        });
    // Ends the server and the browser while the application still exists. The two calls after
    // setActive(false) matter when the view is inactive, as that call then returns at once.
    quitConnection_ = connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        setActive(false);
        stopServer();
        tearDownWebView();
    });
}

// The notification and the quit signal are cut off first, so neither can reach a view that is half
// destroyed.
WebListerView::~WebListerView() {
    observer_.reset();
    disconnect(quitConnection_);
    if (timer_) timer_->stop();
    // The process object's destructor terminates a server still running.
    process_.reset();
}

// A page that is not PHP always has a target. A PHP page has one only once the server's port is
// known and an address can be made from port, file and root. That address is already
// percent-encoded, hence fromEncoded.
std::optional<QUrl> WebListerView::targetURL() const {
    if (!isPHP()) return WebView::pageURL(file_);
    if (!serverPort_) return std::nullopt;
    const auto address = localServerURL(*serverPort_, file_, root_);
    if (!address) return std::nullopt;
    return QUrl::fromEncoded(QByteArray::fromStdString(*address));
}

// Put together afresh at each call, so a changed root, port or setting reaches the browser's next
// question without building a new view.
WebPolicyState WebListerView::policyState() const {
    return WebPolicyState{file_, root_, serverPort_, settings_.webExternalResources()};
}

// A call that changes nothing returns at once, so callers need not know the current state.
void WebListerView::setActive(bool active) {
    if (active == active_) return;
    if (active) {
        active_ = true;
        // Taken at activation, so an edit made while the view was inactive does not count as a
        // change at the first tick.
        sourceStamp_ = sourceStamp(file_);
        pendingReload_ = false;
        if (web_) {
            if (auto target = targetURL()) load(*target);
        } else {
            buildWebView();
        }
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, [this] { sourceTick(); });
        timer_->start(1000);
    } else {
        active_ = false;
        if (timer_) {
            timer_->stop();
            // Deleted later rather than at once, and the pointer is cleared so that the next
            // activation makes a new timer.
            timer_->deleteLater();
            timer_ = nullptr;
        }
        stopServer();
        tearDownWebView();
    }
    refreshControls();
}

// The tear-down raises generation_, and the new number goes to installWebView(). config_ records
// the JavaScript and external-resources settings in that order, and settingsChanged() compares
// them to see whether the view is out of date.
void WebListerView::buildWebView() {
    tearDownWebView();
    config_ = {settings_.webJavaScript(), settings_.webExternalResources()};
    // The content rules are applied by the view's request interceptor as each request starts, so
    // nothing has to be compiled before the view can be installed.
    installWebView(generation_);
}

void WebListerView::installWebView(std::int64_t generation) {
    // While inactive nothing is installed, so code that starts or stops the server may call
    // buildWebView() without checking for that.
    if (!active_ || generation != generation_) return;
    QPointer<WebListerView> weak(this);
    WebView::Policy policy;
    // JavaScript is handed over when the view is constructed, so changing the setting takes a new
    // view.
    policy.javaScript = config_.empty() ? false : config_[0];
    policy.state = [weak]() { return weak ? weak->policyState() : WebPolicyState{}; };
    // Only requests to our own server carry its secret; the server refuses every other request.
    policy.requestHeaders = [weak](const QUrl& url) {
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        if (weak && weak->process_ && isServerOrigin(WebView::webURL(url), weak->serverPort_))
            headers.emplace_back(PHPServerProcess::secretHeader, QByteArray::fromStdString(weak->process_->secret()));
        return headers;
    };
    web_ = new WebView(std::move(policy), viewport_);
    if (loadTimeout_) web_->setLoadTimeout(*loadTimeout_);
    // The weights 1, 1000 and 1 give the page almost the whole width until its maximum is reached;
    // the two stretches then share the rest. With a viewport of 1002 and the phone's 390, 612
    // remain and each side gets 306.
    viewportLayout_->addStretch(1);
    viewportLayout_->addWidget(web_, 1000);
    viewportLayout_->addStretch(1);
    connect(web_, &WebView::navigationBlocked, this,
            [this] { showStatus(translatable("Navigation blocked by web preview settings.")); });
    connect(web_, &WebView::urlChanged, this, [this] { refreshControls(); });
    // Runs a reload that sourceTick() put off. The flag is cleared first, or the reload's own end
    // would start another one. The page must still be the target and come from a GET, so the
    // answer to a submitted form is not replaced.
    connect(web_, &WebView::loadFinished, this, [this] {
        refreshControls();
        if (!pendingReload_) return;
        pendingReload_ = false;
        const auto target = targetURL();
        if (target && web_ && web_->url() == *target && web_->lastMainMethod() == QLatin1String("GET")) load(*target);
    });
    connect(web_, &WebView::loadFailed, this, [this](const QString& description) {
        refreshControls();
        // Set after refreshControls(), which writes the status line itself and would overwrite the
        // message.
        status_->setText(description);
    });
    // A new view knows nothing of the chosen width and zoom; both are applied before the first
    // load.
    applyDevice();
    applyZoom();
    if (auto target = targetURL()) load(*target);
    refreshControls();
}

void WebListerView::setLoadTimeoutForTesting(std::chrono::milliseconds span) {
    // Kept as well as applied, so views built later get the same limit.
    loadTimeout_ = span;
    if (web_) web_->setLoadTimeout(span);
}

// Raises generation_ even without a view, which makes earlier numbers stale. The signals are
// disconnected because the view lives on until its deferred deletion. The loop at the end removes
// the layout's items, stretches included; otherwise each rebuild would add two more stretches
// beside the page.
void WebListerView::tearDownWebView() {
    ++generation_;
    if (web_) {
        web_->stop();
        web_->disconnect(this);
        web_->hide();
        web_->deleteLater();
        web_ = nullptr;
    }
    while (QLayoutItem* item = viewportLayout_->takeAt(0)) delete item;
}

// A local file must lie inside root_ and is loaded through its page address. Other addresses go to
// the view as they are.
void WebListerView::load(const QUrl& url) {
    if (!web_) return;
    if (const auto local = WebView::localFile(url)) {
        if (!isPathInside(*local, root_)) {
            showStatus(translatable("Navigation blocked by web preview settings."));
            return;
        }
        web_->load(WebView::pageURL(*local));
        return;
    }
    web_->load(url);
}

void WebListerView::applyDevice() {
    if (!web_) return;
    // Tablet and phone widths give way to a narrower viewport; the page stays centred.
    switch (devices_->currentIndex()) {
        case 1: web_->setMaximumWidth(768); break;
        case 2: web_->setMaximumWidth(390); break;
        // QWIDGETSIZE_MAX is Qt's value for no limit, so going back to Desktop lifts an earlier
        // tablet or phone width.
        default: web_->setMaximumWidth(QWIDGETSIZE_MAX); break;
    }
}

// Called for a user's choice and for each newly installed view. Index 4, "150%", gives 1.5; an
// index outside 0 to 5 gives the first factor.
void WebListerView::applyZoom() {
    if (!web_) return;
    const int index = zoom_->currentIndex();
    web_->setZoomFactor(zoomFactors[index >= 0 && index < 6 ? index : 0]);
}

// Works everything out from the current state, so it can be called after any change. It also
// writes the status line: a caller with a message of its own must set it afterwards.
void WebListerView::refreshControls() {
    back_->setEnabled(web_ && web_->canGoBack());
    forward_->setEnabled(web_ && web_->canGoForward());
    const bool hasTarget = targetURL().has_value();
    reloadButton_->setEnabled(hasTarget);
    // The PHP preview's server answers only the preview itself (its requests carry the server's
    // secret), so another program would be refused its pages.
    openButton_->setEnabled(hasTarget && !isPHP());
    openButton_->setToolTip(isPHP() ? localText("Only this preview may open the pages its PHP server makes.")
                                    : localText("Open in browser"));
    startButton_->setText(localText(process_ ? "Stop PHP preview" : translatable("Start PHP preview")));
    startButton_->setToolTip(startButton_->text());
    // A screen reader names the button by what it does now, as the eye reads it.
    startButton_->setAccessibleName(startButton_->text());
    // Stays enabled for a running server even when PHP is no longer allowed, so that the server
    // can still be stopped.
    startButton_->setEnabled(settings_.webPHPAllowed() || process_);
    rootButton_->setEnabled(!process_);
    if (web_ && !web_->url().isEmpty()) {
        // Local pages are served through our own scheme; the line shows the address really loaded.
        address_->setText(web_->url().toString());
    } else if (isPHP()) {
        const auto target = targetURL();
        address_->setText(target ? target->toString() : pathText(root_));
    } else {
        address_->setText(WebView::pageURL(file_).toString());
    }
    // The order decides which text wins: a missing project folder, then a server that is absent or
    // still starting, then the description of the engine. "localhost" is added once a port is
    // known.
    if (isPHP() && root_.empty() && !process_) {
        showStatus(refusedRootText);
    } else if (isPHP() && !serverPort_) {
        status_->setText(
            localText(process_ ? "Starting PHP server…"
                               : translatable("PHP is not running. Start the preview only for trusted projects.")));
    } else {
        QString line = WebView::engineDescription();
        if (serverPort_) line += QStringLiteral(" · PHP · localhost");
        status_->setText(line);
    }
}

void WebListerView::showStatus(const std::string& english) { status_->setText(localText(english)); }

// Runs once a second. The stamp is stored even if nothing is reloaded, so turning automatic reload
// on does not act on an old edit. A missing stamp never reloads but is remembered: after "A",
// none, "A", the last tick differs from none and reloads.
void WebListerView::sourceTick() {
    const std::optional<std::string> stamp = sourceStamp(file_);
    const bool changed = settings_.webAutoReload() && stamp && stamp != sourceStamp_;
    if (changed) {
        const auto target = targetURL();
        // A page the user has moved on to is left alone. During a load the reload is only noted,
        // and the loadFinished handler carries it out.
        if (target && web_ && web_->url() == *target && web_->lastMainMethod() == QLatin1String("GET")) {
            if (web_->isLoading())
                pendingReload_ = true;
            else
                load(*target);
        }
    }
    sourceStamp_ = stamp;
}

void WebListerView::settingsChanged() {
    applyTheme();
    // Withdrawing the permission for PHP takes effect on a server that is already running.
    if (!settings_.webPHPAllowed() && process_) {
        stopServer();
        tearDownWebView();
    }
    // Only these two settings need a new view. Other changes keep the page and its history.
    if (active_ && config_ != std::vector<bool>{settings_.webJavaScript(), settings_.webExternalResources()})
        buildWebView();
    refreshControls();
}

void WebListerView::applyTheme() {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    setListerBackground(this, chrome.background);
    setListerBackground(bar_, chrome.raised);
    setListerBackground(secondBar_, chrome.raised);
    // This colour shows on both sides of a page narrowed to tablet or phone width.
    setListerBackground(viewport_, chrome.sidebar);
    setTextColor(address_, chrome.text);
    setTextColor(status_, chrome.secondary);
}

// Tested again here, since the folder dialog was open between the button's own check and this
// call. The rule for default folders is not applied to a folder the user chose; it must only
// contain the file.
void WebListerView::chooseRoot(const fs::path& folder) {
    if (process_) return;
    if (!isPathInside(file_, folder)) {
        showStatus(translatable("The project folder must contain the PHP file."));
        return;
    }
    root_ = folder;
    refreshControls();
}

void WebListerView::togglePHPServer() {
    // Stopping puts a new browser in place. Without a port there is no target, so it stays empty.
    if (process_) {
        stopServer();
        tearDownWebView();
        buildWebView();
        refreshControls();
        return;
    }
    if (!settings_.webPHPAllowed() || !window()) return;
    if (root_.empty()) {
        showStatus(refusedRootText);
        return;
    }
    const std::optional<fs::path> php = findPHPExecutable(settings_.webPHPPath(), programEnvironment());
    if (!php) {
        showStatus(
            translatable("PHP interpreter not found. Install PHP or configure its executable path in Settings."));
        return;
    }
    // The question names the project folder and the interpreter found, so the user sees what would
    // run and where.
    const std::string informative =
        localized(
            "PHP runs with your user permissions and can read or modify files, contact networks and databases. "
            "Only run code you trust. The server listens on localhost, and other local users are kept out by a "
            "secret that only this preview sends with its requests; this is not a sandbox.") +
        "\n\n" + sanitizedUTF8(root_.native()) + "\n" + sanitizedUTF8(php->native());
    QPointer<WebListerView> weak(this);
    const bool confirmed =
        confirmAlert(localized("Run local PHP code?"), informative, localized("Start PHP preview"), false);
    // The view may have been destroyed while the question was open, so `weak` is tested before any
    // member is touched. The conditions are then checked again, as the mode or the settings may
    // have changed meanwhile.
    if (!weak || !confirmed) return;
    if (active_ && settings_.webPHPAllowed() && !process_) startServer(*php);
}

// Both callbacks carry this start's number and only post to the main queue. Their work therefore
// runs after process_ has been assigned, which the handlers require.
void WebListerView::startServer(const fs::path& php) {
    output_.clear();
    const std::uint64_t serverID = ++serverID_;
    QPointer<WebListerView> weak(this);
    try {
        process_ = std::make_unique<PHPServerProcess>(
            php, root_,
            [weak, serverID](std::string bytes) {
                Dispatch::main().async([weak, serverID, bytes = std::move(bytes)] {
                    if (weak) weak->appendServerOutput(bytes, serverID);
                });
            },
            [weak, serverID](int status) {
                Dispatch::main().async([weak, serverID, status] {
                    if (weak) weak->serverTerminated(status, serverID);
                });
            });
    } catch (const DuvaneError& error) {
        // No process exists here, but this still raises serverID_ and clears the port and the
        // output.
        stopServer();
        refreshControls();
        status_->setText(QString::fromStdString(error.what()));
        return;
    }
    refreshControls();
    // The view is the timer's context, so nothing runs once it is destroyed. The number keeps this
    // timer from stopping a server started later.
    QTimer::singleShot(readinessMilliseconds_, this, [this, serverID] { checkServerReady(serverID); });
}

void WebListerView::appendServerOutput(const std::string& bytes, std::uint64_t serverID) {
    if (!process_ || serverID != serverID_) return;
    output_ += bytes;
    // The start-up line is searched in the last 8192 bytes of output, joined across reads.
    if (output_.size() > phpOutputLimit) output_.erase(0, output_.size() - phpOutputLimit);
    // Later output is still collected but no longer searched, so the port is set once per server.
    if (serverPort_) return;
    if (const auto port = parsePHPServerPort(sanitizedUTF8(output_))) {
        // Set before the view is built, because targetURL() needs the port for the first load.
        serverPort_ = port;
        buildWebView();
        refreshControls();
    }
}

// Does nothing when the port has arrived, or when the server has ended or been replaced since the
// timer was set.
void WebListerView::checkServerReady(std::uint64_t serverID) {
    if (!process_ || serverID != serverID_ || serverPort_) return;
    stopServer();
    refreshControls();
    showStatus(translatable("PHP server did not become ready."));
}

// Reports only an exit that nobody here asked for: stopServer() empties process_ and raises
// serverID_, so the end of a server it stopped is ignored.
void WebListerView::serverTerminated(int status, std::uint64_t serverID) {
    if (!process_ || serverID != serverID_) return;
    stopServer();
    tearDownWebView();
    refreshControls();
    status_->setText(QString::fromStdString(localizedFormat("PHP server exited (status %d).", {status})));
}

// The process is moved out first, so process_ is already empty while stop() runs, and the local
// pointer destroys it on return. Raising serverID_ makes output and exit reports still queued
// stale. For PHP the browser's load is stopped and a noted reload dropped, but the view stays;
// callers that want it gone call tearDownWebView().
void WebListerView::stopServer() {
    std::unique_ptr<PHPServerProcess> process = std::move(process_);
    serverPort_.reset();
    ++serverID_;
    output_.clear();
    if (process) process->stop();
    if (isPHP() && web_) {
        web_->stop();
        pendingReload_ = false;
    }
}

}  // namespace skerro
