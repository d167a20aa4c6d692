#pragma once

#include <chrono>

namespace skerro {

// One press of the mouse on a function-key tile that has alternate commands. A press in the corner
// square under the arrow asks for the alternates at once; any other press shows the tile pressed and
// arms the hold timer, which asks for the alternates when the button is still held after
// `holdDuration` and the pointer never left the tile; a release inside the tile before that runs the
// primary command. Once the pointer has left the tile the hold timer stays off for the rest of the
// press, even when it comes back. The tile keeps the clock (a timer) and calls holdElapsed() when
// `holdDuration` has passed since press() while holdArmed().
class FunctionKeyPress {
public:
    static constexpr std::chrono::milliseconds holdDuration{480};
    static constexpr double cornerSquareSize = 24;

    enum class Outcome { none, openAlternates, runPrimary };

    // Whether a point (tile coordinates, origin top-left, y down) lies in the square of
    // cornerSquareSize in the bottom-right corner of a tile of that size.
    static bool inCornerSquare(double x, double y, double width, double height);

    // The button goes down; `inCorner` from inCornerSquare, `inside` whether the point is in the tile.
    Outcome press(bool inCorner, bool inside);
    // The pointer moved with the button down.
    void drag(bool inside);
    // The hold time has passed.
    Outcome holdElapsed();
    // The button comes up.
    Outcome release(bool inside);

    bool tracking() const { return tracking_; }  // between press() and the end of the press
    bool pressed() const { return pressed_; }    // the tile shows its pressed look
    bool holdArmed() const { return armed_; }

private:
    bool tracking_ = false;
    bool pressed_ = false;
    bool armed_ = false;
};

}  // namespace skerro
