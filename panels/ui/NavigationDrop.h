#pragma once

#include <optional>
#include <vector>

#include <Qt>

#include "panels/DropNavigationPolicy.h"

class QColor;
class QDropEvent;
class QMimeData;

namespace skerro {

// Reading a Qt drag for the drop navigation rule.
namespace NavigationDrop {

// The dragged items, read from the "text/uri-list" bytes so that names stay bytes.
std::vector<DropNavigationPolicy::DroppedURL> draggedURLs(const QMimeData* data);

// The destination of a drag for one kind of target; the drag comes from another application when it
// has no source widget in this program. The setting to open external folders counts as on and Option
// as not held (only the file list reads them).
std::optional<DropNavigationPolicy::Destination> destination(const QDropEvent& event,
                                                             DropNavigationPolicy::Target target);

// The operation a navigable drag is offered. Qt has no "generic" operation: copy when the source
// allows it, else link, else none (a drag that may only be moved is refused).
Qt::DropAction action(Qt::DropActions allowed);

// The outline of a target while a navigable drag is over it.
QColor hoverColor();

}  // namespace NavigationDrop

}  // namespace skerro
