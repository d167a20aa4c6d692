#pragma once

#include <functional>
#include <optional>

#include "basket/DropStackModel.h"

namespace skerro {

// What the basket view shows and the basket commands change: the collected entries, whether a basket
// job is queued or running (only one at a time), and how the removal after a job is animated (set only
// around that removal). The view installs `onRefresh`. Main thread only.
struct SkerroBasket {
    DropStackModel model;
    bool operationInProgress = false;
    std::optional<bool> automaticRemovalAnimation;
    std::function<void()> onRefresh;

    void refresh() const {
        if (onRefresh) onRefresh();
    }
};

}  // namespace skerro
