/*
 * Colours a window and its labels from the theme and supplies symbol icons, the system's own where
 * there is one and drawn here otherwise. setSecondaryTextColor marks a label with a dynamic
 * property, and applyTransferChrome looks for that mark among the window's descendants, so running
 * it again after a theme change recolours those labels too. A colour set through setTextColor
 * alone leaves no mark and is not renewed. The icon cache has no lock, so like the widgets it
 * belongs to the main thread.
 */
#include "engine/ui/TransferChrome.h"

#include <map>
#include <string>
#include <utility>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

#include "platform/ui/SystemSymbols.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

QIcon drawnSymbol(std::string_view name, const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (name == "pause.fill") {
        painter.drawRoundedRect(QRectF(3.5, 2.5, 3, 11), 1, 1);
        painter.drawRoundedRect(QRectF(9.5, 2.5, 3, 11), 1, 1);
    } else if (name == "play.fill") {
        QPainterPath triangle;
        triangle.moveTo(4, 2.5);
        triangle.lineTo(13.5, 8);
        triangle.lineTo(4, 13.5);
        triangle.closeSubpath();
        painter.drawPath(triangle);
    } else if (name == "xmark.circle.fill") {
        QPainterPath circle;
        circle.addEllipse(QRectF(1.5, 1.5, 13, 13));
        QPainterPath cross;
        QPainterPathStroker stroker;
        stroker.setWidth(1.8);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath lines;
        lines.moveTo(5.5, 5.5);
        lines.lineTo(10.5, 10.5);
        lines.moveTo(10.5, 5.5);
        lines.lineTo(5.5, 10.5);
        // The stroker turns the two lines into an area, which is cut out of the disc so that the
        // background shows through the cross.
        painter.drawPath(circle.subtracted(stroker.createStroke(lines)));
    } else if (name == "macwindow") {
        painter.setPen(QPen(color, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRect(QRectF(1.5, 2.5, 13, 3));
    } else {
        return {};
    }
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

void bringQuestionToFront(QWidget& question) {
    // The zero timer waits for the event loop, so a caller can still show the question after this
    // call. With the question as context, the call is dropped if the question is destroyed first.
    QTimer::singleShot(0, &question, [&question] {
        question.raise();
        question.activateWindow();
    });
}

void applyTransferChrome(QWidget& window) {
    ThemePalette& theme = ThemePalette::shared();
    const ThemePalette::Chrome chrome = theme.chrome();
    // Starting from the application's palette rather than the window's keeps colours of an earlier
    // theme from lingering after a switch to the system style.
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

void setTextColor(QWidget& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label.setPalette(palette);
}

void setSecondaryTextColor(QLabel& label) {
    label.setProperty("secondaryText", true);
    setTextColor(label, ThemePalette::shared().chrome().secondary);
}

QIcon symbolImage(std::string_view symbolName, const QColor& color) {
    // The colour affects drawn symbols only; a system image is returned as it is.
    QIcon image = systemSymbolImage(symbolName);
    if (!image.isNull()) return image;
    // Never deleted, so no icon is destroyed during static teardown, after the application object
    // has gone.
    static auto* drawn = new std::map<std::pair<std::string, QRgb>, QIcon>();
    // The colour is part of the key, so a theme change draws a new icon instead of reusing the old
    // one.
    const std::pair<std::string, QRgb> key{std::string(symbolName), color.rgba()};
    auto found = drawn->find(key);
    if (found == drawn->end()) found = drawn->emplace(key, drawnSymbol(symbolName, color)).first;
    return found->second;
}

}  // namespace skerro
