#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "sidebar/SidebarNode.h"

namespace skerro {

// Lists tree rows' subfolders off the main thread, so a huge folder or a hung network mount never
// freezes the window: one request per row, the result applied on the main queue to the row it was
// asked for, and dropped when the sidebar was rebuilt meanwhile. Main thread.
class SidebarTreeLoader {
public:
    using Children = std::vector<std::shared_ptr<SidebarNode>>;
    // Gets the row (marked loaded, no longer pending) and its new children, which it sets itself, so
    // a view can announce the rows it inserts. Without one the loader sets them.
    using Applied = std::function<void(const std::shared_ptr<SidebarNode>& node, Children children)>;

    SidebarTreeLoader();

    // Nothing for a row that is loaded, pending or not a tree row. Otherwise the row is marked
    // pending; once listed, `applied` runs with the row, which holds by then the listing's error (no
    // children then) and whether the folder held more entries than a listing reads.
    void request(const std::shared_ptr<SidebarNode>& node, bool showHidden, Applied applied);
    // After a rebuild: results still on their way are dropped.
    void reset();

    // Test only: runs on the background thread before each listing (to slow it). Never set in the program.
    static void setListingHookForTesting(std::function<void(const std::filesystem::path&)> hook);

private:
    std::shared_ptr<int> generation_;
};

}  // namespace skerro
