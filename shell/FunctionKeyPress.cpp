/*
 * Follows one mouse press through three flags and reports the action it leads to. press() starts
 * it and drag() adjusts it; whichever of holdElapsed() and release() ends it clears all flags, so
 * a press yields at most one action.
 */
#include "shell/FunctionKeyPress.h"

#include <algorithm>

namespace skerro {

// On a 66 x 66 tile the square starts at 42, 42; a tile smaller than 24 is all corner.
bool FunctionKeyPress::inCornerSquare(double x, double y, double width, double height) {
    return x >= std::max(width - cornerSquareSize, 0.0) && x <= width &&
           y >= std::max(height - cornerSquareSize, 0.0) && y <= height;
}

FunctionKeyPress::Outcome FunctionKeyPress::press(bool inCorner, bool inside) {
    tracking_ = false;
    pressed_ = false;
    armed_ = false;
    if (inCorner) return Outcome::openAlternates;
    tracking_ = true;
    pressed_ = true;
    armed_ = inside;
    return Outcome::none;
}

void FunctionKeyPress::drag(bool inside) {
    if (!tracking_) return;
    if (!inside) armed_ = false;
    pressed_ = inside;
}

FunctionKeyPress::Outcome FunctionKeyPress::holdElapsed() {
    if (!tracking_ || !armed_) return Outcome::none;
    // With tracking over, the release() that follows returns none and the primary command does not
    // run as well.
    tracking_ = false;
    pressed_ = false;
    armed_ = false;
    return Outcome::openAlternates;
}

FunctionKeyPress::Outcome FunctionKeyPress::release(bool inside) {
    if (!tracking_) return Outcome::none;
    tracking_ = false;
    pressed_ = false;
    armed_ = false;
    return inside ? Outcome::runPrimary : Outcome::none;
}

}  // namespace skerro
