/*
 * Makes the widgets that windows share: scaled fonts, buttons, form grids, painted cards, and
 * labels that shorten or wrap their text. Widgets are returned as raw pointers and belong to the
 * parent passed in, or to the caller if there is none. makeFormGrid passes each row's control to
 * nameFieldsAfterLabel, which ties its fields to the label for screen readers. A card's colours
 * live in an event filter that is a child of the card, so setCardColors and cardColors find them
 * by searching its children.
 */
#include "settings/ui/Controls.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

#include "platform/ui/ComboBoxAccessibility.h"
#include "platform/ui/SystemSymbols.h"

namespace skerro {

// Scales a size given relative to 13 to the application font, so it follows the desktop's setting.
// With a 10-point application font, 26 gives 20 points and 11 about 8.5.
QFont systemFont(double points, QFont::Weight weight) {
    constexpr double referenceSize = 13;
    QFont font = QApplication::font();
    // A font set in pixels reports -1 points; 10 then stands in.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(base * points / referenceSize);
    font.setWeight(weight);
    return font;
}

QPushButton* makeButton(const std::string& title, std::optional<std::string_view> symbolName,
                        std::function<void()> action, QWidget* parent) {
    const QString text = QString::fromStdString(title);
    auto* button = new QPushButton(parent);
    QIcon image = symbolName ? systemSymbolImage(*symbolName) : QIcon();
    if (!image.isNull()) button->setIcon(image);
    // A button whose symbol can't be found falls back to its title. The text is left out only when
    // there is an image and the title is empty.
    if (image.isNull() || !text.isEmpty()) button->setText(text);
    button->setAccessibleName(text);
    if (!text.isEmpty()) button->setToolTip(text);
    // An empty function isn't connected, because calling it would throw. With the button as
    // context, the connection ends when the button is destroyed.
    if (action) QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

QLineEdit* makeTextField(const std::string& text, const std::string& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setText(QString::fromStdString(text));
    field->setPlaceholderText(QString::fromStdString(placeholder));
    field->setCursorPosition(static_cast<int>(field->text().size()));
    return field;
}

QWidget* makeFormGrid(const std::vector<std::pair<std::string, QWidget*>>& rows, QWidget* parent) {
    auto* grid = new QWidget(parent);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(8);
    layout->setHorizontalSpacing(10);
    // All spare width goes to the controls; the label column stays as wide as its widest label.
    layout->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& [labelText, control] : rows) {
        // Never shortened: a window at its smallest size still shows every label whole, in any language.
        // A label with a buddy reads "&" as a mnemonic; the form's texts mean the character.
        auto* label =
            new QLabel(QString::fromStdString(labelText).replace(QLatin1Char('&'), QStringLiteral("&&")), grid);
        label->setTextFormat(Qt::PlainText);
        label->setFont(QApplication::font());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        // A null control gives a row with only its label. Otherwise the grid becomes the control's
        // parent and deletes it.
        if (control != nullptr) {
            layout->addWidget(control, row, 1);
            nameFieldsAfterLabel(*control, *label);
        }
        ++row;
    }
    return grid;
}

void nameFieldsAfterLabel(QWidget& control, QLabel& label) {
    // A screen reader finds a label's buddy only beside it, and the row's fields usually sit inside a
    // row widget: so each field also carries the label's text as its own name, unless it has one.
    // The label's text without its mnemonic marks ("&&" stands for "&").
    QString name = label.text();
    // Literal ampersands are parked under a control character while the mnemonic marks are
    // removed. "R&&D:" is turned into "R&D:" and then loses its colon, while "&Size:" ends as
    // "Size".
    name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    name.remove(QLatin1Char('&'));
    name.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
    auto isField = [](QWidget* widget) {
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)) return true;
        // The editor inside a combo or spin box is named through its owner.
        return qobject_cast<QLineEdit*>(widget) != nullptr && !qobject_cast<QComboBox*>(widget->parentWidget()) &&
               !qobject_cast<QAbstractSpinBox*>(widget->parentWidget());
    };
    QList<QWidget*> fields;
    if (isField(&control)) fields.append(&control);
    // The search goes through all levels below the control, so fields inside nested row widgets
    // are found too.
    for (QWidget* child : control.findChildren<QWidget*>())
        if (isField(child)) fields.append(child);
    if (fields.isEmpty()) return;
    nameComboBoxesByTheirLabels();
    // A label has one buddy, so the first field gets it. This comes before the check for an empty
    // name, so such a label still gets its buddy.
    label.setBuddy(fields.front());
    if (name.isEmpty()) return;
    for (QWidget* field : fields)
        if (field->accessibleName().isEmpty()) field->setAccessibleName(name);
}

// Views added to the same container share one grid cell: they lie on top of each other, each
// filling it, with the latest in front.
void addPinnedSubview(QWidget* view, QWidget* container, int inset) {
    auto* layout = qobject_cast<QGridLayout*>(container->layout());
    if (layout == nullptr) {
        if (container->layout() != nullptr) {
            // A container laid out otherwise: the view joins its layout.
            container->layout()->addWidget(view);
            return;
        }
        layout = new QGridLayout(container);
        layout->setSpacing(0);
    }
    // The margins belong to the whole container, so the inset of the last call applies to the
    // views added earlier as well.
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(view, 0, 0);
    view->raise();
}

namespace {

// Paints the card below the children, on the card's own paint event.
class CardPainter final : public QObject {
public:
    // The card is the parent, so the filter lives exactly as long as the card needs it.
    CardPainter(QWidget& card, const CardColors& colors) : QObject(&card), colors(colors) {
        card.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* card = static_cast<QWidget*>(watched);
            QPainter painter(card);
            // Square corners are drawn without smoothing, so their edges stay crisp.
            painter.setRenderHint(QPainter::Antialiasing, colors.radius > 0);
            painter.setPen(QPen(colors.border, 1));
            painter.setBrush(colors.fill);
            // A one-pixel pen is centred on its path, so half a pixel of inset keeps the border
            // inside the card. At a width of 100 the path runs from 0.5 to 99.5 and the border
            // covers the first and last pixel columns.
            const QRectF bounds = QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.drawRoundedRect(bounds, colors.radius, colors.radius);
        }
        // The event goes on to the card, whose own painting and children then come on top. The
        // painter has ended by then, so the card can open its own.
        return false;
    }

    CardColors colors;
};

// Looks at direct children only, so a card inside another card isn't mistaken for it. The class
// has no Q_OBJECT, hence dynamic_cast.
CardPainter* cardPainter(const QWidget& card) {
    for (QObject* child : card.children())
        if (auto* painter = dynamic_cast<CardPainter*>(child)) return painter;
    return nullptr;
}

}  // namespace

// An existing painter gets new colours; a second one would paint over the first.
void setCardColors(QWidget& card, const CardColors& colors) {
    if (CardPainter* painter = cardPainter(card))
        painter->colors = colors;
    else
        new CardPainter(card, colors);
    card.update();
}

// Gives nothing for a widget that setCardColors hasn't been called on.
std::optional<CardColors> cardColors(const QWidget& card) {
    if (const CardPainter* painter = cardPainter(card)) return painter->colors;
    return std::nullopt;
}

void HeaderButtonTitle::applyTo(QAbstractButton& button) const {
    button.setText(text);
    button.setFont(font);
    QPalette palette = button.palette();
    // Both text roles are set, so the colour holds whichever of them the button is drawn with.
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    button.setPalette(palette);
}

HeaderButtonTitle headerButtonTitle(const std::string& text, const QColor& color) {
    return {QString::fromStdString(text), systemFont(11, QFont::DemiBold), color};
}

// Counts the characters before the last dot: "photo.tar.gz" gives 9, which selects "photo.tar".
// ".profile" and "archive." count whole, and an empty name gives 0.
qsizetype nameSelectionLength(const QString& name, bool stemOnly) {
    if (!stemOnly) return name.size();
    const qsizetype lastDot = name.lastIndexOf(QLatin1Char('.'));
    // No extension: no dot, only the leading dot, or a dot at the very end ("archive.").
    if (lastDot <= 0 || lastDot == name.size() - 1) return name.size();
    return lastDot;
}

void selectNameWithoutExtension(QLineEdit* field, const QString& name, bool stemOnly) {
    if (field == nullptr) return;
    // The selection comes after the focus, and this focus reason doesn't make the field select
    // everything as tabbing into it would.
    field->setFocus(Qt::OtherFocusReason);
    field->setSelection(0, static_cast<int>(nameSelectionLength(name, stemOnly)));
}

MiddleElidingLabel::MiddleElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // paintEvent draws the text as it stands, so markup in it mustn't be interpreted when the
    // label is measured either.
    setTextFormat(Qt::PlainText);
}

QSize MiddleElidingLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // Lets a layout squeeze the label down to about three characters, while a shorter text keeps
    // its smaller minimum. The preferred size is unchanged, so the whole text shows where there is
    // room.
    hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("W…W"))));
    return hint;
}

void MiddleElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // Only the drawn string is shortened, afresh at each paint; text() stays whole. Cutting the
    // middle keeps both the beginning and the end readable.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

// Raises the minimum height to what the wrapped lines need at the current width, so that a layout
// doesn't cut off the last ones.
QSize WrappingLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // Before the first layout the width is not yet known: the width the label would like stands in.
    const int width =
        testAttribute(Qt::WA_Resized) || isVisible() ? this->width() : std::min(sizeHint().width(), maximumWidth());
    if (width > 0) hint.setHeight(std::max(hint.height(), heightForWidth(width)));
    return hint;
}

// The label can't grow past its maximum width, so its height is measured there. Asked about 500
// with a maximum of 300, it answers for 300.
int WrappingLabel::heightForWidth(int width) const { return QLabel::heightForWidth(std::min(width, maximumWidth())); }

// A change of height alone doesn't ask for a new layout, which could otherwise keep answering
// itself.
void WrappingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Narrower means more lines: the layout asks again.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
}

TailElidingLabel::TailElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

QSize TailElidingLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // One wide letter and the ellipsis are the least it may be squeezed to.
    hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("W…"))));
    return hint;
}

void TailElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // Drops the end, for texts whose beginning matters most.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace skerro
