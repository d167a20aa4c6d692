#pragma once

#include <optional>
#include <string>

namespace skerro {

// The motion of the splash and About scene as pure functions of the time since the view appeared
// (t, in seconds) and of whether the desktop asks for reduced motion. The mascot walks in during the
// first 2.2 s, then dances while a folder flies between the two panes every 2.2 s, alternating its
// direction. With reduced motion every value is at rest.
struct SplashMotion {
    static constexpr double walkInSeconds = 2.2;

    double elapsed = 0;  // t; a negative time counts as 0
    bool reduceMotion = false;

    // The angle in degrees of leg `index` (0 to 3) on its side, about its pivot.
    double legAngle(int index, bool isRight) const;
    // The angle in degrees of a claw about its pivot.
    double clawAngle(bool isRight) const;
    // The figure's vertical offset as a fraction of the mascot's height; negative lifts it.
    double bodyLift() const;
    // The whole figure's rotation in degrees about its centre.
    double sway() const;
    // The mascot's centre as a fraction of the view's width: from −0.25 to 0.5 during the walk-in.
    double mascotCentreX() const;

    // The flying folder, when one is drawn.
    struct Folder {
        double x = 0;         // centre, fraction of the view's width
        double y = 0;         // centre, fraction of the view's height
        double rotation = 0;  // degrees
        double opacity = 0;
        bool forward = true;  // left to right
    };
    std::optional<Folder> flyingFolder() const;

    double t() const { return elapsed > 0 ? elapsed : 0; }
};

// The start-up activity bar: the filled segment's width and its offset from the leading edge, both as
// fractions of the bar's width. Without a known progress a segment of 0.3 sweeps across every 2 s
// (still in the middle with reduced motion); a progress is clamped to 0...1 and fills from the left.
struct ActivityBarFill {
    double width = 0;
    double offset = 0;
};
ActivityBarFill activityBarFill(double elapsed, bool reduceMotion, std::optional<double> progress);
// What the bar says to assistive technologies: "Finding applications…" or the percentage ("42%").
std::string activityBarValue(std::optional<double> progress);

// The splash and About windows' size for a visible screen width (1280 without a screen): at least the
// preferred width or 0.8 of the screen, at most 960 and the screen less 24 points (never below 400),
// in the proportions 1536 × 740.
struct SplashSize {
    double width = 0;
    double height = 0;
};
SplashSize splashWindowSize(double preferredWidth, std::optional<double> visibleScreenWidth);

// "Version 2.5 · Build 90"; a missing part falls back to the release the program was first built as.
std::string splashVersionText(std::optional<std::string> shortVersion, std::optional<std::string> build);

}  // namespace skerro
