#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "platform/NotificationCenter.h"
#include "platform/WebPreviewPolicy.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabBar;
class QTimer;

namespace skerro {

class AppSettings;
class PHPServerProcess;
class WebView;

// The viewer's Web mode: an HTML, XHTML or SVG file in a throw-away browser session kept to its
// project folder, or a PHP file served by php on 127.0.0.1 once the user has confirmed it. The web
// view exists only while the mode is shown; leaving the mode stops the server and drops the page.
// Main thread only.
class WebListerView : public QWidget {
    Q_OBJECT

public:
    explicit WebListerView(std::filesystem::path file, QWidget* parent = nullptr);
    ~WebListerView() override;

    void setActive(bool active);
    void applyTheme();
    void refreshControls();
    void buildWebView();
    void tearDownWebView();
    // Loads a URL: a local file only when it lies inside the project folder.
    void load(const QUrl& url);
    void stopServer();
    void togglePHPServer();
    // The project folder for PHP files; refused while the server runs or when it lacks the file.
    void chooseRoot(const std::filesystem::path& folder);

    // The address the preview shows for its file: the file itself, or its address on the server.
    std::optional<QUrl> targetURL() const;

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& root() const { return root_; }
    bool active() const { return active_; }
    std::int64_t generation() const { return generation_; }
    std::optional<int> serverPort() const { return serverPort_; }

    // How long a started server has to print its start-up line (8 s; shorter in tests).
    void setReadinessDelayForTesting(int milliseconds) { readinessMilliseconds_ = milliseconds; }
    // The load time-out of the current web view and of every one built after it.
    void setLoadTimeoutForTesting(std::chrono::milliseconds span);

private:
    // Tests reach the widgets through tests/viewers/ui/WebListerViewTestAccess.h.
    friend struct WebListerViewTestAccess;
    void installWebView(std::int64_t generation);
    void applyDevice();
    void applyZoom();
    void sourceTick();
    void settingsChanged();
    void startServer(const std::filesystem::path& php);
    void appendServerOutput(const std::string& bytes, std::uint64_t serverID);
    void serverTerminated(int status, std::uint64_t serverID);
    void checkServerReady(std::uint64_t serverID);
    void showStatus(const std::string& english);
    WebPolicyState policyState() const;
    bool isPHP() const { return isPHPFile(file_); }

    std::filesystem::path file_;
    std::filesystem::path root_;
    AppSettings& settings_;
    WebView* web_ = nullptr;
    QWidget* viewport_ = nullptr;
    QHBoxLayout* viewportLayout_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* secondBar_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* forward_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* rootButton_ = nullptr;
    QTabBar* devices_ = nullptr;
    QComboBox* zoom_ = nullptr;
    std::unique_ptr<PHPServerProcess> process_;
    std::uint64_t serverID_ = 0;  // which server the posted output and exits belong to
    std::string output_;
    std::optional<int> serverPort_;
    QTimer* timer_ = nullptr;
    NotificationCenter::Observation observer_;
    QMetaObject::Connection quitConnection_;
    bool active_ = false;
    std::int64_t generation_ = 0;
    std::optional<std::string> sourceStamp_;
    bool pendingReload_ = false;
    std::vector<bool> config_;
    int readinessMilliseconds_ = 8000;
    std::optional<std::chrono::milliseconds> loadTimeout_;
};

}  // namespace skerro
