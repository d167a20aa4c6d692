#pragma once

#include <QWidget>

namespace skerro {

class AppSettings;

// A small sample file panel drawn with the current theme, font and size, beside the colour editor.
// It reads the settings at each paint; the Colors page repaints it on every settings change.
class ThemePreview : public QWidget {
public:
    explicit ThemePreview(AppSettings& settings, QWidget* parent = nullptr);

    // The preview font: the family of `fontName` (the system font when empty) at `fontSize` points.
    QFont previewFont() const;
    // Where the sample row of `index` is drawn.
    QRect rowRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int headingHeight() const;
    int pathBarHeight() const;
    int rowHeight() const;

    AppSettings& settings_;
};

}  // namespace skerro
