#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace skerro {

// A rectangle in points, origin top left, y growing downward.
struct LayoutRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double area() const { return width * height; }
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// Where the main window's views go, computed apart from the views: the three columns of the main
// area, the panels and the bottom slot of the workspace, the divider between the panels and its
// ratio, and the window's own frame on the screens.
namespace MainWindowGeometry {

inline constexpr double defaultSidebarWidth = 258;
inline constexpr double minimumSidebarWidth = 160;
inline constexpr double defaultPreviewWidth = 320;
// The queue pane: its header and four rows of jobs before it scrolls.
inline constexpr double queueHeight = 216;
// The thickness of the divider between the panels.
inline constexpr double dividerThickness = 7;

// The split ratio limits: stored and restored from 0.12 to 0.88, laid out from 0.1 to 0.9.
inline constexpr double lowestStoredRatio = 0.12;
inline constexpr double highestStoredRatio = 0.88;
inline constexpr double lowestLayoutRatio = 0.1;
inline constexpr double highestLayoutRatio = 0.9;

// "panels.splitRatio" as the layout takes it at start: a number from 0.12 to 0.88 inclusive, anything
// else (missing, another type, out of range) 0.5.
double storedSplitRatio(const std::optional<nlohmann::json>& stored);

// The three columns; a hidden column has no frame. The centre takes what the others leave, with a
// 1-point separator after the sidebar and before the preview.
struct MainAreaFrames {
    std::optional<LayoutRect> sidebar;
    std::optional<LayoutRect> preview;
    LayoutRect center;
};
MainAreaFrames layoutMainArea(double width, double height, bool sidebarShown, bool previewShown,
                              double sidebarWidth = defaultSidebarWidth, double previewWidth = defaultPreviewWidth);

// The centre column: the split view with the two panels on top, the queue pane or the archive
// inspector in the bottom slot below a 1-point separator.
struct WorkspaceFrames {
    LayoutRect split;
    LayoutRect leftPanel;   // in split view coordinates
    LayoutRect rightPanel;  // in split view coordinates
    LayoutRect queue;       // height 0 when it has no room or is not shown
    LayoutRect inspector;   // height 0 unless shown
    double separator = 0;   // 1 when the bottom slot is used
};
WorkspaceFrames layoutWorkspace(double width, double height, bool showsInspector, bool showsQueue, double ratio,
                                double thickness = dividerThickness);

// The band around the divider that takes the mouse, in split view coordinates.
LayoutRect dividerHitRect(double firstPaneRight, double thickness, double height);
// The smallest a panel may be while the divider is dragged: half the room, at most 280.
double minimumPaneWidth(double availableWidth);
// The divider position a drag to `x` gives, kept a minimum pane width from either side.
double dragPosition(double x, double availableWidth, double thickness);
// The divider position for a ratio (the smaller of 280 and half the room kept from either side).
double positionForRatio(double ratio, double availableWidth);
// A position as a ratio of the room, limited to 0.12 ... 0.88.
double storableRatio(double position, double availableWidth);

// The window frame moved back onto a screen: unchanged while at least a fifth of it lies on some
// screen; otherwise centred on the reference screen's visible frame inset by 24 points, shrunk to fit.
LayoutRect ensureVisible(const LayoutRect& frame, const std::vector<LayoutRect>& screens,
                         const LayoutRect& referenceScreen);

}  // namespace MainWindowGeometry

}  // namespace skerro
