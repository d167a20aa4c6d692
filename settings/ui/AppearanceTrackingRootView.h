#pragma once

#include <functional>

#include <QWidget>

namespace skerro {

// The root view of tool windows and the main window. When the application palette changes (the
// desktop switched between light and dark, or its colours) while the built-in System theme is active,
// it calls onSystemAppearanceChanged on the main queue, one turn later, if the view still exists.
// With any other theme the palette is our own and nothing happens. Palette changes of the window
// itself (re-theming), and the application palette the theme applied itself, are not appearance
// changes and call nothing.
class AppearanceTrackingRootView : public QWidget {
    Q_OBJECT

public:
    explicit AppearanceTrackingRootView(QWidget* parent = nullptr);

    std::function<void()> onSystemAppearanceChanged;

protected:
    bool event(QEvent* event) override;

private:
    void applicationPaletteMayHaveChanged();

    qint64 seenPalette_;  // cache key of the application palette last seen
};

}  // namespace skerro
