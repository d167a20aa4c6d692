/*
 * Draws one function key tile and tells a short click from a hold or a click in its corner. State
 * changes go through applyStyle, which computes a complete Look from theme, hover, press and
 * enabled state; painting then only reads that Look. Presses that may open the alternates bypass
 * QAbstractButton and go to the press_ state machine together with holdTimer_, while other presses
 * take the base class path. The owner calls paintGlow from its own paint event, since the glow
 * lies outside the tile.
 */
#include "shell/ui/FunctionKeyTileButton.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/Localizer.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ChromeStyle.h"
#include "settings/ui/Controls.h"
#include "settings/ui/RetroIcons.h"
#include "settings/ui/ThemePalette.h"
#include "shell/FunctionKeyTable.h"

namespace skerro {

namespace {

QColor blendedTowardsWhite(const QColor& color, double fraction) {
    const QColor rgb = color.toRgb();
    auto mix = [fraction](double component) { return component + (1.0 - component) * fraction; };
    return QColor::fromRgbF(static_cast<float>(mix(rgb.redF())), static_cast<float>(mix(rgb.greenF())),
                            static_cast<float>(mix(rgb.blueF())));
}

// Read from the application's palette on each call, so the colour stored in look_ is renewed when
// applyStyle runs after a palette change.
QColor disabledTextColor() { return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText); }

QString qtext(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

FunctionKeyTileButton::FunctionKeyTileButton(QWidget* parent) : QAbstractButton(parent) {
    // The bar reacts to the mouse only; keys belong to the panels.
    setFocusPolicy(Qt::NoFocus);
    // Without mouse tracking, move events arrive only while a button is held down, which is all
    // the press handling needs.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(false);
    holdTimer_.setSingleShot(true);
    holdTimer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the hold up to 5 % early
    connect(&holdTimer_, &QTimer::timeout, this, [this] { holdElapsed(); });
    arrowImage_ = systemSymbolImage("chevron.down");
    // Fills look_ so that a first paint before configure already has colours and a shape.
    applyStyle();
}

// In the kaleido style the accent depends on the key number, so a new tag needs a new Look.
void FunctionKeyTileButton::setTag(int tag) {
    tag_ = tag;
    applyStyle();
}

// Repaints for the corner arrow only. The tool tip is built in configure, so this should be set
// before configure is called.
void FunctionKeyTileButton::setHasAlternates(bool hasAlternates) {
    hasAlternates_ = hasAlternates;
    update();
}

void FunctionKeyTileButton::configure(const std::string& shortcut, std::optional<CommandID> command,
                                      std::optional<std::string> caption) {
    // Without a command the title is empty and the tool tip holds the shortcut alone. Without a
    // caption of its own the tile uses the full title as its narrow one too.
    primaryTitle_ = command ? title(*command) : std::string();
    primaryCommand_ = command;
    primaryShortcut_ = shortcut;
    narrowTitle_ = caption ? *caption : primaryTitle_;
    updateCaption(width());

    QIcon symbol = systemSymbolImage(functionKeySymbol(command));
    if (symbol.isNull()) symbol = systemSymbolImage("square");
    // The pixel art depends on the chrome style as well as the command, which is why
    // applyChromeStyle runs configure again.
    QIcon retro = command ? retroCommandIcon(*command, ThemePalette::shared().chromeStyle()) : QIcon();
    symbolImage_ = retro.isNull() ? symbol : retro;

    // For the shortcut "F5" and the title "Copy" the text is "F5 – Copy". The accessible name is
    // taken before the hint about holding is added, so it stays short.
    std::string tip = primaryShortcut_;
    if (!primaryTitle_.empty()) tip += " – " + primaryTitle_;
    setAccessibleName(qtext(tip));
    if (hasAlternates_) tip += "\n" + localized("Hold mouse button or click the corner arrow for more actions");
    setToolTip(qtext(tip));
    applyStyle();
}

void FunctionKeyTileButton::updateCaption(double width) {
    // The measuring function uses the same semi-bold system font as paintEvent, so a caption
    // judged to fit also fits when drawn.
    FunctionKeyCaption next = FunctionKeyCaption::fitting(
        width, primaryShortcut_, narrowTitle_, primaryTitle_, [](std::string_view text, double pointSize) {
            return QFontMetricsF(systemFont(pointSize, QFont::DemiBold)).horizontalAdvance(qtext(std::string(text)));
        });
    // Runs on every resize of every tile: repaint only when the text or its size changes.
    if (next == caption_) return;
    caption_ = std::move(next);
    update();
}

void FunctionKeyTileButton::applyChromeStyle() {
    metrics_ = FunctionKeyTileMetrics::forStyle(ThemePalette::shared().chromeStyle());
    // The shortcut is passed as a reference to the very member configure assigns, a
    // self-assignment std::string permits. If the narrow title equals the full one, no caption is
    // passed, so both follow the title that configure looks up afresh.
    configure(primaryShortcut_, primaryCommand_,
              narrowTitle_ == primaryTitle_ ? std::nullopt : std::optional<std::string>(narrowTitle_));
}

void FunctionKeyTileButton::applyStyle() {
    const ThemePalette& palette = ThemePalette::shared();
    const int style = palette.chromeStyle();
    const ThemePalette::Chrome chrome = palette.chrome();
    const bool enabled = isEnabled();
    // A disabled tile shows neither hover nor press, even with the pointer on it.
    const bool hoverCounts = hovered_ && enabled;
    const bool pressed = isPressed() && enabled;

    Look look;
    // A press wins over hover for the fill, while the border below follows hover alone.
    look.fill = pressed ? chrome.tilePressed : hoverCounts ? chrome.tileHover : chrome.tile;
    look.accent = style == ChromeStyle::kaleido
                      ? resolveThemeColor(functionKeyKaleidoAccent(tag_), platformColor(PlatformColor::label))
                      : chrome.accent;
    look.border = hoverCounts ? look.accent : chrome.border;
    look.symbolTint = enabled ? look.accent : disabledTextColor();
    look.captionColor = enabled ? chrome.tileText : disabledTextColor();
    look.arrowColor = !enabled      ? platformColor(PlatformColor::tertiaryLabel)
                      : hoverCounts ? look.accent
                                    : chrome.secondary;
    look.shape = FunctionKeyTileShape::forStyle(style, hoverCounts);
    // The three stops run from pale at the top to stronger at the bottom: an accent component of 0
    // becomes 0.87, 0.65 and 0.33. Without a gradient the list stays empty, and paintEvent tests
    // for exactly three entries.
    if (look.shape.gradient)
        look.gradient = {blendedTowardsWhite(look.accent, 0.87), blendedTowardsWhite(look.accent, 0.65),
                         blendedTowardsWhite(look.accent, 0.33)};
    look_ = std::move(look);
    restyled();
}

// The owner is repainted 16 pixels beyond the tile on each side. That margin must be at least as
// wide as the largest glow, or the outer rings of an old glow would stay on the bar.
void FunctionKeyTileButton::restyled() {
    update();
    // The glow lies outside the tile, on the owner.
    if (parentWidget() != nullptr) parentWidget()->update(geometry().adjusted(-16, -16, 16, 16));
}

// FunctionKeyBar sets the horizontal policy to Ignored, so the width here does not shape its row.
QSize FunctionKeyTileButton::sizeHint() const { return {100, 56}; }

QSize FunctionKeyTileButton::minimumSizeHint() const { return {24, 24}; }

void FunctionKeyTileButton::paintGlow(QPainter& painter, const QRect& geometry) const {
    const FunctionKeyTileShape& shape = look_.shape;
    if (shape.glowRadius <= 0 || shape.glowOpacity <= 0 || !isVisible()) return;
    // A soft shadow of the accent around the tile: rings that fade out over the glow's radius. It stays
    // outside the tile, whose fill may be translucent.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(geometry), shape.cornerRadius, shape.cornerRadius);
    // Rounding up covers a fractional radius: 2.5 gives 3 rings. As step - 1 stays below the
    // radius, fade stays above 0.
    const int steps = static_cast<int>(std::ceil(shape.glowRadius));
    for (int step = 1; step <= steps; ++step) {
        // The fade is squared so the glow drops quickly at first and then thins out: with a radius
        // of 4 the factors are 1, 0.5625, 0.25 and 0.0625.
        const double fade = 1.0 - static_cast<double>(step - 1) / shape.glowRadius;
        QColor color = look_.accent;
        color.setAlphaF(static_cast<float>(std::clamp(shape.glowOpacity * fade * fade, 0.0, 1.0)));
        QPainterPath ring;
        ring.addRoundedRect(QRectF(geometry).adjusted(-step, -step, step, step), shape.cornerRadius + step,
                            shape.cornerRadius + step);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(geometry).adjusted(1 - step, 1 - step, step - 1, step - 1),
                             shape.cornerRadius + step - 1, shape.cornerRadius + step - 1);
        // Each ring has the next smaller outline cut out, so the rings do not overlap and their
        // alpha values do not add up.
        painter.fillPath(ring.subtracted(step == 1 ? tile : inner), color);
    }
    painter.restore();
}

void FunctionKeyTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const FunctionKeyTileShape& shape = look_.shape;
    // A pen is centred on its path, so the outline moves in by half the border width: a border of
    // 2 drawn at an inset of 1 covers pixels 0 to 2 and is not clipped.
    const double inset = shape.borderWidth / 2;
    const QRectF bounds = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath outline;
    outline.addRoundedRect(bounds, shape.cornerRadius, shape.cornerRadius);
    painter.setRenderHint(QPainter::Antialiasing, shape.cornerRadius > 0);

    painter.fillPath(outline, look_.fill);
    if (look_.gradient.size() == 3) {
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
        gradient.setColorAt(0, look_.gradient[0]);
        gradient.setColorAt(0.47, look_.gradient[1]);
        gradient.setColorAt(1, look_.gradient[2]);
        painter.fillPath(outline, gradient);
    }

    // The border comes after the fills, which reach to the middle of its stroke and would
    // otherwise hide its inner half.
    painter.strokePath(outline, QPen(look_.border, shape.borderWidth));

    if (shape.bevelWidth > 0) {
        // Light top and left, dark bottom and right, just inside the border so both show; swapped while
        // pressed, so the tile looks sunken.
        QColor light = platformColor(PlatformColor::white);
        QColor dark = resolveThemeColor("#555555", platformColor(PlatformColor::label));
        if (isPressed() && isEnabled()) std::swap(light, dark);
        const double w = shape.bevelWidth;
        // The centre of the bevel line: with a border of 1 and a bevel of 2 it lies at 1 + 2 / 2 =
        // 2, so the bevel covers 1 to 3 and starts where the border ends.
        const double in = shape.borderWidth + w / 2;
        const QRectF edge = QRectF(rect()).adjusted(in, in, -in, -in);
        painter.setPen(QPen(light, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPolyline(QPolygonF{edge.bottomLeft(), edge.topLeft(), edge.topRight()});
        painter.setPen(QPen(dark, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPolyline(QPolygonF{edge.topRight(), edge.bottomRight(), edge.bottomLeft()});
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    const qreal ratio = devicePixelRatioF();
    // The symbol is centred across the width but has a fixed top, so a taller tile gives its extra
    // height to the caption area.
    const int side = metrics_.symbolSize;
    const QRect symbolRect((width() - side) / 2, metrics_.symbolTop, side, side);
    const QPixmap symbol = symbolPixmap(symbolImage_, symbolRect.size(), ratio, look_.symbolTint,
                                        isEnabled() ? QIcon::Normal : QIcon::Disabled);
    if (!symbol.isNull()) painter.drawPixmap(symbolRect, symbol);

    const QFont font = systemFont(caption_.pointSize, QFont::DemiBold);
    const QFontMetricsF fontMetrics(font);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the row below:
    // a top of 6 and a side of 24 give 29 + 1 = 30. On a very low tile the caption's height is
    // held at 0 and does not turn negative.
    const double captionTop = symbolRect.bottom() + 1 + metrics_.captionTop;
    const QRectF captionRect(FunctionKeyTileMetrics::captionLeading, captionTop,
                             width() - FunctionKeyTileMetrics::captionLeading - FunctionKeyTileMetrics::captionTrailing,
                             std::max(0.0, height() - FunctionKeyTileMetrics::captionBottomMinimum - captionTop));
    painter.setFont(font);
    painter.setPen(look_.captionColor);
    // The caption was chosen to fit; only a tile too narrow even for its key cuts that at the end.
    const QString captionText = fontMetrics.elidedText(qtext(caption_.text), Qt::ElideRight, captionRect.width());
    painter.drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, captionText);

    // This rectangle only places the image; which clicks count as the corner is decided by
    // FunctionKeyPress::inCornerSquare.
    if (hasAlternates_) {
        const int arrow = FunctionKeyTileMetrics::arrowSize;
        const QRect arrowRect(width() - FunctionKeyTileMetrics::arrowTrailing - arrow,
                              height() - FunctionKeyTileMetrics::arrowBottom - arrow, arrow, arrow);
        const QPixmap image = symbolPixmap(arrowImage_, arrowRect.size(), ratio, look_.arrowColor,
                                           isEnabled() ? QIcon::Normal : QIcon::Disabled);
        if (!image.isNull()) painter.drawPixmap(arrowRect, image);
    }
}

void FunctionKeyTileButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The caption depends on the width, so a resize may switch to another text or point size.
    updateCaption(width());
}

void FunctionKeyTileButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    switch (event->type()) {
        case QEvent::EnabledChange: applyStyle(); break;
        case QEvent::PaletteChange:
            // A new appearance: the System style's colours and every disabled colour come from the palette.
            applyChromeStyle();
            break;
        default: break;
    }
}

bool FunctionKeyTileButton::event(QEvent* event) {
    // Hover shows only while the window is active.
    if (event->type() == QEvent::WindowDeactivate) setHovered(false);
    // A pointer already over the tile sends no Enter event when the window becomes active, so its
    // position is asked for.
    if (event->type() == QEvent::WindowActivate) setHovered(underMouse());
    return QAbstractButton::event(event);
}

void FunctionKeyTileButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (isActiveWindow()) setHovered(true);
}

void FunctionKeyTileButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void FunctionKeyTileButton::setHovered(bool hovered) {
    // Repeated reports of the same state, such as a Leave after the window was deactivated, cause
    // no restyling.
    if (hovered == hovered_) return;
    hovered_ = hovered;
    applyStyle();
}

bool FunctionKeyTileButton::holdApplies() const { return isEnabled() && hasAlternates_ && window() != nullptr; }

void FunctionKeyTileButton::mousePressEvent(QMouseEvent* event) {
    // holdPress_ tells the move and release handlers which path to take. On the hold path
    // QAbstractButton never sees the press, so it will not emit clicked by itself.
    holdPress_ = event->button() == Qt::LeftButton && holdApplies();
    if (!holdPress_) {
        QAbstractButton::mousePressEvent(event);
        applyStyle();
        return;
    }
    event->accept();
    const QPointF point = event->position();
    const auto outcome = press_.press(FunctionKeyPress::inCornerSquare(point.x(), point.y(), width(), height()),
                                      rect().contains(point.toPoint()));
    // A press in the corner opens the menu at once. The flag is cleared first, because the open
    // menu takes over the mouse and a later release here must not be treated as part of this
    // press.
    if (outcome == FunctionKeyPress::Outcome::openAlternates) {
        holdPress_ = false;
        requestAlternates();
        return;
    }
    applyStyle();
    if (press_.holdArmed()) holdTimer_.start(FunctionKeyPress::holdDuration);
}

void FunctionKeyTileButton::mouseMoveEvent(QMouseEvent* event) {
    if (!holdPress_) {
        QAbstractButton::mouseMoveEvent(event);
        applyStyle();
        return;
    }
    event->accept();
    if (!press_.tracking()) return;
    press_.drag(rect().contains(event->position().toPoint()));
    // Once a drag has disarmed the hold the timer is stopped, and nothing here starts it again:
    // dragging back does not begin a new hold.
    if (!press_.holdArmed()) holdTimer_.stop();
    applyStyle();
}

void FunctionKeyTileButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!holdPress_ || event->button() != Qt::LeftButton) {
        QAbstractButton::mouseReleaseEvent(event);
        applyStyle();
        return;
    }
    event->accept();
    holdPress_ = false;
    // Stopped before the release is evaluated, so a timeout cannot open the menu after the button
    // has come up.
    holdTimer_.stop();
    const auto outcome = press_.release(rect().contains(event->position().toPoint()));
    applyStyle();
    // Emitted last, when the tile has its released look and its state is settled, because the
    // command behind the click can do almost anything.
    if (outcome == FunctionKeyPress::Outcome::runPrimary) emit clicked(false);
}

void FunctionKeyTileButton::holdElapsed() {
    const auto outcome = press_.holdElapsed();
    // Restyled before the request, so the tile's look matches the new press state when the menu
    // opens.
    applyStyle();
    if (outcome == FunctionKeyPress::Outcome::openAlternates) requestAlternates();
}

void FunctionKeyTileButton::requestAlternates() {
    // Without a callback the request is dropped. The tile passes itself so that one handler can
    // serve several tiles.
    if (onAlternatesRequested) onAlternatesRequested(this);
}

}  // namespace skerro
