/*
 * Checks the splash animation as pure functions of time, with no window or timer: each case asks
 * for the figure, folder, bar or window size at one moment and compares numbers. Time has two
 * parts, a walk-in of 2.2 seconds and then a dance, whose own time the tests call u, so t is 2.2 +
 * u. With reduced motion the figure stands still in the middle and no folder flies.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "shell/SplashMotion.h"

using namespace skerro;

namespace {

// Motion is on by default, so most cases name only the time.
SplashMotion at(double t, bool reduce = false) { return SplashMotion{t, reduce}; }

}  // namespace

TEST(SplashMotionTest, TheMascotWalksInFromTheLeftAndRestsInTheMiddle) {
    struct Case {
        double t;
        bool reduce;
        double x;
    };
    // Positions are fractions of the scene width, held at the end values outside the walk.
    // Halfway, at 1.1 s, the centre is midway between -0.25 and 0.5, which is 0.125.
    for (const Case& c : {Case{-1, false, -0.25}, Case{0, false, -0.25}, Case{1.1, false, 0.125}, Case{2.2, false, 0.5},
                          Case{9, false, 0.5}, Case{0, true, 0.5}, Case{1.1, true, 0.5}}) {
        EXPECT_NEAR(at(c.t, c.reduce).mascotCentreX(), c.x, 1e-12) << "t " << c.t << " reduce " << c.reduce;
    }
}

TEST(SplashMotionTest, AnglesLiftAndSwayFollowTheWalkAndTheDance) {
    constexpr double pi = 3.14159265358979323846;
    struct Case {
        const char* name;
        double t;
        // Leg 1 runs 0.85 pi ahead of leg 0, and the right side a further pi ahead of the left, so
        // one sample of each covers both shifts.
        double leg0Left, leg1Right, clawLeft, clawRight, lift, sway;
    };
    // At t = 0 and t = 2.2 the figure is at rest; in the walk the legs swing 9° at full weight; in the
    // dance the first flight (u = 1.06, p = 0.5, pulse 1) adds 3° to the legs and leans the claws.
    const double walk = 1.0;  // fadeIn 1, fadeOut 1
    const double u = 1.06;
    // The zeros at the start come from the fade weight, not from the sines: at t = 0 the right
    // leg's sine is sin(1.85 pi), about -0.45, which would be some -4° at full weight. At u = 0.16
    // the dance has half its weight, hence 4.5 of 9, 5 of 10 and 2 of 4. The claws lean by +6 and
    // -6 on a forward flight and swap signs on a backward one.
    const std::vector<Case> cases = {
        {"start", 0, 0, 0, 0, 0, 0, 0},
        {"walk-in ends", 2.2, 0, 0, 0, 0, 0, 0},
        {"walking", walk, 9 * std::sin(17 * walk), 9 * std::sin(17 * walk + 0.85 * pi + pi), 4 * std::sin(8 * walk),
         4 * std::sin(8 * walk + pi), -0.018 * std::abs(std::sin(8.5 * walk)), 0},
        {"first flight", 2.2 + u, std::sin(9 * u) * 12, std::sin(9 * u + 0.85 * pi + pi) * 12, 10 * std::sin(6 * u) + 6,
         10 * std::sin(6 * u + pi) - 6, -0.042 * std::abs(std::sin(6 * u)), 4 * std::sin(3 * u)},
        {"second flight, backward", 2.2 + u + 2.2, std::sin(9 * (u + 2.2)) * 12,
         std::sin(9 * (u + 2.2) + 0.85 * pi + pi) * 12, 10 * std::sin(6 * (u + 2.2)) - 6,
         10 * std::sin(6 * (u + 2.2) + pi) + 6, -0.042 * std::abs(std::sin(6 * (u + 2.2))),
         4 * std::sin(3 * (u + 2.2))},
        {"dance fading in", 2.2 + 0.16, std::sin(9 * 0.16) * 4.5, std::sin(9 * 0.16 + 0.85 * pi + pi) * 4.5,
         5 * std::sin(6 * 0.16), 5 * std::sin(6 * 0.16 + pi), -0.021 * std::abs(std::sin(6 * 0.16)),
         2 * std::sin(3 * 0.16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SplashMotion motion = at(c.t);
        EXPECT_NEAR(motion.legAngle(0, false), c.leg0Left, 1e-9);
        EXPECT_NEAR(motion.legAngle(1, true), c.leg1Right, 1e-9);
        EXPECT_NEAR(motion.clawAngle(false), c.clawLeft, 1e-9);
        EXPECT_NEAR(motion.clawAngle(true), c.clawRight, 1e-9);
        EXPECT_NEAR(motion.bodyLift(), c.lift, 1e-9);
        EXPECT_NEAR(motion.sway(), c.sway, 1e-9);

        const SplashMotion still = at(c.t, true);
        // Exact zero is expected, not a small number, for all four legs with the sides
        // alternating.
        for (int leg = 0; leg < 4; ++leg) EXPECT_EQ(still.legAngle(leg, leg % 2 == 0), 0);
        EXPECT_EQ(still.clawAngle(false), 0);
        EXPECT_EQ(still.bodyLift(), 0);
        EXPECT_EQ(still.sway(), 0);
        EXPECT_FALSE(still.flyingFolder());
    }
}

TEST(SplashMotionTest, TheFolderFliesAlternatelyAndRestsAtThePaneEdgesBetweenFlights) {
    struct Case {
        double u;
        double x, y, rotation, opacity;
        bool forward;
    };
    // A flight begins 0.23 s into each period of 2.2 s and lasts 1.66 s, so its middle is at 0.23
    // + 0.83 = 1.06, then 3.26 and 5.46. At u = 2.0 the first flight is over (0.23 + 1.66 = 1.89)
    // and the folder waits on the right; `forward` changes only with the next period.
    const std::vector<Case> cases = {
        {0, 0.24, 0.375, 0, 0, true},       // before the first flight, faded out
        {0.09, 0.24, 0.375, 0, 0.5, true},  // fading in
        {1.06, 0.5, 0.185, 0, 1, true},     // the middle of the first flight
        {2.0, 0.76, 0.375, 0, 1, true},     // landed on the right
        {3.26, 0.5, 0.185, 0, 1, false},    // the middle of the second flight, moving left
        {4.3, 0.24, 0.375, 0, 1, false},    // landed on the left
        {5.46, 0.5, 0.185, 0, 1, true},     // forward again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("u " + std::to_string(c.u));
        const auto folder = at(2.2 + c.u).flyingFolder();
        ASSERT_TRUE(folder);
        EXPECT_NEAR(folder->x, c.x, 1e-9);
        EXPECT_NEAR(folder->y, c.y, 1e-9);
        EXPECT_NEAR(folder->rotation, c.rotation, 1e-9);
        EXPECT_NEAR(folder->opacity, c.opacity, 1e-9);
        EXPECT_EQ(folder->forward, c.forward);
    }
    // A quarter into a flight the folder tilts by the full 18°, the other way on a backward flight.
    EXPECT_NEAR(at(2.2 + 0.23 + 0.415).flyingFolder()->rotation, 18, 1e-9);
    // 0.415 s is a quarter of the 1.66 s flight; the extra 2.2 moves the same moment into the
    // backward flight.
    EXPECT_NEAR(at(2.2 + 2.2 + 0.23 + 0.415).flyingFolder()->rotation, -18, 1e-9);
    EXPECT_FALSE(at(2.19).flyingFolder()) << "no folder during the walk-in";
}

TEST(SplashMotionTest, TheActivityBarSweepsWithoutProgressAndFillsWithIt) {
    struct Case {
        double t;
        bool reduce;
        std::optional<double> progress;
        double width, offset;
        std::string value;
    };
    // Without progress a piece of width 0.3 starts just outside the left edge at -0.3, is centred
    // after one second at (1 - 0.3) / 2 = 0.35, and is back at the start after two. Reduced motion
    // keeps it centred at any time. With progress the width is held between 0 and 1 but the label
    // is not, so 1.7 fills the bar and reads "170%". The label cuts off decimals: 0.426 gives 42,
    // not 43.
    const std::vector<Case> cases = {
        {0, false, std::nullopt, 0.3, -0.3, "Finding applications…"},
        {1, false, std::nullopt, 0.3, 0.35, "Finding applications…"},
        {2, false, std::nullopt, 0.3, -0.3, "Finding applications…"},
        {1, true, std::nullopt, 0.3, 0.35, "Finding applications…"},
        {0.5, true, std::nullopt, 0.3, 0.35, "Finding applications…"},
        {1, false, 0.426, 0.426, 0, "42%"},
        {1, false, 1.7, 1, 0, "170%"},
        {1, false, -0.2, 0, 0, "-20%"},
        {1, false, 0.25, 0.25, 0, "25%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("t " + std::to_string(c.t) + " progress " + (c.progress ? std::to_string(*c.progress) : "none"));
        const ActivityBarFill fill = activityBarFill(c.t, c.reduce, c.progress);
        EXPECT_NEAR(fill.width, c.width, 1e-9);
        EXPECT_NEAR(fill.offset, c.offset, 1e-9);
        EXPECT_EQ(activityBarValue(c.progress), c.value);
    }
    // Converting NaN to an integer is undefined in C++, so it needs an answer of its own.
    EXPECT_EQ(activityBarValue(std::nan("")), "0%");
}

TEST(SplashMotionTest, TheWindowFollowsTheScreenWidthInTheSceneProportions) {
    struct Case {
        std::optional<double> visible;
        double width, height;
    };
    // The width is 80% of the screen, 819.2 for 1024, up to 960, which also serves when no screen
    // is known. Narrow screens give up a larger share: 576 of 600, and all of 400. The height
    // keeps the ratio 960 to 462.5.
    for (const Case& c : {Case{1440, 960, 462.5}, Case{1024, 819.2, 394.6666}, Case{600, 576, 277.5},
                          Case{400, 400, 192.7083}, Case{std::nullopt, 960, 462.5}, Case{3000, 960, 462.5}}) {
        SCOPED_TRACE(c.visible ? std::to_string(*c.visible) : "no screen");
        const SplashSize size = splashWindowSize(620, c.visible);
        EXPECT_NEAR(size.width, c.width, 1e-3);
        EXPECT_NEAR(size.height, c.height, 1e-3);
    }
    EXPECT_EQ(splashVersionText("2.5", "90"), "Version 2.5 · Build 90");
    EXPECT_EQ(splashVersionText(std::nullopt, std::nullopt), "Version 2.4.77 · Build 78");
}
