/*
 * Follows one mouse press on a function-key tile from press through drag to release or to the hold
 * timer. FunctionKeyPress is a small state machine: each event returns what the caller has to do
 * now, which is to run the primary command, open the alternates or do nothing. Whichever of
 * release and holdElapsed comes first settles the press, and later events of that press return
 * none.
 */
#include <gtest/gtest.h>

#include "shell/FunctionKeyPress.h"

using namespace skerro;
using PressOutcome = FunctionKeyPress::Outcome;

TEST(FunctionKeyPressTest, TheCornerSquareIsTheBottomRight24Pixels) {
    struct Case {
        double x, y, width, height;
        bool inside;
    };
    // For a tile of 100 by 56 the square starts at x = 100 - 24 = 76 and y = 56 - 24 = 32. Both
    // the inner and the outer edges belong to it, while a point beyond the tile, such as x = 101,
    // does not.
    for (const Case& c : std::initializer_list<Case>{
             {90, 50, 100, 56, true},
             {76, 32, 100, 56, true},
             {75.9, 50, 100, 56, false},
             {90, 31.9, 100, 56, false},
             {100, 56, 100, 56, true},
             {101, 50, 100, 56, false},
             {0, 0, 20, 20, true},  // a tile smaller than the square is all corner
         }) {
        EXPECT_EQ(FunctionKeyPress::inCornerSquare(c.x, c.y, c.width, c.height), c.inside)
            << c.x << "," << c.y << " in " << c.width << "x" << c.height;
    }
}

TEST(FunctionKeyPressTest, ACornerPressOpensTheAlternatesAtOnceWithoutAPressedLook) {
    FunctionKeyPress press;
    // The first argument says that the press landed in the corner square. The press is finished at
    // once, which is why tracking is off before the button is released.
    EXPECT_EQ(press.press(true, true), PressOutcome::openAlternates);
    EXPECT_FALSE(press.pressed());
    EXPECT_FALSE(press.tracking());
    EXPECT_EQ(press.release(true), PressOutcome::none) << "the release of that press runs nothing";
    EXPECT_EQ(press.holdElapsed(), PressOutcome::none);
}

TEST(FunctionKeyPressTest, HoldingOpensTheAlternatesAndAnEarlierReleaseRunsThePrimaryCommand) {
    FunctionKeyPress held;
    EXPECT_EQ(held.press(false, true), PressOutcome::none);
    EXPECT_TRUE(held.pressed());
    EXPECT_TRUE(held.holdArmed());
    // Movement inside the tile leaves the hold armed.
    held.drag(true);
    EXPECT_EQ(held.holdElapsed(), PressOutcome::openAlternates);
    EXPECT_FALSE(held.pressed());
    EXPECT_EQ(held.release(true), PressOutcome::none) << "the primary command does not run after the hold";

    FunctionKeyPress clicked;
    clicked.press(false, true);
    EXPECT_EQ(clicked.release(true), PressOutcome::runPrimary);
    EXPECT_FALSE(clicked.pressed());
    EXPECT_EQ(clicked.holdElapsed(), PressOutcome::none) << "a late timer does nothing";
    EXPECT_EQ(clicked.release(true), PressOutcome::none) << "one press, one command";
}

TEST(FunctionKeyPressTest, LeavingTheTileCancelsTheHoldForThatPress) {
    FunctionKeyPress back;
    back.press(false, true);
    back.drag(false);
    EXPECT_FALSE(back.pressed());
    EXPECT_FALSE(back.holdArmed());
    back.drag(true);
    EXPECT_TRUE(back.pressed()) << "pressed shows whether the pointer is inside";
    EXPECT_FALSE(back.holdArmed()) << "the hold stays off once the pointer has left";
    EXPECT_EQ(back.holdElapsed(), PressOutcome::none);
    // Coming back restores the click but not the hold, so the release still runs the primary
    // command.
    EXPECT_EQ(back.release(true), PressOutcome::runPrimary);

    FunctionKeyPress away;
    away.press(false, true);
    away.drag(false);
    EXPECT_EQ(away.release(false), PressOutcome::none);

    FunctionKeyPress next;  // a new press arms the timer again
    next.press(false, true);
    next.drag(false);
    next.release(false);
    next.press(false, true);
    EXPECT_TRUE(next.holdArmed());
}
