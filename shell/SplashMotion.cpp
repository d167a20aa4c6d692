/*
 * Computes the pose of the start-up animation from the time, along with the activity bar's fill
 * and text and the window's size and version line. Before walkInSeconds the walk-in formulas
 * apply; afterwards u counts from 0 and drives the dance and the folder flights. Both parts are
 * weighted down to 0 where they meet, so the limbs do not jump. With reduceMotion the pose stays
 * at rest.
 */
#include "shell/SplashMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Localizer.h"

namespace skerro {

namespace {

constexpr double pi = std::numbers::pi;

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// How far the dance has faded in, 0.32 s after the walk-in.
double danceWeight(double u) { return std::min(u / 0.32, 1.0); }

// The flight pulse of the 2.2 s period: rises and falls once while a folder flies.
double flightPhase(double u) { return (std::fmod(u, 2.2) - 0.23) / 1.66; }
double flightPulse(double u) {
    const double p = flightPhase(u);
    return p >= 0 && p < 1 ? std::sin(pi * p) : 0;
}
// Two periods make a round trip: u = 1 is in the forward flight, u = 3 in the backward one.
bool forwardFlight(double u) { return std::fmod(u, 4.4) < 2.2; }

// The walk-in fades in over 0.15 s and out over the last 0.35 s.
double walkWeight(double t) { return clamp01(std::min((SplashMotion::walkInSeconds - t) / 0.35, t / 0.15)); }

}  // namespace

double SplashMotion::legAngle(int index, bool isRight) const {
    if (reduceMotion) return 0;
    const double time = t();
    // Neighbouring legs are 0.85 of a half turn apart and the two sides a full half turn, so the
    // legs do not swing in step.
    const double phase = 0.85 * pi * index + (isRight ? pi : 0);
    if (time < walkInSeconds) {
        const double fadeIn = clamp01(time / 0.15);
        const double fadeOut = std::min((walkInSeconds - time) / 0.35, 1.0);
        return 9 * std::sin(17 * time + phase) * fadeOut * fadeIn;
    }
    const double u = time - walkInSeconds;
    const double r = danceWeight(u);
    // The swing reaches 9 between flights and 12 at the peak of one.
    return std::sin(9 * u + phase) * (9 * r + 3 * r * flightPulse(u));
}

double SplashMotion::clawAngle(bool isRight) const {
    if (reduceMotion) return 0;
    const double time = t();
    const double phase = isRight ? pi : 0;
    if (time < walkInSeconds) return 4 * std::sin(8 * time + phase) * walkWeight(time);
    const double u = time - walkInSeconds;
    const double r = danceWeight(u);
    // On a forward flight the left claw leans forward and the right one back; the other way round
    // on a backward flight.
    const double lean = 6 * r * flightPulse(u) * ((forwardFlight(u) != isRight) ? 1 : -1);
    return 10 * std::sin(6 * u + phase) * r + lean;
}

double SplashMotion::bodyLift() const {
    if (reduceMotion) return 0;
    const double time = t();
    if (time < walkInSeconds) return -0.018 * std::abs(std::sin(8.5 * time)) * walkWeight(time);
    const double u = time - walkInSeconds;
    // The absolute value gives one bounce per half wave, about every 0.52 s.
    return -0.042 * std::abs(std::sin(6 * u)) * danceWeight(u);
}

double SplashMotion::sway() const {
    if (reduceMotion || t() < walkInSeconds) return 0;
    const double u = t() - walkInSeconds;
    return 4 * std::sin(3 * u) * danceWeight(u);
}

double SplashMotion::mascotCentreX() const {
    if (reduceMotion || t() >= walkInSeconds) return 0.5;
    const double g = clamp01(t() / walkInSeconds);
    // Eases in and out from outside the left edge to the middle: g = 0 gives -0.25, 0.5 gives
    // 0.125 and 1 gives 0.5.
    return 0.75 * g * g * (3 - 2 * g) - 0.25;
}

std::optional<SplashMotion::Folder> SplashMotion::flyingFolder() const {
    if (reduceMotion || t() < walkInSeconds) return std::nullopt;
    const double u = t() - walkInSeconds;
    const double p = flightPhase(u);
    const bool flying = p >= 0 && p < 1;
    // Clamped so that the folder rests at the end of its path between flights: a forward flight
    // stops at x = 0.76, exactly where the backward one starts.
    const double q = clamp01(p);
    const double s = q * q * (3 - 2 * q);
    Folder folder;
    folder.forward = forwardFlight(u);
    folder.x = folder.forward ? 0.24 + 0.52 * s : 0.76 - 0.52 * s;
    // An arc that starts and ends at 0.375 and reaches 0.185 halfway.
    folder.y = flying ? 0.375 - 0.76 * p * (1 - p) : 0.375;
    folder.rotation = flying ? 18 * std::sin(2 * pi * p) * (folder.forward ? 1 : -1) : 0;
    folder.opacity = std::min(u / 0.18, 1.0);
    return folder;
}

ActivityBarFill activityBarFill(double elapsed, bool reduceMotion, std::optional<double> progress) {
    // NaN is tested first because clamping would let it through.
    if (progress) return {std::isnan(*progress) ? 0 : clamp01(*progress), 0};
    constexpr double segment = 0.3;
    if (reduceMotion) return {segment, (1 - segment) / 2};
    const double cycle = std::max(elapsed, 0.0) / 2;
    // A cycle takes 2 s and moves the segment from -0.3, just before the bar, through 0.35 to 1,
    // just past its end, so the restart is not seen.
    return {segment, (1 + segment) * (cycle - std::floor(cycle)) - segment};
}

std::string activityBarValue(std::optional<double> progress) {
    if (!progress) return localized("Finding applications…");
    // The start-up status never reports a fraction that is not a number; such a one reads as none done.
    const double percent = std::isfinite(*progress) ? std::trunc(*progress * 100) : 0;
    // The fraction was cut, not rounded: 0.999 shows 99%, so 100% does not appear early.
    return formatString("%ld%%", {static_cast<long>(percent)});
}

SplashSize splashWindowSize(double preferredWidth, std::optional<double> visibleScreenWidth) {
    const double visible = visibleScreenWidth.value_or(1280);
    // On a 1280 wide screen a preferred 600 grows to 1024 and is capped at 960. On a 380 wide one
    // the last bound gives 400, so the window can be wider than the screen.
    const double width = std::min({std::max(preferredWidth, 0.8 * visible), 960.0, std::max(400.0, visible - 24)});
    return {width, width * 740 / 1536};
}

std::string splashVersionText(std::optional<std::string> shortVersion, std::optional<std::string> build) {
    return localizedFormat("Version %@ · Build %@", {shortVersion.value_or("2.4.77"), build.value_or("78")});
}

}  // namespace skerro
