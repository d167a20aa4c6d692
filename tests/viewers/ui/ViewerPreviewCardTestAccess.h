#pragma once

#include "viewers/ui/ViewerPreviewCard.h"

namespace skerro {

// The widgets of a ViewerPreviewCard that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct ViewerPreviewCardTestAccess {
    static QLabel* facts(const ViewerPreviewCard& view) { return view.facts_; }
};

}  // namespace skerro
