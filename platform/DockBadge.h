#pragma once

#include <cstdint>

namespace skerro {

// The number shown on the application's icon in the desktop's launcher or dock. Core code (the
// transfer queue) talks to this interface only; the application installs the desktop's
// implementation (LauncherEntryBadge), and tests install one that records what it was given.
class DockBadge {
public:
    virtual ~DockBadge() = default;
    // Shows the count on the icon, or no badge at all when it is below 1. Main thread only.
    virtual void setCount(std::int64_t count) = 0;
};

}  // namespace skerro
