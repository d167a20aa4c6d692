#include "engine/ui/TransferChrome.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "platform/ui/SystemSymbols.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

void applyTransferChrome(QWidget& window) {
    ThemePalette& theme = ThemePalette::shared();
    const ThemePalette::Chrome chrome = theme.chrome();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, chrome.background);
    palette.setColor(QPalette::WindowText, chrome.text);
    if (theme.chromeStyle() != ThemePalette::systemStyle) {
        palette.setColor(QPalette::Button, chrome.tile);
        palette.setColor(QPalette::ButtonText, chrome.tileText);
        palette.setColor(QPalette::Base, chrome.raised);
        palette.setColor(QPalette::AlternateBase, chrome.background);
        palette.setColor(QPalette::Text, chrome.text);
        palette.setColor(QPalette::Highlight, chrome.selection);
        palette.setColor(QPalette::HighlightedText, contrastingSelectionTextColor());
        palette.setColor(QPalette::Light, chrome.tileHover);
        palette.setColor(QPalette::Mid, chrome.border);
        palette.setColor(QPalette::Dark, chrome.border);
    }
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->property("secondaryText").toBool()) setSecondaryTextColor(*label);
}

void setSecondaryTextColor(QLabel& label) {
    label.setProperty("secondaryText", true);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, ThemePalette::shared().chrome().secondary);
    label.setPalette(palette);
}

QIcon symbolImage(std::string_view symbolName, QStyle::StandardPixmap fallback) {
    QIcon image = systemSymbolImage(symbolName);
    if (image.isNull()) image = QApplication::style()->standardIcon(fallback);
    return image;
}

}  // namespace skerro
