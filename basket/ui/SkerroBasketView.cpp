/*
 * Shows the collected entries as a list of evenly spaced rows under a header, with transfer
 * buttons and a frame that lights up for drops. State lives in the shared SkerroBasket: clicks and
 * drops change its model, whose onChange leads back to refresh, and refresh rebuilds the rows when
 * the number of entries differs from the number last drawn. Copying, moving, packing and expanding
 * are handed out through callbacks. Children are placed by hand in layoutViews, and rows take
 * their colours and width when built, so a theme or width change builds them anew.
 */
#include "basket/ui/SkerroBasketView.h"

#include <algorithm>

#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "panels/ui/NavigationDrop.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/Workspace.h"
#include "settings/ui/Controls.h"
#include "settings/ui/RetroIcons.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The pitch exceeds the height by 2, which leaves a strip of the document's colour between rows;
// the row with index 2 starts at 122.
constexpr int rowPitch = 61;
constexpr int rowHeight = 59;
constexpr int narrowestRow = 170;

// For display only: rows act through their index in the model, never through this text.
QString shownPath(const fs::path& path) { return qt(sanitizedUTF8(path.native())); }

bool isRetro(int style) { return style == 7 || style == 10; }

// The basket's picture: a woven basket with a handle, in one colour.
QIcon basketIcon(const QColor& color) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse.
    painter.drawArc(QRectF(16, 6, 32, 36), 0, 180 * 16);
    QPainterPath body;
    body.moveTo(6, 26);
    body.lineTo(58, 26);
    body.lineTo(50, 58);
    body.lineTo(14, 58);
    body.closeSubpath();
    painter.fillPath(body, color);
    painter.setPen(QPen(Qt::transparent));
    // Clear mode erases what it covers, so the black below is not seen: the three slots become
    // transparent and show the background.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    for (int x : {20, 32, 44}) painter.fillRect(QRectF(x - 2, 32, 4, 20), Qt::black);
    return QIcon(pixmap);
}

// Labels draw with WindowText and tool buttons with ButtonText; setting both lets one helper serve
// either.
void setBasketTextColor(QWidget* view, const QColor& color) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    view->setPalette(palette);
}

void fill(QWidget* view, const QColor& color) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    // Without this a plain child widget would not paint its Window colour, and the parent would
    // show through.
    view->setAutoFillBackground(true);
}

QToolButton* headerButton(QWidget* parent, const char* symbol, const std::string& description,
                          std::function<void()> action) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(systemSymbolImage(symbol));
    button->setToolTip(qt(description));
    button->setAccessibleName(qt(description));
    QObject::connect(button, &QToolButton::clicked, parent, [action = std::move(action)] { action(); });
    return button;
}

// A header symbol in one colour; the icon theme's name where the symbol table has none.
QIcon tinted(const char* symbol, const char* themeName, const QColor& color) {
    QIcon icon = systemSymbolImage(symbol);
    if (icon.isNull()) icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (icon.isNull() && std::string_view(symbol) == "chevron.up") {
        // Themes without an upward chevron: the downward one turned over.
        const QPixmap down = symbolPixmap(systemSymbolImage("chevron.down"), QSize(16, 16), 2.0, color);
        // Returned directly, because the pixmap already has the colour and size that the last line
        // would give it.
        return QIcon(down.transformed(QTransform().rotate(180)));
    }
    return QIcon(symbolPixmap(icon, QSize(16, 16), 2.0, color));
}

// The basket's own list document: rows are placed by frames from the top.
class SkerroBasketDocumentView : public QWidget {
public:
    using QWidget::QWidget;
};

}  // namespace

// Returned by reference so that a caller can install the hook. While it is empty, animate runs as
// if motion were wanted.
std::function<bool()>& SkerroBasketView::reducedMotion() {
    static std::function<bool()> hook;
    return hook;
}

// A null basket is replaced by a new one, so the other methods use basket_ unchecked. anchor_ is
// held strongly by the view, while the basket's callbacks hold it weakly.
SkerroBasketView::SkerroBasketView(std::shared_ptr<SkerroBasket> basket, QWidget* parent)
    : QWidget(parent),
      basket_(basket ? std::move(basket) : std::make_shared<SkerroBasket>()),
      anchor_(std::make_shared<SkerroBasketView*>(this)) {
    setObjectName(QStringLiteral("SkerroBasketView"));
    setAccessibleName(qt(localized("Skerro Basket")));
    setAcceptDrops(true);

    iconView_ = new QLabel(this);
    titleLabel_ = new QLabel(qt(localized("Skerro Basket")), this);
    titleLabel_->setFont(systemFont(14, QFont::DemiBold));
    countLabel_ = new QLabel(QStringLiteral("0"), this);
    QFont countFont = systemFont(11, QFont::Bold);
    countFont.setStyleHint(QFont::Monospace);
    countLabel_->setFont(countFont);
    countLabel_->setAlignment(Qt::AlignCenter);
    countLabel_->setAutoFillBackground(true);

    // The callback is looked up at the click, not now, so it can be installed after construction;
    // until then the button does nothing.
    addButton_ = headerButton(this, "plus", localized("Collect selected files"), [this] {
        if (onAddSelection) onAddSelection();
    });
    clearButton_ = headerButton(this, "minus.circle", localized("Clear basket list (original files are kept)"),
                                [this] { basket_->model.clear(); });
    toggleButton_ = headerButton(this, "chevron.down", localized("Expand or collapse Skerro Basket"), [this] {
        if (onToggleExpansion) onToggleExpansion();
    });

    auto transferButton = [this](const std::string& title, const std::string& tip, std::function<void()> action) {
        auto* button = new QPushButton(qt(title), this);
        button->setToolTip(qt(tip));
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        return button;
    };
    copyButton_ = transferButton(localized("Copy"), localized("Copy to active pane"), [this] {
        if (onCopy) onCopy();
    });
    moveButton_ = transferButton(localized("Move"), localized("Move to active pane"), [this] {
        if (onMove) onMove();
    });
    zipButton_ = transferButton(
        localized("Create ZIP"),
        localized("Create a ZIP archive in the active pane without changing the original files"), [this] {
            if (onCreateZIP) onCreateZIP();
        });

    destinationLabel_ = new MiddleElidingLabel(qt(localized("Destination: active pane")), this);
    destinationLabel_->setFont(systemFont(10, QFont::Medium));
    destinationLabel_->setAlignment(Qt::AlignCenter);
    hintLabel_ = new QLabel(qt(localized("Drop files from different folders here")), this);
    hintLabel_->setFont(systemFont(11));
    hintLabel_->setAlignment(Qt::AlignCenter);
    hintLabel_->setWordWrap(true);
    emptyIcon_ = new QLabel(this);

    listScroll_ = new QScrollArea(this);
    listScroll_->setFrameShape(QFrame::NoFrame);
    listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // rebuildRows sets the document's size itself; a resizable document would be stretched to the
    // viewport instead.
    listScroll_->setWidgetResizable(false);
    document_ = new SkerroBasketDocumentView();
    document_->setObjectName(QStringLiteral("SkerroBasketDocumentView"));
    // The scroll area takes ownership, which is why the document was made without a parent.
    listScroll_->setWidget(document_);

    // The basket is shared and can outlive the view. Its callbacks therefore go through the weak
    // anchor, which no longer locks once the view is gone, rather than through a captured this.
    std::weak_ptr<SkerroBasketView*> weak = anchor_;
    basket_->model.onChange = [weak] {
        if (auto anchor = weak.lock()) (*anchor)->modelDidChange();
    };
    basket_->onRefresh = [weak] {
        if (auto anchor = weak.lock()) (*anchor)->refresh();
    };
    // The theme comes second because it ends by building the rows, so entries already in the given
    // basket appear in the current colours.
    refresh();
    applyTheme();
}

SkerroBasketView::~SkerroBasketView() {
    basket_->model.onChange = nullptr;
    basket_->onRefresh = nullptr;
}

void SkerroBasketView::modelDidChange() { refresh(); }

void SkerroBasketView::refresh() {
    const int count = static_cast<int>(basket_->model.entries.size());
    countLabel_->setText(QString::number(count));
    countLabel_->setToolTip(QString::number(count) + QStringLiteral(" ") + qt(localized("collected items")));
    clearButton_->setEnabled(count > 0);
    // Clearing the list stays possible while a job is queued or running; only starting another
    // transfer is blocked.
    const bool transfers = count > 0 && !basket_->operationInProgress;
    copyButton_->setEnabled(transfers);
    moveButton_->setEnabled(transfers);
    zipButton_->setEnabled(transfers);
    updateEmptyHint();
    // Dropping a file that is already collected calls onChange too, but the count is the same, so
    // nothing is rebuilt or animated.
    if (count != renderedCount_) {
        // Three cases. No value means an ordinary change: the count pulses and the rows fade in.
        // True means the removal after a job: the count pulses and the whole view fades in, the
        // rows not separately. False means that removal without any animation.
        const std::optional<bool> automatic = basket_->automaticRemovalAnimation;
        if (!automatic || *automatic) animate(countLabel_, "basket.count", 240);
        if (automatic && *automatic) animate(this, "basket.completed", 240);
        rebuildRows(!automatic.has_value());
        renderedCount_ = count;
    }
}

// The "basketRow" property tells rows from other children and carries their position. Sorting by
// it makes the result independent of the order of the children.
std::vector<QWidget*> SkerroBasketView::rows() const {
    std::vector<QWidget*> result;
    for (QObject* child : document_->children())
        if (auto* row = qobject_cast<QWidget*>(child); row && row->property("basketRow").isValid())
            result.push_back(row);
    std::sort(result.begin(), result.end(), [](QWidget* a, QWidget* b) {
        return a->property("basketRow").toInt() < b->property("basketRow").toInt();
    });
    return result;
}

void SkerroBasketView::removeItem(int tag) {
    const std::vector<fs::path> urls = basket_->model.urls();
    // The tag is the index the row was built with; it is checked against the model as it is now.
    // With three entries, 0 to 2 pass.
    if (tag < 0 || tag >= static_cast<int>(urls.size())) return;
    // This calls onChange, so the rows, including the clicked one, are replaced before the call
    // returns.
    basket_->model.remove(urls[static_cast<std::size_t>(tag)]);
}

// Replaces all rows with new ones made from the model. Each remove button captures its index,
// which stays right because a changed count leads to a rebuild.
void SkerroBasketView::rebuildRows(bool animated) {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    const int width = std::max(listScroll_->viewport()->width(), narrowestRow);
    // Later: a row's own remove button may be what is being clicked.
    for (QWidget* row : rows()) {
        // An invalid value takes the property away, so rows() stops finding a row that still
        // exists until the event loop deletes it.
        row->setProperty("basketRow", QVariant());
        // Hidden at once, as the deletion comes later and the old row would otherwise still be on
        // screen with the new ones.
        row->hide();
        row->deleteLater();
    }
    const std::vector<fs::path> urls = basket_->model.urls();
    const int count = static_cast<int>(urls.size());
    // Three entries give a height of 183; an empty list keeps 10.
    document_->setGeometry(0, 0, width, std::max(rowPitch * count, 10));
    fill(document_, chrome.raised);
    // Room for the icon on the left and the remove button on the right: in a row 170 wide the
    // label gets 95 and ends at 137, and the button starts at 139.
    const int labelWidth = std::max(width - 75, 60);
    for (int index = 0; index < count; ++index) {
        const fs::path& url = urls[static_cast<std::size_t>(index)];
        auto* row = new QWidget(document_);
        row->setProperty("basketRow", index);
        row->setGeometry(0, rowPitch * index, width, rowHeight);
        fill(row, index % 2 == 0 ? chrome.background : chrome.raised);
        auto* icon = new QLabel(row);
        icon->setGeometry(7, 15, 29, 29);
        icon->setPixmap(Workspace::icon(url).pixmap(29, 29));
        auto* name = new MiddleElidingLabel(shownPath(url.filename()), row);
        name->setObjectName(QStringLiteral("name"));
        name->setFont(systemFont(12, QFont::Medium));
        name->setToolTip(shownPath(url));
        // Both labels are measured from the row's lower edge: the name covers 10 to 28 and the
        // folder 32 to 48.
        name->setGeometry(42, rowHeight - 31 - 18, labelWidth, 18);
        setBasketTextColor(name, chrome.text);
        auto* folder = new MiddleElidingLabel(shownPath(url.parent_path()), row);
        folder->setObjectName(QStringLiteral("folder"));
        folder->setFont(systemFont(10));
        folder->setToolTip(shownPath(url));
        folder->setGeometry(42, rowHeight - 11 - 16, labelWidth, 16);
        setBasketTextColor(folder, chrome.secondary);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setText(QStringLiteral("×"));
        remove->setAutoRaise(true);
        remove->setFont(systemFont(17));
        remove->setToolTip(qt(localized("Remove from Skerro Basket (keep original)")));
        remove->setAccessibleName(remove->toolTip());
        remove->setProperty("tag", index);
        remove->setGeometry(width - 31, rowHeight - 15 - 26, 26, 26);
        setBasketTextColor(remove, chrome.secondary);
        connect(remove, &QToolButton::clicked, this, [this, index] { removeItem(index); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
    }
    // The viewport's own width, not the row width raised to 170: layoutViews compares with the
    // viewport, and for one only 120 wide a stored 170 would cause a rebuild at every layout.
    lastDocumentWidth_ = listScroll_->viewport()->width();
    if (animated && count > 0) animate(document_, "basket.rows", 200);
}

void SkerroBasketView::layoutViews() {
    const int w = width();
    const int h = height();
    // The header: icon, title, count, then add, clear and the toggle at the right edge.
    iconView_->setGeometry(11, 12, 23, 23);
    // The buttons are placed from the right edge inwards, each from the x of the one before, so
    // their order matters. A width of 260 puts the toggle at 231, clear at 208 and add at 184.
    toggleButton_->setGeometry(w - 5 - 24, 11, 24, 25);
    clearButton_->setGeometry(toggleButton_->x() - 23, 11, 23, 25);
    addButton_->setGeometry(clearButton_->x() - 24, 11, 24, 25);
    const int countWidth = std::max(24, countLabel_->sizeHint().width() + 8);
    // What remains for the title after the count. With add at 184 and a count 24 wide this is 152:
    // the title covers 40 to 152 and the count 156 to 180.
    const int titleRight = addButton_->x() - 4 - countWidth - 4;
    titleLabel_->setGeometry(40, 12, std::max(titleRight - 40, 0), 23);
    countLabel_->setGeometry(titleRight + 4, 14, countWidth, 20);

    // 47 for the header and 102 for what stands below. At a height of 400 the list covers 47 to
    // 298, and the destination follows at 301.
    listScroll_->setGeometry(7, 47, std::max(w - 14, 0), isExpanded_ ? std::max(h - 149, 0) : 0);
    destinationLabel_->setGeometry(10, std::max(h - 99, 47), std::max(w - 20, 0), 16);
    // The lower limit of 47 keeps these controls out of the header in a very short view. At a
    // width of 260 Copy covers 9 to 127 and Move 133 to 251, which leaves 9 on both sides.
    copyButton_->setGeometry(9, std::max(h - 69, 47), std::max((w - 24) / 2, 0), 29);
    moveButton_->setGeometry(3 + w / 2, std::max(h - 69, 47), std::max((w - 24) / 2, 0), 29);
    zipButton_->setGeometry(9, std::max(h - 37, 47), std::max(w - 18, 0), 29);
    // The empty basket's icon and hint stand where the list is, above the destination; in a short basket
    // the icon gives way first, then the hint's lower line, so nothing is drawn over the destination.
    const int hintTop = destinationLabel_->y() - 4 >= 150 ? 108 : 47;
    const int hintHeight = std::clamp(destinationLabel_->y() - 4 - hintTop, 0, 42);
    emptyIconFits_ = hintTop == 108;
    emptyIcon_->setGeometry(w / 2 - 17, 70, 34, 34);
    hintLabel_->setGeometry(14, hintTop, std::max(w - 28, 0), hintHeight);
    updateEmptyHint();
    // Rows have fixed widths and do not follow the viewport. Differences of up to 2 are tolerated;
    // a rebuild stores the new width, so the next layout finds nothing to do.
    if (isExpanded_ && std::abs(listScroll_->viewport()->width() - lastDocumentWidth_) > 2) rebuildRows(false);
}

// Depends on the entries, the expansion and the space left, so both refresh and layoutViews call
// it.
void SkerroBasketView::updateEmptyHint() {
    const bool hideHint = !isExpanded_ || !basket_->model.entries.empty();
    emptyIcon_->setHidden(hideHint || !emptyIconFits_);
    hintLabel_->setHidden(hideHint);
    // Above the (empty) list, which covers the same place.
    emptyIcon_->raise();
    hintLabel_->raise();
}

void SkerroBasketView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutViews();
}

// Brings the children in line with isExpanded_, which it reads but does not change; the flag must
// have its new value before the call.
void SkerroBasketView::applyExpansion(bool animated) {
    for (QWidget* view :
         std::initializer_list<QWidget*>{listScroll_, destinationLabel_, copyButton_, moveButton_, zipButton_})
        view->setHidden(!isExpanded_);
    toggleButton_->setIcon(tinted(isExpanded_ ? "chevron.down" : "chevron.up", isExpanded_ ? "go-down" : "go-up",
                                  ThemePalette::shared().chrome().accent));
    if (animated) animate(this, "basket.reveal", 220);
    // Needed after the flag has changed, since the list's height and the hint's visibility depend
    // on it.
    layoutViews();
}

// Sets every colour again from the current palette. The drag handlers call it too, and its
// update() repaints the frame in its hovered or normal state.
void SkerroBasketView::applyTheme() {
    ThemePalette& palette = ThemePalette::shared();
    const ThemePalette::Chrome chrome = palette.chrome();
    const int style = palette.chromeStyle();
    fill(this, chrome.raised);
    setBasketTextColor(titleLabel_, chrome.text);
    const QIcon icon = basketIcon(chrome.accent);
    iconView_->setPixmap(icon.pixmap(23, 23));
    emptyIcon_->setPixmap(icon.pixmap(34, 34));
    QPalette countPalette = countLabel_->palette();
    countPalette.setColor(QPalette::WindowText, chrome.text);
    countPalette.setColor(QPalette::Window, chrome.background);
    countLabel_->setPalette(countPalette);
    setBasketTextColor(destinationLabel_, chrome.secondary);
    setBasketTextColor(hintLabel_, chrome.secondary);
    addButton_->setIcon(tinted("plus", "list-add", chrome.accent));
    clearButton_->setIcon(tinted("minus.circle", "list-remove", chrome.secondary));
    toggleButton_->setIcon(
        tinted(isExpanded_ ? "chevron.down" : "chevron.up", isExpanded_ ? "go-down" : "go-up", chrome.accent));
    // The retro styles draw square buttons with a bevel; the others the desktop's rounded ones.
    for (QPushButton* button : {copyButton_, moveButton_, zipButton_}) {
        button->setProperty("retroBezel", isRetro(style));
        // An empty style sheet takes the bevel away again when the style changes from a retro one
        // to another.
        button->setStyleSheet(isRetro(style)
                                  ? QStringLiteral("QPushButton { border: 2px outset %1; border-radius: 0; "
                                                   "background: %2; color: %3; padding: 2px; }")
                                        .arg(chrome.border.name(), chrome.tile.name(), chrome.tileText.name())
                                  : QString());
    }
    const QIcon retro = retroIcon("archive", style);
    zipButton_->setIcon(!retro.isNull() ? retro : systemSymbolImage("archivebox"));
    update();
    // Not animated, because the entries are the same and only their look has changed.
    rebuildRows(false);
}

void SkerroBasketView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    ThemePalette& palette = ThemePalette::shared();
    const ThemePalette::Chrome chrome = palette.chrome();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = hoveredForDrop_ ? 2 : 1;
    painter.setPen(QPen(hoveredForDrop_ ? chrome.accent : chrome.border, border));
    // A pen is centred on the line it draws. Moving the rectangle in by half the width, 1 for a
    // border of 2, keeps the whole stroke inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    const double radius = isRetro(palette.chromeStyle()) ? 0 : 11;
    painter.drawRoundedRect(frame, radius, radius);
}

// ---- Drops ----

namespace {

// Dragged URLs that hold no path are left out, so a mixed drag still counts for its files. An
// empty result makes the handlers refuse the drag.
std::vector<fs::path> droppedFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    for (const DropNavigationPolicy::DroppedURL& url : NavigationDrop::draggedURLs(data))
        if (url) files.push_back(*url);
    return files;
}

}  // namespace

void SkerroBasketView::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedFiles(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    hoveredForDrop_ = true;
    applyTheme();
    // A folded basket asks to be opened so that the list can be seen during the drag; the owner's
    // callback does the expanding.
    if (!isExpanded_ && onToggleExpansion) onToggleExpansion();
    // Always a copy, whatever the source proposes: the basket stores only references, and a source
    // told of a move might delete its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SkerroBasketView::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedFiles(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SkerroBasketView::dragLeaveEvent(QDragLeaveEvent* event) {
    hoveredForDrop_ = false;
    applyTheme();
    event->accept();
}

void SkerroBasketView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event when a drop ends the drag, so the highlight is taken back here as
    // well.
    hoveredForDrop_ = false;
    applyTheme();
    const std::vector<fs::path> files = droppedFiles(event->mimeData());
    if (files.empty()) {
        event->ignore();
        return;
    }
    // Duplicates and items that do not exist are sorted out by add, whose onChange then refreshes
    // this view.
    basket_->model.add(files);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ---- Animations ----

void SkerroBasketView::animate(QWidget* target, const char* key, int milliseconds) {
    // Reduced motion returns before the key is noted; a hidden view returns only after it, so
    // startedAnimations_ also holds animations that were asked for but not played.
    if (reducedMotion() && reducedMotion()()) return;
    startedAnimations_.emplace_back(key);
    if (!isVisible() || target == nullptr) return;
    // Installing an effect deletes the widget's former one, and with it the animation that is its
    // child, so a new animation replaces one still running on the same target.
    auto* effect = new QGraphicsOpacityEffect(target);
    target->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(milliseconds);
    // The count dips and returns instead of fading in: over 240 ms it reaches an opacity of 0.55
    // after 108 ms.
    if (std::string_view(key) == "basket.count") {
        animation->setKeyValueAt(0, 1.0);
        animation->setKeyValueAt(0.45, 0.55);
        animation->setKeyValueAt(1, 1.0);
    } else {
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    connect(animation, &QPropertyAnimation::finished, target, [target] { target->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace skerro
