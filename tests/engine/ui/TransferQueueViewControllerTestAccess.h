#pragma once

#include "engine/ui/TransferQueueViewController.h"

namespace skerro {

// The widgets of a TransferQueueViewController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct TransferQueueViewControllerTestAccess {
    static QTableWidget* table(const TransferQueueViewController& view) { return view.table_; }
    static QLabel* summary(const TransferQueueViewController& view) { return view.summary_; }
    static QPushButton* clearButton(const TransferQueueViewController& view) { return view.clearButton_; }
};

}  // namespace skerro
