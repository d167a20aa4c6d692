#include "settings/ui/ToolWindowController.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/ui/ComboBoxAccessibility.h"
#include "settings/AppSettings.h"
#include "settings/ContextHelp.h"
#include "settings/ui/AppearanceTrackingRootView.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

ToolWindowController::HelpTopicProvider& helpTopicProvider() {
    static auto* provider = new ToolWindowController::HelpTopicProvider();
    return *provider;
}

ToolWindowController::HelpRequestHandler& helpRequestHandler() {
    static auto* handler = new ToolWindowController::HelpRequestHandler();
    return *handler;
}

// The round "?" button, 28 x 26 pixels, in the chrome's tile colours.
class ContextHelpButton final : public QAbstractButton {
public:
    explicit ContextHelpButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(28, 26);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // In the help's language, fixed when the button is built.
        const QString help =
            QString::fromStdString(helpLocalized("Open contextual help", helpPrefersGerman(AppSettings::shared())));
        setToolTip(help);
        setAccessibleName(help);
        setText(QStringLiteral("?"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double diameter = 22;
        QRectF circle((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter);
        painter.setPen(QPen(chrome.border, 1));
        painter.setBrush(isDown() ? chrome.tilePressed : underMouse() ? chrome.tileHover : chrome.tile);
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setFont(systemFont(13, QFont::Bold));
        painter.setPen(chrome.tileText);
        painter.drawText(circle, Qt::AlignCenter, text());
    }

    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

std::string demangled(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && readable != nullptr ? readable : name;
    std::free(readable);
    return result;
}

}  // namespace

std::vector<std::shared_ptr<ToolWindowController>>& ToolWindowController::openWindows() {
    static auto* windows = new std::vector<std::shared_ptr<ToolWindowController>>();
    return *windows;
}

void ToolWindowController::setContextHelp(HelpTopicProvider topicFor, HelpRequestHandler showHelp) {
    helpTopicProvider() = std::move(topicFor);
    helpRequestHandler() = std::move(showHelp);
}

ToolWindowController::ToolWindowController(const QString& title, QSize size) {
    // Before the window's combo boxes are first read.
    nameComboBoxesByTheirLabels();
    window_ = new EscapeClosingWindow();
    window_->setWindowTitle(title);
    window_->setMinimumSize(minimumWidth, minimumHeight);
    window_->setDelegate(this);

    windowLayout_ = new QVBoxLayout(window_);
    windowLayout_->setContentsMargins(0, 0, 0, 0);
    windowLayout_->setSpacing(0);

    // No window manager lets us put a button into the title bar, so the help button stands at the
    // right of a thin strip at the top of the window.
    auto* strip = new QWidget(window_);
    strip->setObjectName(QStringLiteral("contextHelpStrip"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(6, 2, 6, 0);
    stripLayout->addStretch(1);
    auto* button = new ContextHelpButton(strip);
    connect(button, &QAbstractButton::clicked, this, [this] { requestHelp(); });
    stripLayout->addWidget(button);
    helpButton_ = button;
    windowLayout_->addWidget(strip);
    // F1 asks for the same help as the button, as it does over the main window.
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), window_);
    connect(helpKey, &QShortcut::activated, this, [this] { requestHelp(); });
    // The window keeps the size asked for; the strip's height comes off the content.
    window_->resize(size.expandedTo(QSize(minimumWidth, minimumHeight)));
}

ToolWindowController::~ToolWindowController() {
    themeObserver_.reset();
    if (window_) {
        window_->setDelegate(nullptr);
        window_->hide();
        // Deleted from the event loop, after every connection to this controller is gone, so no
        // widget of a subclass calls back into a half-destroyed controller while it is torn down.
        window_->deleteLater();
    }
}

QWidget* ToolWindowController::contentView() const { return rootView_; }

std::string ToolWindowController::className() const { return demangled(typeid(*this).name()); }

std::string ToolWindowController::helpTopic() const {
    if (!fixedHelpTopic_.empty()) return fixedHelpTopic_;
    const HelpTopicProvider& provider = helpTopicProvider();
    return provider ? provider(*this) : std::string("overview");
}

void ToolWindowController::requestHelp() const { showContextHelp(helpTopic()); }

void ToolWindowController::showContextHelp(const std::string& topic) {
    if (const HelpRequestHandler& handler = helpRequestHandler()) handler(topic);
}

void ToolWindowController::applyTheme() {
    if (!window_) return;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    // The whole palette, so every button, field, list, header and scroll bar in the window inherits
    // the theme's colours, not only the background and the labels.
    window_->setPalette(ThemePalette::shared().widgetPalette());
    window_->setAutoFillBackground(true);
    if (rootView_) {
        QPalette contentPalette = rootView_->palette();
        contentPalette.setColor(QPalette::Window, chrome.background);
        rootView_->setPalette(contentPalette);
        rootView_->setAutoFillBackground(true);
    }
    if (helpButton_) helpButton_->update();
}

void ToolWindowController::present() {
    openWindows().push_back(shared_from_this());
    applyTheme();
    if (!themeObserver_) {
        QPointer<ToolWindowController> weak(this);
        themeObserver_ =
            NotificationCenter::shared().addObserver(AppSettings::didChangeNotification, [weak](const Notification&) {
                // One more main-queue turn, so the palette and every other observer of the change
                // have seen it before the window is coloured.
                auto recolour = [weak] {
                    Dispatch::main().async([weak] {
                        if (weak) weak->applyTheme();
                    });
                };
                if (Dispatch::isMainThread())
                    recolour();
                else
                    Dispatch::main().async(recolour);
            });
    }
    if (!window_) return;
    QScreen* screen = window_->screen() != nullptr ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ToolWindowController::releaseWindow() {
    auto& windows = openWindows();
    std::erase_if(windows, [this](const std::shared_ptr<ToolWindowController>& entry) { return entry.get() == this; });
}

void ToolWindowController::installRootView(QWidget* content) {
    if (!window_) return;
    auto* root = new AppearanceTrackingRootView(window_);
    QPointer<ToolWindowController> weak(this);
    root->onSystemAppearanceChanged = [weak] {
        if (weak) weak->applyTheme();
    };
    if (content != nullptr) addPinnedSubview(content, root, 0);
    if (rootView_) {
        windowLayout_->removeWidget(rootView_);
        delete rootView_;
    }
    windowLayout_->addWidget(root, 1);
    rootView_ = root;
}

bool ToolWindowController::windowShouldClose(EscapeClosingWindow&) { return true; }

void ToolWindowController::windowWillClose(EscapeClosingWindow&) {
    // Leaving the list may drop the last reference; keep the controller until the close event has
    // returned, then let it go.
    std::shared_ptr<ToolWindowController> keep = weak_from_this().lock();
    releaseWindow();
    if (keep) Dispatch::main().async([keep = std::move(keep)]() mutable { keep.reset(); });
}

}  // namespace skerro
