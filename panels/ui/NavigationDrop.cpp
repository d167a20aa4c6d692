/*
 * Translates Qt drag events into the terms of the drop navigation policy, and its answer back into
 * a Qt drop action. `offer` judges a drag that is still moving and `drop` the release; both read
 * the MIME data and the allowed actions from their own event, so nothing is remembered between
 * them.
 */
#include "panels/ui/NavigationDrop.h"

#include <QColor>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace skerro::NavigationDrop {

std::vector<DropNavigationPolicy::DroppedURL> draggedURLs(const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(QStringLiteral("text/uri-list"))) return {};
    const QByteArray list = data->data(QStringLiteral("text/uri-list"));
    // The view borrows the bytes of `list`, which stays alive until the parse has returned. The
    // size is passed along, so a zero byte does not end the text early.
    return DropNavigationPolicy::parseURIList(
        std::string_view(list.constData(), static_cast<std::size_t>(list.size())));
}

std::optional<DropNavigationPolicy::Destination> destination(const QDropEvent& event,
                                                             DropNavigationPolicy::Target target) {
    const bool fromOtherApplication = event.source() == nullptr;
    return DropNavigationPolicy::destination(draggedURLs(event.mimeData()), target, fromOtherApplication, true, false);
}

Qt::DropAction action(Qt::DropActions allowed) {
    if (allowed & Qt::CopyAction) return Qt::CopyAction;
    if (allowed & Qt::LinkAction) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

bool offer(QDragMoveEvent& event, bool canNavigate) {
    Qt::DropAction offered = Qt::IgnoreAction;
    if (canNavigate && destination(event, DropNavigationPolicy::Target::pathBar))
        offered = action(event.possibleActions());
    if (offered == Qt::IgnoreAction) {
        event.ignore();
        return false;
    }
    event.setDropAction(offered);
    event.accept();
    return true;
}

void drop(QDropEvent& event, const std::function<bool(const DropNavigationPolicy::Destination&)>& navigate) {
    const Qt::DropAction offered = action(event.possibleActions());
    const auto target = destination(event, DropNavigationPolicy::Target::pathBar);
    // `navigate` comes last because it has an effect: it runs only when an action can be offered
    // and a destination exists.
    if (offered == Qt::IgnoreAction || !target || !navigate || !navigate(*target)) {
        event.ignore();
        return;
    }
    event.setDropAction(offered);
    event.accept();
}

QColor hoverColor() { return QColor(0x34, 0xC7, 0x59); }

}  // namespace skerro::NavigationDrop
