#pragma once

#include "engine/ui/TransferQueueViewController.h"

namespace skerro {

// The widgets of a JobCellView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct JobCellViewTestAccess {
    static QLabel* titleLabel(const JobCellView& view) { return view.titleLabel_; }
    static QLabel* detail(const JobCellView& view) { return view.detail_; }
    static QProgressBar* bar(const JobCellView& view) { return view.bar_; }
    static QToolButton* pauseButton(const JobCellView& view) { return view.pause_; }
    static QToolButton* cancelButton(const JobCellView& view) { return view.cancel_; }
    static QToolButton* detailsButton(const JobCellView& view) { return view.details_; }
};

}  // namespace skerro
