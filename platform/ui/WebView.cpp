#include "platform/ui/WebView.h"

#include <cstdlib>
#include <string>
#include <utility>

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "platform/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

// Qt's own setter of the shared context, which QtWebEngine itself calls; Qt offers no public one.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace fs = std::filesystem;

namespace skerro {

namespace {

// The largest local page (or resource of one) the scheme hands to the engine.
constexpr std::int64_t pageByteLimit = 64 * 1024 * 1024;

// Made when the first view opens (see prepareEngine()); one try, so a desktop without OpenGL is
// not asked again for every preview.
void createSharedContextOnce() {
    static bool tried = false;
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (tried || !shared || shared->isValid()) return;
    tried = true;
    shared->setScreen(QGuiApplication::primaryScreen());
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->create();
}

}  // namespace

void WebView::prepareEngine() {
    static bool prepared = false;
    if (std::exchange(prepared, true)) return;
    QWebEngineUrlScheme scheme(pageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    // No remote debugging port, whatever the environment says; WebRTC must not send UDP on public
    // interfaces, since request rules never see it.
    ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    if (flags.find("--webrtc-ip-handling-policy") == std::string::npos)
        flags += (flags.empty() ? "" : " ") + std::string("--webrtc-ip-handling-policy=disable_non_proxied_udp");
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    // The engine draws through a GL context shared with the application's. The application object
    // (told to share contexts) and the engine's own start-up routine each make that context at once,
    // which loads the GL driver (Mesa's software renderer and LLVM, over 100 MiB) in every start,
    // unless one is in place already: an empty one is put there now, and made when the first view
    // opens. The context stays until the process ends.
    qt_gl_set_global_share_context(new QOpenGLContext);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

class WebViewPage : public QWebEnginePage {
public:
    WebViewPage(QWebEngineProfile* profile, WebView* owner) : QWebEnginePage(profile, owner), owner_(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return owner_->acceptNavigation(url, isMainFrame, type == NavigationTypeFormSubmitted);
    }
    // A page asking for a new window gets this one: the link opens in the preview itself.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }

private:
    WebView* owner_;
};

class WebView::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    Interceptor(WebView* owner) : QWebEngineUrlRequestInterceptor(owner), owner_(owner) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const WebPolicyState state = owner_->policy_.state();
        if (!allowsResourceLoad(webURL(info.requestUrl()), state)) {
            info.block(true);
            return;
        }
        if (owner_->policy_.requestHeaders)
            for (const auto& [name, value] : owner_->policy_.requestHeaders(info.requestUrl()))
                info.setHttpHeader(name, value);
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            owner_->lastMainMethod_ = QString::fromLatin1(info.requestMethod());
    }

private:
    WebView* owner_;
};

class WebView::SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    SchemeHandler(WebView* owner) : QWebEngineUrlSchemeHandler(owner), owner_(owner) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const std::optional<fs::path> file = localFile(job->requestUrl());
        if (!file) {
            job->fail(QWebEngineUrlRequestJob::UrlInvalid);
            return;
        }
        const WebPolicyState state = owner_->policy_.state();
        // A PHP preview never reads files from disk; everything comes from its server.
        if (isPHPFile(state.file)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        try {
            const std::string bytes = readPageBeneath(state.root, *file, pageByteLimit);
            auto* buffer = new QBuffer(job);
            buffer->setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
            const QString name = QString::fromLocal8Bit(file->filename().c_str());
            QByteArray mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toLatin1();
            // A page that names no encoding would be read as Windows-1252; text that is valid UTF-8
            // is said to be so (a meta tag in the page still wins).
            if (mime.startsWith("text/") && isValidUTF8(bytes)) mime += ";charset=utf-8";
            job->reply(mime, buffer);
        } catch (const DuvaneError& error) {
            job->fail(error.code().value() == ENOENT ? QWebEngineUrlRequestJob::UrlNotFound
                                                     : QWebEngineUrlRequestJob::RequestDenied);
        }
    }

private:
    WebView* owner_;
};

QUrl WebView::pageURL(const fs::path& file) {
    const QByteArray path = QByteArray(file.c_str()).toPercentEncoding("/");
    return QUrl::fromEncoded(QByteArray(pageScheme) + ":" + path, QUrl::StrictMode);
}

std::optional<fs::path> WebView::localFile(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String(pageScheme) && scheme != QLatin1String("file")) return std::nullopt;
    if (scheme == QLatin1String("file") && !url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!bytes.startsWith('/')) return std::nullopt;
    return fs::path(bytes.toStdString());
}

WebURL WebView::webURL(const QUrl& url) {
    WebURL result;
    result.scheme = url.scheme().toStdString();
    result.host = url.host(QUrl::FullyEncoded).toStdString();
    if (url.port() != -1) result.port = url.port();
    result.localFile = localFile(url);
    result.text = url.toString(QUrl::FullyEncoded).toStdString();
    return result;
}

QString WebView::engineDescription() {
    return QString::fromStdString(localized("Qt WebEngine · Temporary browser session"));
}

WebView::WebView(Policy policy, QWidget* parent) : QWidget(parent), policy_(std::move(policy)) {
    createSharedContextOnce();
    // A profile without a storage name is off the record: cookies, cache and storage live in
    // memory and go with it.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    interceptor_ = new Interceptor(this);
    profile_->setUrlRequestInterceptor(interceptor_);
    schemeHandler_ = new SchemeHandler(this);
    profile_->installUrlSchemeHandler(pageScheme, schemeHandler_);

    page_ = new WebViewPage(profile_, this);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, policy_.javaScript);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    view_ = new QWebEngineView(this);
    view_->setPage(page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    loadTimer_ = new QTimer(this);
    loadTimer_->setSingleShot(true);
    connect(loadTimer_, &QTimer::timeout, this, [this] { loadTimedOut(); });
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        loading_ = true;
        if (timedLoad_ == TimedLoad::requested) timedLoad_ = TimedLoad::started;
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        loading_ = false;
        if (timedLoad_ == TimedLoad::started) disarmLoadTimer();
        emit loadFinished(ok);
        // A load that completed in the moment the time-out stopped it is not reported.
        const bool timedOut = std::exchange(timedOut_, false);
        if (timedOut && !ok) emit loadFailed(QString::fromStdString(localized("The request timed out.")));
    });
    connect(page_, &QWebEnginePage::urlChanged, this, [this] { emit urlChanged(); });
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != 0 &&
            info.errorDomain() != QWebEngineLoadingInfo::NoErrorDomain && !info.errorString().isEmpty())
            emit loadFailed(info.errorString());
    });
}

WebView::~WebView() {
    // The page must go before its profile, and both before this view's members: the engine can still
    // start a request of the closing page, which must not reach a handler asking a policy that is gone.
    view_->setPage(nullptr);
    delete page_;
    page_ = nullptr;
    profile_->removeAllUrlSchemeHandlers();
    profile_->setUrlRequestInterceptor(nullptr);
    delete profile_;
    profile_ = nullptr;
}

bool WebView::acceptNavigation(const QUrl& url, bool isMainFrame, bool isFormSubmission) {
    switch (decideNavigation(webURL(url), policy_.state())) {
        case WebNavigation::cancelSilently: return false;
        case WebNavigation::block: emit navigationBlocked(url); return false;
        case WebNavigation::allow: break;
    }
    // A file: link inside the project is shown through our scheme, which alone reads files.
    if (url.scheme() == QLatin1String("file")) {
        if (const auto file = localFile(url); file && isMainFrame) {
            const QUrl page = pageURL(*file);
            QMetaObject::invokeMethod(
                this, [this, page] { load(page); }, Qt::QueuedConnection);
        }
        return false;
    }
    (void)isFormSubmission;
    return true;
}

void WebView::load(const QUrl& url) {
    disarmLoadTimer();
    if (url.scheme() != QLatin1String(pageScheme)) {
        timedLoad_ = TimedLoad::requested;
        loadTimer_->start(loadTimeout_);
    }
    page_->load(url);
}

void WebView::disarmLoadTimer() {
    loadTimer_->stop();
    timedLoad_ = TimedLoad::none;
    timedOut_ = false;
}

void WebView::loadTimedOut() {
    timedLoad_ = TimedLoad::none;
    if (!loading_) {
        // Nothing is running to stop (the engine never started the load): report it at once.
        emit loadFailed(QString::fromStdString(localized("The request timed out.")));
        return;
    }
    // The report follows the engine's loadFinished(false) for the stopped load, so that a host
    // refreshing its controls on that signal does not wipe it out.
    timedOut_ = true;
    page_->triggerAction(QWebEnginePage::Stop);
}

void WebView::stop() {
    disarmLoadTimer();
    page_->triggerAction(QWebEnginePage::Stop);
}
void WebView::back() {
    disarmLoadTimer();
    page_->triggerAction(QWebEnginePage::Back);
}
void WebView::forward() {
    disarmLoadTimer();
    page_->triggerAction(QWebEnginePage::Forward);
}
bool WebView::canGoBack() const { return page_->history()->canGoBack(); }
bool WebView::canGoForward() const { return page_->history()->canGoForward(); }
QUrl WebView::url() const { return page_->url(); }
void WebView::setZoomFactor(double factor) { page_->setZoomFactor(factor); }
double WebView::zoomFactor() const { return page_->zoomFactor(); }

}  // namespace skerro
