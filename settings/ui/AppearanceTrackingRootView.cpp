#include "settings/ui/AppearanceTrackingRootView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

#include "platform/Dispatch.h"
#include "settings/AppSettings.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

AppearanceTrackingRootView::AppearanceTrackingRootView(QWidget* parent)
    : QWidget(parent), seenPalette_(QGuiApplication::palette().cacheKey()) {}

bool AppearanceTrackingRootView::event(QEvent* event) {
    // Child widgets hear of a new application palette as a palette change; windows also as an
    // application palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applicationPaletteMayHaveChanged();
    return QWidget::event(event);
}

void AppearanceTrackingRootView::applicationPaletteMayHaveChanged() {
    const qint64 current = QGuiApplication::palette().cacheKey();
    if (current == seenPalette_) return;
    seenPalette_ = current;
    if (AppSettings::shared().theme().name != ColorTheme::system().name) return;
    QPointer<AppearanceTrackingRootView> view(this);
    Dispatch::main().async([view] {
        // A palette the theme set itself (the main window restyling) is no news from the desktop; the
        // views have followed it already.
        if (ThemePalette::shared().isOwnApplicationPalette()) return;
        if (view && view->onSystemAppearanceChanged) view->onSystemAppearanceChanged();
    });
}

}  // namespace skerro
