#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <Qt>

#include "panels/DropNavigationPolicy.h"

class QColor;
class QDragMoveEvent;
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

// Accepts a drag over the path line with the navigation operation, or refuses it; true when accepted
// (the target shows its hover outline then). A target that cannot navigate passes `canNavigate` false.
bool offer(QDragMoveEvent& event, bool canNavigate);

// Hands a drop on the path line to `navigate`; the drop is accepted only when that navigated.
void drop(QDropEvent& event, const std::function<bool(const DropNavigationPolicy::Destination&)>& navigate);

// The outline of a target while a navigable drag is over it.
QColor hoverColor();

}  // namespace NavigationDrop

}  // namespace skerro
