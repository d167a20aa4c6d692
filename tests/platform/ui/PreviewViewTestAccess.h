#pragma once

#include "platform/ui/Preview.h"

namespace skerro {

// The widgets of a PreviewView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct PreviewViewTestAccess {
    static MediaPreview* media(const PreviewView& view) { return view.media_; }
    static QLabel* notice(const PreviewView& view) { return view.notice_; }
};

}  // namespace skerro
