#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QUrl>
#include <QWidget>

#include "platform/WebPreviewPolicy.h"

class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace skerro {

class WebViewPage;

// A web view in a throw-away browser session, for previews: an off-the-record profile of its own
// (nothing is stored, nothing is shared with another view), JavaScript as asked, no windows opened
// by script, no remote debugging. Local pages are served only through our own URL scheme from
// regular files beneath the folder `rootProvider` names; file: loads are refused. Every request
// passes `allowsLoad` (the content rules) and every navigation `decideNavigation` before it starts.
class WebView : public QWidget {
    Q_OBJECT

public:
    struct Policy {
        bool javaScript = false;
        // Called on the main thread for each request and each navigation.
        std::function<WebPolicyState()> state;
        // Headers added to one allowed request (the PHP server's secret for its own origin only);
        // called on the main thread.
        std::function<std::vector<std::pair<QByteArray, QByteArray>>(const QUrl& url)> requestHeaders;
    };

    // Our scheme for local pages: "duvane-page:/absolute/path", percent-encoded bytes.
    static constexpr const char* pageScheme = "duvane-page";
    static QUrl pageURL(const std::filesystem::path& file);
    // The file a page URL or a file: URL names; none for other schemes.
    static std::optional<std::filesystem::path> localFile(const QUrl& url);
    static WebURL webURL(const QUrl& url);
    // The session's status line: "Qt WebEngine · Temporary browser session", localized.
    static QString engineDescription();

    // The engine's one-time set-up, in main before the application object, as the engine asks: our
    // page scheme, the engine's flags and the place of the shared GL context. It loads nothing of
    // OpenGL; that waits for the first view.
    static void prepareEngine();

    explicit WebView(Policy policy, QWidget* parent = nullptr);
    ~WebView() override;

    // The longest a load of anything but a local page may take.
    static constexpr std::chrono::milliseconds defaultLoadTimeout{30'000};

    // Loads `url` bypassing the cache. A load of anything but a local page (our scheme) that has not
    // finished within the load time-out is stopped and reported through loadFailed() with "The
    // request timed out.", after its loadFinished(false).
    void load(const QUrl& url);
    // The time-out for the loads started from now on; tests shorten it.
    void setLoadTimeout(std::chrono::milliseconds span) { loadTimeout_ = span; }
    // Whether a load is being timed now.
    bool isTimingLoad() const { return timedLoad_ != TimedLoad::none; }
    void stop();
    void back();
    void forward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const { return loading_; }
    QUrl url() const;
    void setZoomFactor(double factor);
    double zoomFactor() const;
    // The method of the last main-frame navigation the policy allowed ("GET" or "POST").
    const QString& lastMainMethod() const { return lastMainMethod_; }

signals:
    void loadFinished(bool ok);
    void urlChanged();
    // A navigation the policy refused with a message.
    void navigationBlocked(const QUrl& url);
    // A load failed: the engine's description.
    void loadFailed(const QString& description);

private:
    // Tests reach the widgets through tests/platform/ui/WebViewTestAccess.h.
    friend struct WebViewTestAccess;
    friend class WebViewPage;
    bool acceptNavigation(const QUrl& url, bool isMainFrame, bool isFormSubmission);
    void disarmLoadTimer();
    void loadTimedOut();

    Policy policy_;
    QWebEngineProfile* profile_ = nullptr;
    WebViewPage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    bool loading_ = false;
    // The timed load: asked for by load() but not yet started (a finish seen then belongs to the load
    // it replaces), or started.
    enum class TimedLoad { none, requested, started };
    TimedLoad timedLoad_ = TimedLoad::none;
    bool timedOut_ = false;
    QTimer* loadTimer_ = nullptr;
    std::chrono::milliseconds loadTimeout_ = defaultLoadTimeout;
    QString lastMainMethod_ = QStringLiteral("GET");
    class Interceptor;
    class SchemeHandler;
    Interceptor* interceptor_ = nullptr;
    SchemeHandler* schemeHandler_ = nullptr;
};

}  // namespace skerro
