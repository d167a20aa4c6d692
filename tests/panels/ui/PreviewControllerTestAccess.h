#pragma once

#include "panels/ui/PreviewController.h"

namespace skerro {

// The widgets of a PreviewController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct PreviewControllerTestAccess {
    static QLabel* titleLabel(const PreviewController& view) { return view.titleLabel_; }
    static QLabel* info(const PreviewController& view) { return view.info_; }
    static QLabel* applicationIcon(const PreviewController& view) { return view.applicationIcon_; }
    static PreviewView* preview(const PreviewController& view) { return view.preview_; }
};

}  // namespace skerro
