#pragma once

#include "platform/ui/MediaPreview.h"

namespace skerro {

// The widgets of a MediaPreview that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct MediaPreviewTestAccess {
    static QMediaPlayer* player(const MediaPreview& view) { return view.player_; }
    static QToolButton* playButton(const MediaPreview& view) { return view.playButton_; }
};

}  // namespace skerro
