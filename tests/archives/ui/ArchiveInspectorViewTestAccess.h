#pragma once

#include "archives/ui/ArchiveInspectorView.h"

namespace skerro {

// The widgets of a ArchiveInspectorView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct ArchiveInspectorViewTestAccess {
    static QTreeWidget* tree(const ArchiveInspectorView& view) { return view.tree_; }
    static QTableWidget* listing(const ArchiveInspectorView& view) { return view.listing_; }
    static QLabel* statusLabel(const ArchiveInspectorView& view) { return view.status_; }
    static QLabel* detailTitle(const ArchiveInspectorView& view) { return view.detailTitle_; }
    static QLabel* detailText(const ArchiveInspectorView& view) { return view.detailText_; }
};

}  // namespace skerro
