#pragma once

#include <cstddef>
#include <functional>
#include <set>

#include <QListWidget>

namespace skerro {

// The list of a settings page whose rows are the elements of a list setting. It never changes its
// rows itself: a drag hands the move (source positions, destination counted before the move) to
// `onMove`, the Delete key hands the selected positions to `onDelete`; the page changes the setting
// and shows the list again.
class SettingsList : public QListWidget {
public:
    explicit SettingsList(QWidget* parent = nullptr);

    std::function<void(const std::set<std::size_t>& sources, std::size_t destination)> onMove;
    std::function<void(const std::set<std::size_t>& positions)> onDelete;

    // Lets rows be dragged to a new place.
    void allowMoves();

protected:
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::set<std::size_t> selectedPositions() const;
};

}  // namespace skerro
