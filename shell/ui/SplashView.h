#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QImage>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QAbstractButton;

namespace skerro {

// The scene of the start-up splash and the About window, painted with QPainter from the window's size
// and the time since it appeared (SplashMotion): the backdrop, two file panes, the mascot walking in
// and dancing, a folder flying between the panes, the title and subtitle, then either the start-up
// status with its activity bar or the About texts with Close and Legal & Privacy. It repaints at most
// 30 times a second, and not at all when the desktop asks for reduced motion.
class SplashView : public QWidget {
    Q_OBJECT

public:
    enum class Mode { startup, about };

    SplashView(Mode mode, bool reduceMotion, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    bool reducesMotion() const { return reduceMotion_; }
    // The start-up status: text and the fraction done (none while unknown).
    void setStatus(const std::string& text, std::optional<double> fraction);

    // Closes the window (About: the buttons, Return, Escape and a click on the scene).
    std::function<void()> onClose;
    // Legal & Privacy, after the window closed.
    std::function<void()> onLegalPrivacy;

    // Seconds since the view appeared; a fixed time for tests and pictures.
    double elapsed() const;
    void setElapsedForTesting(std::optional<double> seconds);
    bool isAnimating() const { return frameTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend struct SplashViewTestAccess;
    // Where the About texts and Close stand, in the view's coordinates: each below the one before with
    // a gap, Close clear of the bottom edge.
    struct AboutLayout {
        double titleBaseline = 0;
        double titleBottom = 0;
        double versionCentre = 0;
        double versionHeight = 0;
        QRectF description;
        double copyrightCentre = 0;
        double closeTop = 0;
    };
    AboutLayout aboutLayout() const;
    // The painted texts, for screen readers: the subtitle and status, or the About texts.
    void updateAccessibleDescription();
    void requestClose();
    void layoutButtons();
    void paintBackdrop(QPainter& painter) const;
    void paintPanes(QPainter& painter) const;
    void paintMascot(QPainter& painter, double t) const;
    void paintFlight(QPainter& painter, double t) const;
    void paintTexts(QPainter& painter, double t) const;

    Mode mode_;
    bool reduceMotion_;
    std::string statusText_;
    std::optional<double> statusFraction_;
    QElapsedTimer launchedAt_;
    std::optional<double> fixedElapsed_;
    QTimer frameTimer_;
    QImage parts_[11];
    QAbstractButton* closeButton_ = nullptr;
    QAbstractButton* cornerCloseButton_ = nullptr;
    QAbstractButton* legalButton_ = nullptr;
};

}  // namespace skerro
