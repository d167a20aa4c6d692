/*
 * Paints an animated splash scene, used as a startup screen with a status line and activity bar or
 * as an about box with buttons. The frame timer merely requests repaints; paintEvent reads the
 * clock once and hands that time to the moving parts, and SplashMotion turns it into positions and
 * angles. Sizes are mostly fractions of the widget's width and height, so the scene scales with
 * it. aboutLayout is shared by the button placement and the text painting, which keeps the lines
 * and the Close button in step. Closing is left to the onClose callback; the view does not hide
 * itself.
 */
#include "shell/ui/SplashView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QStringList>

#include "platform/Localizer.h"
#include "platform/ResourceBundle.h"
#include "platform/Translatable.h"
#include "shell/SplashMotion.h"

namespace skerro {

namespace {

constexpr int frameIntervalMs = 33;  // at most 30 frames a second

// Components run from 0 to 1, alpha included, not from 0 to 255.
QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// The eleven parts of the mascot, drawn over each other in this order.
constexpr const char* partNames[11] = {
    "SkerroLegLeft1",  "SkerroLegLeft2",  "SkerroLegLeft3", "SkerroLegLeft4",  "SkerroLegRight1", "SkerroLegRight2",
    "SkerroLegRight3", "SkerroLegRight4", "SkerroLeftClaw", "SkerroRightClaw", "SkerroBody",
};
// Joints of the left legs, in the 1100 x 700 space of the mascot pictures. paintMascot mirrors
// them for the right legs: x 352 becomes 1100 - 352 = 748.
constexpr QPointF legPivots[4] = {{352, 450}, {378, 474}, {406, 491}, {446, 497}};
constexpr QPointF leftClawPivot{350, 400};
constexpr QPointF rightClawPivot{755, 400};

QFont pixelSizedFont(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Sized in pixels so that text follows the widget's width and not the screen's resolution. The
    // floor of 1 matters while the widget has no width yet, since Qt rejects a pixel size of 0.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

// One line centred on `centre`, shrunk down to `minimumScale` of its size to fit `width`, then elided.
void drawFittedLine(QPainter& painter, const QString& text, QFont font, double width, double minimumScale,
                    QPointF centre, const QColor& color) {
    // The font must have been sized in pixels, as pixelSizedFont does; for one sized in points
    // pixelSize() is -1.
    const double size = font.pixelSize();
    QFontMetricsF metrics(font);
    const double natural = metrics.horizontalAdvance(text);
    if (natural > width) {
        // With width 300 and minimumScale 0.75, a 20-pixel text 400 wide scales by 0.75 to 15
        // pixels and fits. One 500 wide would need 0.6, stops at 0.75 and is elided below.
        const double scale = std::max(minimumScale, width / natural);
        // Rounded down, because rounding up could make the line wider than the room again.
        font.setPixelSize(std::max(1, static_cast<int>(std::floor(size * scale))));
        metrics = QFontMetricsF(font);
    }
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    painter.setFont(font);
    painter.setPen(color);
    const QRectF box(centre.x() - width / 2, centre.y() - metrics.height() / 2, width, metrics.height());
    painter.drawText(box, Qt::AlignCenter, shown);
}

void drawFolderGlyph(QPainter& painter, double opacity, double x, double y, double rotation, double scale) {
    painter.save();
    painter.setOpacity(opacity);
    // Moving, then turning, then scaling makes the glyph turn about its own origin at (x, y). The
    // shapes below use local units, with the body from -38 to 44 across and -13 to 43 down.
    painter.translate(x, y);
    painter.rotate(rotation);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgb(0.24, 0.79, 1.0));
    painter.drawRoundedRect(QRectF(-33, -25, 45, 24), 5, 5);
    QLinearGradient fill(0, -20, 0, 45);
    fill.setColorAt(0, rgb(0.53, 0.92, 1.0));
    fill.setColorAt(1, rgb(0.07, 0.51, 0.98));
    painter.setBrush(fill);
    painter.setPen(QPen(rgb(1, 1, 1, 0.72), 2));
    // The body is drawn after the tab and covers its lower part, so the two read as one folder.
    painter.drawRoundedRect(QRectF(-38, -13, 82, 56), 9, 9);
    painter.restore();
}

QPushButton* makeSplashButton(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    // Without focus on the buttons, Return and Escape go to the view's own keyPressEvent.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

SplashView::SplashView(Mode mode, bool reduceMotion, QWidget* parent)
    : QWidget(parent), mode_(mode), reduceMotion_(reduceMotion), statusText_(localized("Starting Skerro Duvane …")) {
    setAccessibleName(
        q(localized(mode == Mode::startup ? "Skerro Duvane is starting" : translatable("About Skerro Duvane"))));
    // Leaves the corners outside the rounded outline see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // The index in parts_ is the index in partNames, and paintMascot relies on that order. A
    // picture that fails to load stays a null image and is skipped when drawing.
    for (int index = 0; index < 11; ++index)
        parts_[index] =
            QImage(QStringLiteral(":/mascot/") + QString::fromLatin1(partNames[index]) + QStringLiteral(".png"));
    frameTimer_.setInterval(frameIntervalMs);
    // A tick moves nothing by itself. Positions come from the elapsed time, so late or merged
    // ticks make the motion coarser but not slower.
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Started here so that elapsed() has a valid clock even before the first showEvent restarts
    // it.
    launchedAt_.start();
    updateAccessibleDescription();

    if (mode_ == Mode::about) {
        const QString closeTitle = q(localized("Close"));
        closeButton_ =
            makeSplashButton(closeTitle,
                             QStringLiteral("QPushButton { color: white; font-weight: bold; background: #2170c7;"
                                            " border: 1px solid rgba(255,255,255,143); border-radius: 9px; }"),
                             this);
        closeButton_->setAccessibleName(closeTitle);
        cornerCloseButton_ =
            makeSplashButton(QStringLiteral("✕"),
                             QStringLiteral("QPushButton { color: white; font-weight: bold; font-size: 16px;"
                                            " background: rgba(0,0,0,110);"
                                            " border: 1px solid rgba(255,255,255,115); border-radius: 19px; }"),
                             this);
        cornerCloseButton_->setAccessibleName(closeTitle);
        cornerCloseButton_->setFixedSize(38, 38);
        // "&&": a single ampersand would mark a mnemonic.
        legalButton_ = makeSplashButton(q(localized("Legal & Privacy")).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                        QStringLiteral("QPushButton { color: white; font-weight: 600; font-size: 12px;"
                                                       " background: rgba(0,0,0,166); border: none; border-radius: 7px;"
                                                       " padding: 9px; }"),
                                        this);
        // onClose is looked up at the click, so the owner can set it after construction.
        connect(closeButton_, &QAbstractButton::clicked, this, [this] { requestClose(); });
        connect(cornerCloseButton_, &QAbstractButton::clicked, this, [this] { requestClose(); });
        connect(legalButton_, &QAbstractButton::clicked, this, [this] {
            // onClose runs first and onLegalPrivacy is then read from this view, so the view must
            // still exist when onClose returns.
            requestClose();
            if (onLegalPrivacy) onLegalPrivacy();
        });
    }
}

void SplashView::setStatus(const std::string& text, std::optional<double> fraction) {
    const bool changed = text != statusText_;
    statusText_ = text;
    statusFraction_ = fraction;
    // A change of the fraction alone leaves the accessible description as it is, so progress steps
    // do not rewrite it.
    if (changed) updateAccessibleDescription();
    // Needed even while the timer runs elsewhere: with reduced motion there is no timer, and this
    // repaint is what shows the new status.
    update();
}

void SplashView::updateAccessibleDescription() {
    QStringList lines;
    // The status text is part of the description in startup mode, which is why setStatus rebuilds
    // it; the about text does not depend on the status.
    if (mode_ == Mode::startup) {
        lines << q(localized("Dual-Pane File Manager for Linux")) << q(statusText_);
    } else {
        lines << q(splashVersionText(ResourceBundle::main().infoString("CFBundleShortVersionString"),
                                     ResourceBundle::main().infoString("CFBundleVersion")))
              << q(localized("Skerro Duvane is a dual-pane file manager for organizing, comparing and "
                             "transferring files."))
              << q(localized("© 2026 The Skerro Duvane authors"));
    }
    setAccessibleDescription(lines.join(QLatin1Char('\n')));
}

double SplashView::elapsed() const {
    // A fixed time replaces the clock altogether, so a given moment of the scene can be painted
    // repeatably.
    if (fixedElapsed_) return *fixedElapsed_;
    return static_cast<double>(launchedAt_.elapsed()) / 1000.0;
}

void SplashView::setElapsedForTesting(std::optional<double> seconds) {
    fixedElapsed_ = seconds;
    // Clearing the fixed time goes back to the clock, but the timer starts again with the next
    // showEvent, not here.
    if (seconds) frameTimer_.stop();
    update();
}

void SplashView::requestClose() {
    if (onClose) onClose();
}

void SplashView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    launchedAt_.restart();  // every appearance starts the scene from the beginning
    // With reduced motion or a fixed time each frame would look the same, so no timer is run.
    if (!reduceMotion_ && !fixedElapsed_) frameTimer_.start();
}

void SplashView::hideEvent(QHideEvent* event) {
    // A hidden view needs no frames; showEvent starts the timer again.
    frameTimer_.stop();
    QWidget::hideEvent(event);
}

void SplashView::mousePressEvent(QMouseEvent* event) {
    // A left click on the scene closes the about box, while the buttons receive their own clicks
    // as child widgets. In startup mode the click goes to the base class and closes nothing.
    if (mode_ == Mode::about && event->button() == Qt::LeftButton) {
        requestClose();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SplashView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Key_Return is the main key and Key_Enter the one on the keypad, so both are tested.
    if (mode_ == Mode::about && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        requestClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SplashView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
}

// Works down from the title's baseline and up from the bottom edge, then spreads the text lines
// over the room between. It runs in startup mode too, where paintTexts uses just the title's
// baseline.
SplashView::AboutLayout SplashView::aboutLayout() const {
    const double w = width();
    const double h = height();
    AboutLayout layout;
    const QFontMetricsF titleMetrics(pixelSizedFont(0.053 * w, QFont::Bold));
    // The title's middle sits at 0.647 of the height, and half of ascent minus descent turns that
    // into a baseline. With ascent 50 and descent 12 the baseline is 19 below the middle.
    layout.titleBaseline = 0.647 * h + titleMetrics.ascent() / 2 - titleMetrics.descent() / 2;
    // The glyphs' own lowest point: a title without descenders leaves that room to the lines below.
    layout.titleBottom =
        layout.titleBaseline + std::max(0.0, titleMetrics.tightBoundingRect(q(localized("Skerro Duvane"))).bottom());
    // Must match the size computed in layoutButtons, or the lines would be spaced for a different
    // button. The 28 stands in when there is no button.
    const double closeHeight = closeButton_ ? closeButton_->sizeHint().expandedTo(QSize(112, 28)).height() : 28.0;
    // The margin below Close is 3% of the height but at least 9: a height of 400 gives 12, and 200
    // gives 9.
    layout.closeTop = h - std::max(9.0, 0.03 * h) - closeHeight;
    // The three lines between the title and Close, with the room left shared out evenly around them.
    layout.versionHeight = QFontMetricsF(pixelSizedFont(0.022 * w, QFont::Normal)).height();
    const double descriptionHeight = QFontMetricsF(pixelSizedFont(std::max(0.015 * w, 10.0), QFont::Normal)).height();
    const double copyrightHeight = QFontMetricsF(pixelSizedFont(0.018 * w, QFont::Medium)).height();
    const double room = layout.closeTop - layout.titleBottom;
    const double lines = layout.versionHeight + descriptionHeight + copyrightHeight;
    // Four gaps surround three lines. With a room of 100 and lines adding up to 60 each gap is 10;
    // when room runs short the gap holds at 2.
    const double gap = std::max(2.0, (room - lines) / 4);
    const double extra = std::max(0.0, room - lines - 4 * gap);  // a second description line's room
    layout.versionCentre = layout.titleBottom + gap + layout.versionHeight / 2;
    const double descriptionTop = layout.versionCentre + layout.versionHeight / 2 + gap;
    layout.description = QRectF(0.08 * w, descriptionTop, 0.84 * w, descriptionHeight + extra);
    layout.copyrightCentre = layout.description.bottom() + gap + copyrightHeight / 2;
    return layout;
}

void SplashView::layoutButtons() {
    if (mode_ != Mode::about) return;
    const double w = width();
    QFont closeFont = closeButton_->font();
    // The font is set before anything is measured, because both sizeHint here and aboutLayout
    // depend on it. A width of 960 gives 16 pixels, and narrow views stop at 13.
    closeFont.setPixelSize(std::max(13, static_cast<int>(std::lround(0.017 * w))));
    closeFont.setBold(true);
    closeButton_->setFont(closeFont);
    const QSize closeSize = closeButton_->sizeHint().expandedTo(QSize(112, 28));
    closeButton_->resize(closeSize);
    closeButton_->move(static_cast<int>(0.5 * w - closeSize.width() / 2.0),
                       static_cast<int>(std::lround(aboutLayout().closeTop)));
    // Keeps 13 pixels from the top and right edges: in a view 960 wide the 38-pixel button starts
    // at 909.
    cornerCloseButton_->move(width() - 13 - cornerCloseButton_->width(), 13);
    // The label is translated, so its width is taken from the text and not fixed.
    legalButton_->adjustSize();
    legalButton_->move(13, 13);
}

// ---- Painting --------------------------------------------------------------------------------------

void SplashView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath outline;
    outline.addRoundedRect(bounds, 15, 15);
    // Cuts all the layers below to the rounded outline, so that none of them has to care about the
    // corners.
    painter.setClipPath(outline);
    // Read once per frame, so the mascot, the folder and the bar show the same moment. Reduced
    // motion freezes the scene at time 0.
    const double t = reduceMotion_ ? 0 : std::max(0.0, elapsed());

    paintBackdrop(painter);
    paintPanes(painter);
    paintMascot(painter, t);
    // Painted after the mascot, so the flying folder passes in front of it, and before the texts,
    // which stay on top.
    paintFlight(painter, t);
    paintTexts(painter, t);

    // The clip is lifted so that it cannot shave the border, which is drawn half a pixel inside
    // the edge to keep its 1-pixel pen within the widget.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(rgb(0.55, 0.75, 1.0, 0.33), 1));
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
}

void SplashView::paintBackdrop(QPainter& painter) const {
    const double w = width();
    const double h = height();
    QLinearGradient base(0, 0, w, h);
    base.setColorAt(0, rgb(0.016, 0.055, 0.17));
    base.setColorAt(0.55, rgb(0.065, 0.09, 0.25));
    base.setColorAt(1, rgb(0.16, 0.065, 0.28));
    painter.fillRect(rect(), base);

    painter.save();
    // From here to restore the coordinates are those of a 960 x 463 scene stretched to the widget.
    // Other proportions stretch the shapes, and pen widths scale along with them.
    painter.scale(w / 960, h / 463);
    painter.setPen(Qt::NoPen);
    QRadialGradient blue(QPointF(390, 240), 265, QPointF(390, 240), 10);
    blue.setColorAt(0, rgb(0.02, 0.35, 0.94, 0.43));
    // The outer stop keeps the colour and drops just the alpha, so the glow fades out without
    // shifting in hue.
    blue.setColorAt(1, rgb(0.02, 0.35, 0.94, 0));
    painter.setBrush(blue);
    painter.drawEllipse(QRectF(140, 75, 500, 340));
    QRadialGradient violet(QPointF(820, 130), 300);
    violet.setColorAt(0, rgb(0.61, 0.1, 0.75, 0.41));
    violet.setColorAt(1, rgb(0.61, 0.1, 0.75, 0));
    painter.setBrush(violet);
    painter.drawEllipse(QRectF(580, 0, 570, 390));

    // The path runs along the ribbon's upper edge to the right side, down it, and back along the
    // lower edge; closeSubpath adds the left side. Both ends lie at x 0 and 960, so the ribbon
    // spans the whole width.
    QPainterPath upper(QPointF(0, 172));
    upper.cubicTo(135, 259, 235, 268, 370, 228);
    upper.cubicTo(492, 184, 575, 192, 680, 224);
    upper.cubicTo(819, 248, 846, 110, 960, 94);
    upper.lineTo(960, 280);
    upper.cubicTo(636, 343, 236, 327, 0, 263);
    upper.closeSubpath();
    QLinearGradient upperFill(0, 225, 960, 215);
    upperFill.setColorAt(0, rgb(0.02, 0.65, 1.0, 0.78));
    upperFill.setColorAt(0.5, rgb(0.09, 0.35, 0.93, 0.24));
    upperFill.setColorAt(1, rgb(0.91, 0.16, 0.88, 0.51));
    painter.setBrush(upperFill);
    painter.setPen(QPen(rgb(0.39, 0.78, 1.0, 0.18), 1.1));
    painter.drawPath(upper);

    // Built like the ribbon above and painted over it. The two are apart at the left edge (263
    // against 285) and overlap at the right (140 to 280), where the translucent colours mix.
    QPainterPath lower(QPointF(0, 285));
    lower.cubicTo(190, 330, 330, 205, 435, 250);
    lower.cubicTo(715, 332, 805, 142, 960, 140);
    lower.lineTo(960, 315);
    lower.cubicTo(600, 420, 280, 374, 0, 343);
    lower.closeSubpath();
    QLinearGradient lowerFill(20, 300, 960, 270);
    lowerFill.setColorAt(0, rgb(0.04, 0.12, 0.46, 0.24));
    lowerFill.setColorAt(0.5, rgb(0.22, 0.21, 0.57, 0.28));
    lowerFill.setColorAt(1, rgb(0.66, 0.11, 0.78, 0.31));
    // The pen of the upper ribbon is still set, and this one has no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(lowerFill);
    painter.drawPath(lower);
    painter.restore();
}

void SplashView::paintPanes(QPainter& painter) const {
    const double w = width();
    const double h = height();
    const double g = 0.168 * w;
    const double y0 = 0.215 * h;
    const double ph = 0.26 * h;
    // The second x mirrors the first: at a width of 960 the panes are about 161 wide and start at
    // 72 and about 727, each 72 from its edge.
    for (const double x : {0.075 * w, w - 0.075 * w - g}) {
        painter.setBrush(rgb(0.04, 0.18, 0.43, 0.82));
        painter.setPen(QPen(rgb(0.37, 0.79, 1.0, 0.8), 1.8));
        painter.drawRoundedRect(QRectF(x, y0, g, ph), 0.012 * w, 0.012 * w);
        QLinearGradient header(0, y0, 0, y0 + 20);
        header.setColorAt(0, rgb(0.18, 0.68, 1.0));
        header.setColorAt(1, rgb(0.05, 0.34, 0.7));
        painter.setPen(Qt::NoPen);
        painter.setBrush(header);
        painter.drawRoundedRect(QRectF(x + 2, y0 + 2, g - 4, 0.042 * h), 6, 6);
        for (int row = 0; row < 3; ++row) {
            // Rows sit at 0.072, 0.132 and 0.192 of the height below the pane's top, which stays
            // within its 0.26.
            const double y = y0 + (0.072 + 0.06 * row) * h;
            drawFolderGlyph(painter, 0.94, x + 0.18 * g, y, 0, 0.00047 * w);
            painter.setPen(Qt::NoPen);
            painter.setBrush(rgb(1, 1, 1, 0.42));
            painter.drawRoundedRect(QRectF(x + 0.47 * g, y - 1, 0.39 * g, 3.5), 2, 2);
        }
    }
}

void SplashView::paintMascot(QPainter& painter, double t) const {
    const SplashMotion motion{t, reduceMotion_};
    const double mw = 0.47 * width();
    // Keeps the 1100 x 700 proportions of the pictures, so the scale further down is the same in
    // both directions.
    const double mh = mw * 7 / 11;
    const QPointF centre(motion.mascotCentreX() * width(), 0.335 * height());
    painter.save();
    painter.translate(centre.x() - mw / 2, centre.y() - mh / 2);

    // The shadow stays on the ground.
    QRadialGradient shadow(QPointF(0.5 * mw, 0.94 * mh), 0.32 * mw);
    shadow.setColorAt(0, QColor(0, 0, 0, 64));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(QPointF(0.5 * mw, 0.94 * mh), 0.32 * mw, 0.04 * mh + 8);

    // Applied after the shadow is painted, so the lift moves the mascot alone. It is a fraction of
    // the mascot's height.
    painter.translate(0, motion.bodyLift() * mh);
    // Moves the origin to the middle for the sway and back again, so the mascot turns about its
    // centre and not its top left corner.
    painter.translate(mw / 2, mh / 2);
    painter.rotate(motion.sway());
    painter.translate(-mw / 2, -mh / 2);
    // Comes last, so pivots and pictures can be given in the pictures' own 1100 x 700 units.
    painter.scale(mw / 1100, mh / 700);
    // Each picture covers the full 1100 x 700 area with its part already in place, so drawing
    // needs a turn about the joint but no offset. Saving and restoring keeps one part's turn from
    // reaching the next.
    auto drawPart = [&](int index, double angle, QPointF pivot) {
        if (parts_[index].isNull()) return;
        painter.save();
        painter.translate(pivot);
        painter.rotate(angle);
        painter.translate(-pivot);
        painter.drawImage(QRectF(0, 0, 1100, 700), parts_[index]);
        painter.restore();
    };
    for (int leg = 0; leg < 4; ++leg) drawPart(leg, motion.legAngle(leg, false), legPivots[leg]);
    for (int leg = 0; leg < 4; ++leg)
        drawPart(4 + leg, motion.legAngle(leg, true), QPointF(1100 - legPivots[leg].x(), legPivots[leg].y()));
    drawPart(8, motion.clawAngle(false), leftClawPivot);
    drawPart(9, motion.clawAngle(true), rightClawPivot);
    // Drawn last, over the legs and claws. The angle is 0, so the pivot has no effect.
    drawPart(10, 0, QPointF());
    painter.restore();
}

void SplashView::paintFlight(QPainter& painter, double t) const {
    const auto folder = SplashMotion{t, reduceMotion_}.flyingFolder();
    // There are moments without a flying folder, and then nothing is drawn.
    if (!folder) return;
    // The position comes as fractions of the widget. At a width of 960 the scale is about 1.5,
    // against about 0.45 for the folders in the panes.
    drawFolderGlyph(painter, folder->opacity, folder->x * width(), folder->y * height(), folder->rotation,
                    0.00156 * width());
}

void SplashView::paintTexts(QPainter& painter, double t) const {
    const double w = width();
    const double h = height();

    // The title in a white-to-cyan gradient over a soft glow.
    QFont titleFont = pixelSizedFont(0.053 * w, QFont::Bold);
    // Tightens the letters by 1.6 pixels at a width of 960 and in proportion elsewhere. It has to
    // precede the measuring below, or the title would sit off centre.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.6 * w / 960);
    const QString title = q(localized("Skerro Duvane"));
    const QFontMetricsF titleMetrics(titleFont);
    const double titleWidth = titleMetrics.horizontalAdvance(title);
    QPainterPath titlePath;
    const AboutLayout about = aboutLayout();
    // The title becomes a path so that it can be both stroked and filled with a gradient. addText
    // takes the baseline, not the top, as its y.
    titlePath.addText(0.5 * w - titleWidth / 2, about.titleBaseline, titleFont, title);
    // The glow is a wide, faint stroke that reaches 4 pixels beyond the letters; the fill painted
    // next covers its inner half.
    painter.setPen(QPen(rgb(0.04, 0.75, 1.0, 0.12), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(titlePath);
    // Runs from the title's left end to its right end, so the full change of colour falls within
    // the letters whatever their width.
    QLinearGradient titleFill(0.5 * w - titleWidth / 2, 0, 0.5 * w + titleWidth / 2, 0);
    titleFill.setColorAt(0, Qt::white);
    titleFill.setColorAt(1, rgb(0.47, 0.86, 1.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(titleFill);
    painter.drawPath(titlePath);

    const QColor subtitleColor = rgb(0.79, 0.84, 0.96);
    const QFont subtitleFont = pixelSizedFont(0.022 * w, QFont::Normal);
    if (mode_ == Mode::startup) {
        drawFittedLine(painter, q(localized("Dual-Pane File Manager for Linux")), subtitleFont, 0.83 * w, 0.75,
                       QPointF(0.5 * w, 0.755 * h), subtitleColor);

        // The activity bar and the status line.
        const double barWidth = 0.43 * w;
        const double barHeight = std::max(0.018 * h, 7.0);
        const QRectF bar(0.5 * w - barWidth / 2, 0.865 * h - barHeight / 2, barWidth, barHeight);
        QPainterPath capsule;
        capsule.addRoundedRect(bar, barHeight / 2, barHeight / 2);
        painter.save();
        // Intersecting keeps the view's rounded outline in force. It also trims a segment that
        // runs past either end of the bar, and the restore below removes it.
        painter.setClipPath(capsule, Qt::IntersectClip);
        painter.fillPath(capsule, rgb(0.2, 0.28, 0.43));
        const ActivityBarFill fill = activityBarFill(t, reduceMotion_, statusFraction_);
        // Offset and width are fractions of the bar: 0.25 and 0.5 would fill its middle half.
        const QRectF segment(bar.left() + fill.offset * barWidth, bar.top(), fill.width * barWidth, barHeight);
        QLinearGradient segmentFill(segment.left(), 0, segment.right(), 0);
        segmentFill.setColorAt(0, rgb(0.09, 0.66, 0.99));
        segmentFill.setColorAt(1, rgb(0.45, 0.96, 1.0));
        QPainterPath segmentPath;
        segmentPath.addRoundedRect(segment, barHeight / 2, barHeight / 2);
        painter.fillPath(segmentPath, segmentFill);
        painter.restore();

        // The caller's status can be any length, so it may shrink to 65%, further than the
        // subtitle's 75%, before it is elided.
        drawFittedLine(painter, q(statusText_), pixelSizedFont(0.019 * w, QFont::Medium), 0.9 * w, 0.65,
                       QPointF(0.5 * w, 0.928 * h), rgb(0.77, 0.84, 0.96));
        // The rest belongs to the about box, whose lines take the place of the bar and status.
        return;
    }

    drawFittedLine(painter,
                   q(splashVersionText(ResourceBundle::main().infoString("CFBundleShortVersionString"),
                                       ResourceBundle::main().infoString("CFBundleVersion"))),
                   subtitleFont, 0.83 * w, 0.75, QPointF(0.5 * w, about.versionCentre), subtitleColor);
    // The font sizes of these three lines must stay equal to those in aboutLayout, which reserves
    // their heights. This one stops shrinking at 10 pixels, below a width of about 667.
    const QFont description = pixelSizedFont(std::max(0.015 * w, 10.0), QFont::Normal);
    const QString descriptionText =
        q(localized("Skerro Duvane is a dual-pane file manager for organizing, "
                    "comparing and transferring files."));
    // Two lines where there is room for them, else one line made to fit, never over its neighbours.
    if (about.description.height() >= 2 * QFontMetricsF(description).height()) {
        painter.setFont(description);
        painter.setPen(rgb(0.75, 0.82, 0.94));
        painter.drawText(about.description, Qt::AlignCenter | Qt::TextWordWrap, descriptionText);
    } else {
        drawFittedLine(painter, descriptionText, description, 0.92 * w, 0.7, about.description.center(),
                       rgb(0.75, 0.82, 0.94));
    }
    drawFittedLine(painter, q(localized("© 2026 The Skerro Duvane authors")), pixelSizedFont(0.018 * w, QFont::Medium),
                   0.9 * w, 0.75, QPointF(0.5 * w, about.copyrightCentre), rgb(0.77, 0.84, 0.96));
}

}  // namespace skerro
