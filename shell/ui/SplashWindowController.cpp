/*
 * Builds the splash scene as a parentless, frameless window, sizes and centres it on the primary
 * screen, and passes status changes on to it. The constructor only prepares the window;
 * showWindow() brings it up, and for the About mode also activates it. The view's requests come
 * back through two callbacks set here. The window is held by a QPointer, so the later methods test
 * it before use.
 */
#include "shell/ui/SplashWindowController.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "platform/Localizer.h"
#include "platform/ui/ReducedMotion.h"
#include "shell/SplashMotion.h"

namespace skerro {

SplashWindowController::SplashWindowController(Mode mode, double preferredWidth, std::optional<bool> reduceMotion)
    : mode_(mode), text_(localized("Starting Skerro Duvane …")) {
    window_ = new SplashView(mode, reduceMotion.value_or(ReducedMotion::isRequested()));
    // A tool window on top without a frame; the start-up splash never takes the focus.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (mode == Mode::startup) flags |= Qt::WindowDoesNotAcceptFocus;
    window_->setWindowFlags(flags);
    window_->setAttribute(Qt::WA_ShowWithoutActivating, mode == Mode::startup);
    window_->setWindowTitle(QString::fromStdString(localized("Skerro Duvane")));
    window_->onClose = [this] { closeWindow(); };
    // The handler is looked up when the view reports, so the owner can set onLegalPrivacy after
    // construction; while it is empty the report does nothing.
    window_->onLegalPrivacy = [this] {
        if (onLegalPrivacy) onLegalPrivacy();
    };

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the size follows from the preferred width alone, and the window is not
    // moved.
    const std::optional<double> visible =
        screen ? std::optional<double>(screen->availableGeometry().width()) : std::nullopt;
    const SplashSize size = splashWindowSize(preferredWidth, visible);
    window_->resize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Half the size is taken off the centre: a window 620 wide starts 310 to its left.
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
}

SplashWindowController::~SplashWindowController() {
    // Deleted from the event loop: the controller may go while its window's fade or button reports.
    if (window_) {
        // Hidden at once, since deleteLater() acts only when control is back in the event loop.
        window_->hide();
        window_->deleteLater();
    }
}

bool SplashWindowController::update(const std::string& text, std::optional<double> fraction) {
    // Frequent progress reports with the same values must not redraw the scene.
    if (text == text_ && fraction == fraction_) return false;
    text_ = text;
    fraction_ = fraction;
    if (window_) window_->setStatus(text_, fraction_);
    return true;
}

void SplashWindowController::showWindow() {
    if (!window_) return;
    window_->setWindowOpacity(1.0);
    window_->show();
    window_->raise();
    if (mode_ == Mode::about) {
        window_->activateWindow();
        window_->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void SplashWindowController::closeWindow() {
    if (window_) window_->close();
}

}  // namespace skerro
