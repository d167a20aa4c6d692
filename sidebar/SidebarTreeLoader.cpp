#include "sidebar/SidebarTreeLoader.h"

#include <exception>
#include <mutex>
#include <optional>

#include "platform/Dispatch.h"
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

void SidebarTreeLoader::reset() { generation_ = std::make_shared<int>(0); }

void SidebarTreeLoader::request(const std::shared_ptr<SidebarNode>& node, bool showHidden, Applied applied) {
    if (!node || node->kind != SidebarNode::Kind::tree || node->treeChildrenLoaded || node->treeListingPending) return;
    node->treeListingPending = true;
    const std::filesystem::path folder = node->url;
    std::weak_ptr<int> generation = generation_;
    std::weak_ptr<SidebarNode> weakNode = node;
    Dispatch::global(QualityOfService::userInitiated)
        .async([folder, showHidden, generation, weakNode, applied = std::move(applied)] {
            std::function<void(const std::filesystem::path&)> hook;
            {
                std::lock_guard lock(hookMutex);
                hook = listingHook();
            }
            if (hook) hook(folder);
            // A folder that cannot be listed shows no children, and keeps why.
            TreeListing listing;
            std::optional<DuvaneError> failure;
            try {
                listing = listTreeChildren(folder, showHidden);
            } catch (const DuvaneError& error) {
                failure = error;
            } catch (...) {
                // Whatever else failed keeps its text and the system's code.
                const std::exception_ptr error = std::current_exception();
                failure = DuvaneError::general(errorDescription(error)).withCode(errorFacts(error).code);
            }
            Dispatch::main().async([generation, weakNode, applied, failure = std::move(failure), more = listing.more,
                                    children = std::move(listing.children)]() mutable {
                std::shared_ptr<SidebarNode> node = weakNode.lock();
                if (!node || generation.expired()) return;
                node->treeChildrenLoaded = true;
                node->treeListingPending = false;
                node->treeListingError = std::move(failure);
                node->treeListingCut = more;
                if (applied)
                    applied(node, std::move(children));
                else
                    node->children = std::move(children);
            });
        });
}

}  // namespace skerro
