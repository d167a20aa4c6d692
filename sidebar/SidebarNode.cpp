/*
 * Creates rows and answers from their kind and state what the outline may offer on them; make()
 * fills only the common fields, and the caller adds the kind's payload.
 */
#include "sidebar/SidebarNode.h"

namespace skerro {

std::shared_ptr<SidebarNode> SidebarNode::make(Kind kind, std::string title, std::string icon,
                                               std::filesystem::path url) {
    auto node = std::make_shared<SidebarNode>();
    node->kind = kind;
    node->title = std::move(title);
    node->icon = std::move(icon);
    node->url = std::move(url);
    return node;
}

bool SidebarNode::isExpandable() const {
    if (kind == Kind::header) return true;
    if (kind != Kind::tree) return false;
    // Until the background listing answers, the row shows its disclosure triangle.
    return !treeChildrenLoaded || !children.empty();
}

// The payload is tested first, as make() leaves it unset; a fixed, local volume offers nothing.
bool SidebarNode::offersEject() const {
    return kind == Kind::volume && volume && (volume->isEjectable || volume->isRemovable || !volume->isLocal);
}

}  // namespace skerro
