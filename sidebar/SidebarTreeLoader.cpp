/*
 * Runs listTreeChildren() as a background job for one tree row and brings the result back to that
 * row. The pending and loaded flags on the row keep it to one listing. The job holds the row and
 * the loader's generation weakly, so a result is used only while both are alive; reset() or the
 * loader's end lets go of the generation.
 */
#include "sidebar/SidebarTreeLoader.h"

#include <mutex>
#include <optional>

#include "engine/BackgroundJob.h"
#include "sidebar/SidebarSections.h"

namespace skerro {

namespace {

std::mutex hookMutex;
std::function<void(const std::filesystem::path&)>& listingHook() {
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

}  // namespace

void SidebarTreeLoader::setListingHookForTesting(std::function<void(const std::filesystem::path&)> hook) {
    std::lock_guard lock(hookMutex);
    listingHook() = std::move(hook);
}

SidebarTreeLoader::SidebarTreeLoader() : generation_(std::make_shared<int>(0)) {}

// Replacing the shared number drops its only strong reference, which expires the weak ones held by
// running jobs. Its value does not matter.
void SidebarTreeLoader::reset() { generation_ = std::make_shared<int>(0); }

void SidebarTreeLoader::request(const std::shared_ptr<SidebarNode>& node, bool showHidden, Applied applied) {
    if (!node || node->kind != SidebarNode::Kind::tree || node->treeChildrenLoaded || node->treeListingPending) return;
    node->treeListingPending = true;
    // Copied here so that the background part works on its own path and never touches the row.
    const std::filesystem::path folder = node->url;
    std::weak_ptr<int> generation = generation_;
    std::weak_ptr<SidebarNode> weakNode = node;
    // Nothing cancels a listing: a result still on its way after a rebuild comes back and is let go
    // by the generation it was asked under.
    BackgroundJob::call(
        [folder, showHidden] {
            std::function<void(const std::filesystem::path&)> hook;
            {
                // Held only for the copy, so a slow hook does not block the setter.
                std::lock_guard lock(hookMutex);
                hook = listingHook();
            }
            if (hook) hook(folder);
            return listTreeChildren(folder, showHidden);
        },
        nullptr, AfterCancel::deliver,
        [generation, weakNode, applied = std::move(applied)](CallResult<TreeListing> result) {
            std::shared_ptr<SidebarNode> node = weakNode.lock();
            if (!node || generation.expired()) return;
            // A folder that cannot be listed shows no children, and keeps why.
            TreeListing listing;
            std::optional<DuvaneError> failure;
            if (result.succeeded())
                listing = std::move(result.value());
            else
                failure = asDuvaneError(result.error());
            // Set before the children are handed over, so `applied` sees a finished row. A failure
            // counts as loaded too: with no children the row loses its triangle, and request()
            // will not list it again.
            node->treeChildrenLoaded = true;
            node->treeListingPending = false;
            node->treeListingError = std::move(failure);
            node->treeListingCut = listing.more;
            if (applied)
                applied(node, std::move(listing.children));
            else
                node->children = std::move(listing.children);
        });
}

}  // namespace skerro
