#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace skerro {

// The shared control makers, so that buttons, fields and forms look and behave the same in every
// window. Texts are UTF-8, as localized() gives them. Main thread only.

// The desktop's font at a size given on the scale of a 13-point system font, the size the program's
// layouts were drawn for: 13 gives the desktop's own size, 12 a little less, 11 less again. So titles
// keep their proportions to the text around them whatever font size the desktop uses.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// A push button with the title and, when the system symbol exists in the icon theme, its image (the
// image alone when the title is empty). The title is its tool tip and accessible name; `action` runs
// on a click.
QPushButton* makeButton(const std::string& title, std::optional<std::string_view> symbolName,
                        std::function<void()> action, QWidget* parent = nullptr);

// An editable one-line field with the text and the placeholder. Its cursor stands at the end, so a
// text too long for the field shows its end, where path names differ.
QLineEdit* makeTextField(const std::string& text, const std::string& placeholder, QWidget* parent = nullptr);

// A two-column form: each label (system font, label colour, always whole, so the form is as wide as its
// labels need) right-aligned beside its control, and tied to the control's fields (nameFieldsAfterLabel); rows 8
// pixels apart, columns 10.
QWidget* makeFormGrid(const std::vector<std::pair<std::string, QWidget*>>& rows, QWidget* parent = nullptr);

// Ties the text fields, combo boxes and spin boxes of a form row to the row's label: the first becomes
// the label's buddy, and each one without an accessible name takes the label's text (without its
// colon). makeFormGrid does this for its rows; a form laid out by hand calls it.
void nameFieldsAfterLabel(QWidget& control, QLabel& label);

// Puts `view` into `container`, its edges `inset` pixels inside the container's on all four sides.
// Views pinned into the same container lie on top of each other, the last on top; the last inset
// given applies to all of them.
void addPinnedSubview(QWidget* view, QWidget* container, int inset);

// The colours of a card: a rounded rectangle filled in `fill` with a one-pixel `border`.
struct CardColors {
    QColor fill;
    QColor border;
    int radius = 0;
};

// Draws `card`'s background as a card below its children, without a style sheet: a style sheet on the
// card would stop the window's palette at it, and its fields, buttons and lists would lose the theme.
// Calling it again changes the colours.
void setCardColors(QWidget& card, const CardColors& colors);
// The colours setCardColors gave `card`; nothing when it gave none.
std::optional<CardColors> cardColors(const QWidget& card);

// The title of the small buttons in a panel's header: the text in semibold systemFont(11), in a colour.
struct HeaderButtonTitle {
    QString text;
    QFont font;
    QColor color;
    void applyTo(QAbstractButton& button) const;
};
HeaderButtonTitle headerButtonTitle(const std::string& text, const QColor& color);

// Focuses an inline name field and selects the name in it: with `stemOnly`, the name without its
// extension (a leading dot alone is no extension: ".bashrc" is selected whole, ".config.json" up to
// ".config"); otherwise the whole name.
void selectNameWithoutExtension(QLineEdit* field, const QString& name, bool stemOnly);

// How many UTF-16 units of `name` the selection above covers from the start.
qsizetype nameSelectionLength(const QString& name, bool stemOnly);

// A label that shortens its text in the middle ("Docu…ents") when it gets less room than it needs.
class MiddleElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit MiddleElidingLabel(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A word-wrapped label that is never squeezed below the lines its text needs at its width: a plain
// wrapped label asks for one line at least, so a window at its smallest size would cut a two-line text
// (a longer translation) to one. Its height follows its text and width.
class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // The height at the width it will really get: a layout asks with its whole column's width, which
    // a label with a maximum width never takes, and would then grant too few lines.
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A label that shortens its text at its end ("Documen…") when it gets less room than it needs.
class TailElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit TailElidingLabel(const QString& text = QString(), QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace skerro
