#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "platform/NotificationCenter.h"

class QHBoxLayout;

namespace skerro {

class RetroToolbarButton;

// The thin row of toggle buttons at the top of a panel: one per mounted volume, in the kernel's order,
// and "~" for the home folder last. The button of the volume that holds the panel's folder shows
// pressed. The row rebuilds itself whenever a volume is mounted or unmounted.
class DriveButtonBar : public QWidget {
    Q_OBJECT

public:
    explicit DriveButtonBar(QWidget* parent = nullptr);

    // Called with the root of the clicked button's volume (the home folder for "~").
    std::function<void(const std::filesystem::path&)> onSelect;

    // Rebuilds every button from the mounted volumes; the pressed state and the colours survive.
    void reload();
    // Presses the button whose volume root is `url` (compared standardised); none without one.
    void setCurrent(const std::optional<std::filesystem::path>& url);
    // The chrome's text colour for every title, and a repaint.
    void applyColors();

    const std::vector<std::filesystem::path>& volumes() const { return volumes_; }
    const std::optional<std::filesystem::path>& current() const { return current_; }
    const std::vector<RetroToolbarButton*>& buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clicked(std::size_t tag);

    QHBoxLayout* stack_ = nullptr;
    std::vector<std::filesystem::path> volumes_;
    std::optional<std::filesystem::path> current_;
    std::vector<RetroToolbarButton*> buttons_;
    std::vector<NotificationCenter::Observation> observers_;
};

}  // namespace skerro
