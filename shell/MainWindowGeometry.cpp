/*
 * Pure arithmetic for the window's layout: no function keeps state, so each result depends on the
 * arguments alone. A split ratio read by storedSplitRatio fits layoutWorkspace, which turns it
 * into panel frames, or positionForRatio, which gives only the divider's place. In the other
 * direction dragPosition limits a pointer position, and storableRatio turns that into a ratio
 * storedSplitRatio will accept again. ensureVisible stands apart and works on the whole window
 * against the screens.
 */
#include "shell/MainWindowGeometry.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace skerro::MainWindowGeometry {

double storedSplitRatio(const std::optional<nlohmann::json>& stored) {
    if (!stored || !stored->is_number()) return 0.5;
    const double ratio = stored->get<double>();
    // The finite test has to stay: NaN compares false with both limits and would otherwise pass as
    // a valid ratio.
    if (!std::isfinite(ratio) || ratio < lowestStoredRatio || ratio > highestStoredRatio) return 0.5;
    return ratio;
}

MainAreaFrames layoutMainArea(double width, double height, bool sidebarShown, bool previewShown, double sidebarWidth,
                              double previewWidth) {
    MainAreaFrames frames;
    double x = 0;
    double remaining = width;
    if (sidebarShown) {
        // The sidebar gives way in narrow windows: at width 600 the cap is 216, so the default 258
        // shrinks to 216. Below a width of about 444 the cap stays at 160.
        const double columnWidth = std::min(sidebarWidth, std::max(0.36 * width, minimumSidebarWidth));
        frames.sidebar = LayoutRect{0, 0, columnWidth, height};
        x = columnWidth + 1;
        remaining = width - (columnWidth + 1);
    }
    if (previewShown) {
        frames.preview = LayoutRect{width - previewWidth, 0, previewWidth, height};
        remaining -= previewWidth + 1;
    }
    frames.center = LayoutRect{x, 0, std::max(remaining, 0.0), height};
    return frames;
}

WorkspaceFrames layoutWorkspace(double width, double height, bool showsInspector, bool showsQueue, double ratio,
                                double thickness) {
    const double W = std::max(width, 0.0);
    const double H = std::max(height, 0.0);
    double queue = 0;
    double inspector = 0;
    if (showsInspector) {
        // The inspector takes precedence over the queue. A height of 600 gives it 282; the limits
        // 190 and 330 take over below about 404 and above about 702.
        inspector = std::clamp(0.47 * H, 190.0, 330.0);
    } else if (showsQueue && H > 350) {
        queue = std::min(0.3 * H, queueHeight);
    }
    WorkspaceFrames frames;
    frames.separator = queue + inspector > 0 ? 1 : 0;
    const double panelHeight = std::max(H - queue - inspector - frames.separator, 0.0);
    frames.split = LayoutRect{0, 0, W, panelHeight};

    const double r = std::clamp(ratio, lowestLayoutRatio, highestLayoutRatio);
    const double available = W - thickness;
    if (available >= 0) {
        // Neither panel gets less than m. With 1000 available and ratio 0.1, the left panel is
        // raised from 100 to 280 and the right gets 720; with 400 available m is 200, so both get
        // 200 whatever the ratio.
        const double m = std::min(0.5 * available, 280.0);
        const double left = std::min(std::max(r * available, m), available - m);
        frames.leftPanel = LayoutRect{0, 0, left, panelHeight};
        frames.rightPanel = LayoutRect{left + thickness, 0, std::max(available - left, 0.0), panelHeight};
    } else {
        frames.leftPanel = LayoutRect{0, 0, 0, panelHeight};
        frames.rightPanel = LayoutRect{thickness, 0, 0, panelHeight};
    }
    frames.queue = LayoutRect{0, panelHeight + frames.separator, W, queue};
    frames.inspector = LayoutRect{0, panelHeight + frames.separator, W, inspector};
    return frames;
}

LayoutRect dividerHitRect(double firstPaneRight, double thickness, double height) {
    const double centre = firstPaneRight + thickness * 0.5;
    // Half of the width returned below, so the band stays centred on the divider: thickness 7 at
    // 400 gives 394.5 to 412.5.
    const double half = std::max(thickness * 0.5 + 3, 9.0);
    return LayoutRect{centre - half, 0, std::max(thickness + 6, 18.0), height};
}

double minimumPaneWidth(double availableWidth) { return std::min(0.5 * availableWidth, 280.0); }

// `x` is taken as the divider's centre, the result is its left edge. With 1000 available and
// thickness 7, x = 500 gives 496.5 and x = 100 is raised to 280.
double dragPosition(double x, double availableWidth, double thickness) {
    const double m = minimumPaneWidth(availableWidth);
    // When the two limits cross, the minimum wins.
    return std::max(std::min(x - thickness * 0.5, availableWidth - m), m);
}

double positionForRatio(double ratio, double availableWidth) {
    const double m = std::clamp(availableWidth * 0.5, 1.0, 280.0);
    return std::min(std::max(ratio * availableWidth, m), availableWidth - m);
}

double storableRatio(double position, double availableWidth) {
    // `availableWidth` must be above 0, as it is the divisor. Position 50 of 1000 is 0.05 and is
    // stored as 0.12.
    return std::clamp(position / availableWidth, lowestStoredRatio, highestStoredRatio);
}

LayoutRect ensureVisible(const LayoutRect& frame, const std::vector<LayoutRect>& screens,
                         const LayoutRect& referenceScreen) {
    double largest = 0;
    for (const LayoutRect& screen : screens) {
        const double left = std::max(frame.x, screen.x);
        const double top = std::max(frame.y, screen.y);
        const double right = std::min(frame.right(), screen.right());
        const double bottom = std::min(frame.y + frame.height, screen.y + screen.height);
        // Overlaps are compared, not added up, so one screen alone must show the required fifth.
        if (right > left && bottom > top) largest = std::max(largest, (right - left) * (bottom - top));
    }
    if (largest >= 0.2 * frame.area()) return frame;
    const LayoutRect inset{referenceScreen.x + 24, referenceScreen.y + 24, referenceScreen.width - 48,
                           referenceScreen.height - 48};
    // The size only ever shrinks. On a 1200-wide reference screen at x = 0 the inset is 1152: a
    // 1400-wide frame becomes 1152 at x = 24, an 800-wide one keeps its width at x = 200.
    const double width = std::min(frame.width, inset.width);
    const double height = std::min(frame.height, inset.height);
    return LayoutRect{inset.x + (inset.width - width) / 2, inset.y + (inset.height - height) / 2, width, height};
}

}  // namespace skerro::MainWindowGeometry
