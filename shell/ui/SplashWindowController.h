#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "shell/ui/SplashView.h"

namespace skerro {

// The start-up splash or the About window: a frameless window on top whose whole content is the
// splash scene, sized from the screen in the scene's proportions and centred. The start-up splash is
// shown without taking the focus; the About window takes it. Main thread only.
class SplashWindowController : public QObject {
    Q_OBJECT

public:
    using Mode = SplashView::Mode;

    // `reduceMotion`: nullopt asks the desktop (ReducedMotion).
    explicit SplashWindowController(Mode mode, double preferredWidth = 620,
                                    std::optional<bool> reduceMotion = std::nullopt);
    ~SplashWindowController() override;
    SplashWindowController(const SplashWindowController&) = delete;
    SplashWindowController& operator=(const SplashWindowController&) = delete;

    Mode mode() const { return mode_; }
    // Sets the start-up status; only a change reaches the view. True when something changed.
    bool update(const std::string& text, std::optional<double> fraction);
    const std::string& statusText() const { return text_; }
    std::optional<double> statusFraction() const { return fraction_; }

    // Fully opaque, in front; the About window also takes the focus.
    void showWindow();
    // Closes the window; nothing when it is already gone.
    void closeWindow();
    // The window, while it exists.
    SplashView* window() const { return window_; }
    bool isVisible() const { return window_ && window_->isVisible(); }

    // Legal & Privacy in the About window, after it closed.
    std::function<void()> onLegalPrivacy;

private:
    Mode mode_;
    std::string text_;
    std::optional<double> fraction_;
    QPointer<SplashView> window_;
};

}  // namespace skerro
