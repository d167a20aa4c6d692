#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QWidget>

namespace skerro::test {

// Synthetic drags for the drop targets. A drag built here has no source widget, so it counts as one
// from another application. As in a real drag, a widget gets moves, the leave and the drop only after
// it took the enter.
struct Drag {
    std::unique_ptr<QMimeData> data = std::make_unique<QMimeData>();
    Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    Qt::KeyboardModifiers keys = Qt::NoModifier;  // held during the whole drag

    static Drag ofFiles(const std::vector<std::filesystem::path>& paths) {
        Drag drag;
        QByteArray list;
        for (const auto& path : paths)
            list += QByteArray("file://") + QByteArray::fromStdString(path.native()).toPercentEncoding("/") + "\r\n";
        drag.data->setData(QStringLiteral("text/uri-list"), list);
        return drag;
    }

    // Enter at a point followed by a move there, as Qt delivers them; whether the move was taken and
    // with which action.
    Qt::DropAction enter(QWidget* target, QPoint at) const {
        QDragEnterEvent entered(at, allowed, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(target, &entered);
        if (!entered.isAccepted()) return Qt::IgnoreAction;
        return move(target, at);
    }
    Qt::DropAction move(QWidget* target, QPoint at) const {
        QDragMoveEvent moved(at, allowed, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(target, &moved);
        return moved.isAccepted() ? moved.dropAction() : Qt::IgnoreAction;
    }
    void leave(QWidget* target) const {
        QDragLeaveEvent left;
        QApplication::sendEvent(target, &left);
    }
    // Enters, moves and drops at a point; whether the drop was accepted.
    bool drop(QWidget* target, QPoint at) const {
        QDragEnterEvent entered(at, allowed, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(target, &entered);
        if (!entered.isAccepted()) return false;
        move(target, at);
        QDropEvent dropped(QPointF(at), allowed, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
};

}  // namespace skerro::test
