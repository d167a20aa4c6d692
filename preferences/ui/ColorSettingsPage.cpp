/*
 * Builds the settings page for the theme, its colors, the file type rules and the font, with a
 * preview beside it. The controls hold no state of their own: their handlers write to AppSettings,
 * theme edits going through editTheme(), and refresh() copies the settings back into the widgets.
 * Because refresh() also sets widgets from code, it does so quietly or with signals blocked where
 * a handler would otherwise write the value back. The theme's wells and switches are tied to
 * ColorTheme by member pointers, while the rule rows find their rule by its id.
 */
#include "preferences/ui/ColorSettingsPage.h"

#include <cmath>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/Translatable.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "preferences/ui/ThemePreview.h"
#include "settings/AppSettings.h"
#include "settings/ColorTheme.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

QColor shownColor(const std::string& text) { return resolveThemeColor(text, platformColor(PlatformColor::label)); }

// Shows a color on its button. The icon is painted with the resolved color, while the tooltip
// keeps the text as the theme stores it.
void paintWell(QPushButton* button, const std::string& text) {
    QPixmap swatch(28, 14);
    swatch.fill(shownColor(text));
    QPainter painter(&swatch);
    painter.setPen(QColor(0, 0, 0, 90));
    // A one pixel pen draws on the right and bottom edges of the rectangle as well, so it is made
    // one pixel smaller (27 by 13) to keep the frame inside the 28 by 14 swatch.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    button->setIcon(QIcon(swatch));
    button->setIconSize(swatch.size());
    button->setToolTip(qt(text));
}

// Describes one color button: name becomes its object name, which well() searches for, and field
// points to the ColorTheme string it edits.
struct WellRow {
    const char* section;
    const char* label;
    const char* name;
    std::string ColorTheme::*field;
};

}  // namespace

// Gives the text to show for a stored theme name. Only built-in themes are looked up; another name
// comes back unchanged.
std::string themeDisplayName(const std::string& name) {
    for (const ColorTheme& theme : ColorTheme::builtInThemes()) {
        if (theme.name != name) continue;
        const std::string shown = ColorTheme::displayName(name);
        // The names that are words are translated; product-like names stand as they are.
        if (shown != name || name == "System") return localized(shown);
        return shown;
    }
    return name;
}

// Runs its own event loop until the dialog closes, so settings may change before it returns.
// Callers therefore look up what they edit again afterwards. Cancelling gives nullopt, which they
// treat as no change.
std::optional<std::string> chooseThemeColor(const std::string& current, const std::string& title) {
    QColorDialog dialog(shownColor(current));
    dialog.setWindowTitle(qt(title));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setOption(QColorDialog::ShowAlphaChannel, false);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return hexColorString(dialog.selectedColor());
}

ColorSettingsPage::ColorSettingsPage(AppSettings& settings, QWidget* parent) : SettingsPage(settings, parent) {
    // Created without a parent; the scroll area takes ownership in setWidget() further down.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);

    // makeSection() returns the section's widget and sets this pointer to the form layout inside
    // it, which the rows below are added to.
    QFormLayout* scheme = nullptr;
    column->addWidget(makeSection("Color scheme", scheme));
    themePicker_ = new QComboBox;
    themePicker_->setObjectName(QStringLiteral("theme"));
    // The visible text may be translated, so the stored name travels as item data. The handler
    // below and refresh() both go by that data.
    for (const ColorTheme& theme : ColorTheme::builtInThemes())
        themePicker_->addItem(qt(themeDisplayName(theme.name)), qt(theme.name));
    // activated fires when the user picks an entry, not when code sets the index, so refresh() can
    // move the selection without applying a theme.
    connect(themePicker_, &QComboBox::activated, this, [this](int index) {
        const std::string name = themePicker_->itemData(index).toString().toStdString();
        for (const ColorTheme& theme : ColorTheme::builtInThemes())
            if (theme.name == name) return this->settings().setTheme(theme);
    });
    auto* designLabel = new QLabel(qt(localized("Interface design")));
    scheme->addRow(designLabel, themePicker_);
    nameFieldsAfterLabel(*themePicker_, *designLabel);
    scheme->addRow(
        makeHelpText("The selected design styles the entire interface, including file panels, toolbars, "
                     "function keys, sidebar and dialogs."));

    // The order matters, because the sections below pick their rows by index: 0 to 4 for the file
    // list, 5 to 7 for the cursor and 8 to 11 for the path bar. A row inserted in the middle
    // shifts these ranges.
    const WellRow wellRows[] = {
        {"File list", translatable("Background"), "background", &ColorTheme::background},
        {"File list", translatable("Background 2 (alternating rows)"), "background2", &ColorTheme::background2},
        {"File list", "Text", "text", &ColorTheme::text},
        {"File list", translatable("Marked files"), "markedText", &ColorTheme::markedText},
        {"File list", translatable("Hidden files"), "hiddenText", &ColorTheme::hiddenText},
        {translatable("Cursor"), translatable("Cursor"), "cursorBackground", &ColorTheme::cursorBackground},
        {translatable("Cursor"), translatable("Cursor text"), "cursorText", &ColorTheme::cursorText},
        {translatable("Cursor"), translatable("Cursor in inactive panel"), "inactiveCursor",
         &ColorTheme::inactiveCursor},
        {translatable("Path bar"), translatable("Active panel \u2013 background"), "headerActiveBackground",
         &ColorTheme::headerActiveBackground},
        {translatable("Path bar"), translatable("Active panel \u2013 text"), "headerActiveText",
         &ColorTheme::headerActiveText},
        {translatable("Path bar"), translatable("Inactive panel \u2013 background"), "headerInactiveBackground",
         &ColorTheme::headerInactiveBackground},
        {translatable("Path bar"), translatable("Inactive panel \u2013 text"), "headerInactiveText",
         &ColorTheme::headerInactiveText},
    };
    auto addWell = [&](QFormLayout* section, const WellRow& row) {
        auto* button = new QPushButton;
        button->setObjectName(QString::fromLatin1(row.name));
        // The click handler outlives the table, so it captures copies of the member pointer and
        // the label rather than the row.
        const auto field = row.field;
        const std::string label = localized(row.label);
        connect(button, &QPushButton::clicked, this, [this, field, label] {
            // The starting color is read at the click. editTheme() then takes a fresh copy of the
            // theme after the dialog has closed, so other changes made in the meantime are kept.
            if (auto chosen = chooseThemeColor(this->settings().theme().*field, label))
                editTheme([&](ColorTheme& theme) { theme.*field = *chosen; });
        });
        section->addRow(new QLabel(qt(label)), button);
        wells_.push_back({field, button});
    };
    auto addToggle = [&](QFormLayout* section, const char* label, const char* name, bool ColorTheme::*field) {
        auto* box = new QCheckBox(qt(localized(label)));
        box->setObjectName(QString::fromLatin1(name));
        // toggled also fires when code changes the box, which is why refresh() goes through
        // setCheckedQuietly().
        connect(box, &QCheckBox::toggled, this,
                [this, field](bool on) { editTheme([&](ColorTheme& theme) { theme.*field = on; }); });
        section->addRow(box);
        toggles_.push_back({field, box});
    };

    QFormLayout* fileList = nullptr;
    column->addWidget(makeSection("File list", fileList));
    addWell(fileList, wellRows[0]);
    // Placed between wells 0 and 1 so that the switch stands directly above the color of the
    // alternating rows.
    addToggle(fileList, translatable("Alternating row colors"), "alternatingRows", &ColorTheme::alternatingRows);
    for (int i = 1; i <= 4; ++i) addWell(fileList, wellRows[i]);
    QFormLayout* cursor = nullptr;
    column->addWidget(makeSection(translatable("Cursor"), cursor));
    for (int i = 5; i <= 7; ++i) addWell(cursor, wellRows[i]);
    addToggle(cursor, translatable("Cursor as frame"), "cursorAsFrame", &ColorTheme::cursorAsFrame);
    QFormLayout* pathBar = nullptr;
    column->addWidget(makeSection(translatable("Path bar"), pathBar));
    for (int i = 8; i <= 11; ++i) addWell(pathBar, wellRows[i]);

    QFormLayout* rules = nullptr;
    column->addWidget(makeSection("Colors by file type", rules));
    // The rule rows get a container of their own, so rebuildRules() can replace them without
    // touching the button below.
    auto* rulesBox = new QWidget;
    rulesLayout_ = new QVBoxLayout(rulesBox);
    rulesLayout_->setContentsMargins(0, 0, 0, 0);
    rules->addRow(rulesBox);
    auto* addRule = new QPushButton(qt(localized("Add File Type Color")));
    addRule->setObjectName(QStringLiteral("Add File Type Color"));
    connect(addRule, &QPushButton::clicked, this, [this] {
        editTheme([](ColorTheme& theme) {
            // Each new rule gets a random id, since the rows recognise their rule by id and two
            // rules may have the same mask and color. The mask and color are just starting values
            // to edit.
            theme.fileColors.push_back(FileColorRule{Uuid::random(), "*.pdf", "#C00000"});
        });
    });
    rules->addRow(addRule);

    QFormLayout* fontSection = nullptr;
    column->addWidget(makeSection("Font", fontSection));
    fontPicker_ = new QComboBox;
    fontPicker_->setObjectName(QStringLiteral("fontName"));
    fontPicker_->addItem(qt(localized("System")), QString());
    for (const QString& family : QFontDatabase::families()) fontPicker_->addItem(family, family);
    connect(fontPicker_, &QComboBox::activated, this,
            [this](int index) { this->settings().setFontName(fontPicker_->itemData(index).toString().toStdString()); });
    auto* fontLabel = new QLabel(qt(localized("Font")));
    fontSection->addRow(fontLabel, fontPicker_);
    nameFieldsAfterLabel(*fontPicker_, *fontLabel);
    auto* sizeRow = new QWidget;
    auto* sizeLine = new QHBoxLayout(sizeRow);
    sizeLine->setContentsMargins(0, 0, 0, 0);
    fontSize_ = new QSlider(Qt::Horizontal);
    fontSize_->setObjectName(QStringLiteral("fontSize"));
    fontSize_->setRange(9, 20);
    fontSize_->setSingleStep(1);
    // A page step of 1 makes a click beside the handle move one point, like an arrow key.
    fontSize_->setPageStep(1);
    connect(fontSize_, &QSlider::valueChanged, this, [this](int value) { this->settings().setFontSize(value); });
    fontSizeLabel_ = new QLabel;
    // The fixed width keeps the slider from changing length when the text goes from "9 pt" to "10
    // pt".
    fontSizeLabel_->setFixedWidth(44);
    QFont digits = fontSizeLabel_->font();
    digits.setStyleHint(QFont::Monospace);
    fontSizeLabel_->setFont(digits);
    sizeLine->addWidget(fontSize_, 1);
    sizeLine->addWidget(fontSizeLabel_);
    fontSection->addRow(new QLabel(qt(localized("Font size"))), sizeRow);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    // The preview stands outside the scroll area, so it stays in view while the form is scrolled.
    preview_ = new ThemePreview(settings);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(16);
    layout->addWidget(scroll, 1);
    layout->addWidget(preview_, 0, Qt::AlignTop);
    // Must come last: refresh() uses the pickers, the slider, the rule layout and the preview
    // without null checks, so they all have to exist by then.
    startFollowingSettings();
}

// Finds a theme color button by its object name, such as "cursorText"; null when there is none.
// Buttons of the file type rules are not in wells_ and are not found.
QPushButton* ColorSettingsPage::well(const std::string& field) const {
    for (const Well& well : wells_)
        if (well.button->objectName().toStdString() == field) return well.button;
    return nullptr;
}

// The change is made on a copy and the whole theme is then handed over in one setTheme() call, so
// the settings are not altered halfway through an edit.
void ColorSettingsPage::editTheme(const std::function<void(ColorTheme&)>& change) {
    ColorTheme theme = settings().theme();
    change(theme);
    settings().setTheme(std::move(theme));
}

// Creates one row per rule, in the theme's order. Masks and colors are left blank here, because
// refresh() fills them in right after the call.
void ColorSettingsPage::rebuildRules() {
    for (RuleRow& row : ruleRows_) delete row.widget;
    ruleRows_.clear();
    for (const FileColorRule& rule : settings().theme().fileColors) {
        RuleRow row{rule.id};
        row.widget = new QWidget;
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 0, 0, 0);
        row.mask = new QLineEdit;
        row.mask->setPlaceholderText(qt(localized("Mask")));
        row.well = new QPushButton;
        row.remove = makeButton("", "minus.circle", {});
        row.remove->setFlat(true);
        row.remove->setToolTip(qt(localized("Remove")));
        // The handlers keep the id, not the reference or an index, as both can go stale when the
        // theme is replaced. If the rule no longer exists, their loops match nothing and the list
        // stays as it was.
        const Uuid id = rule.id;
        // textEdited reports typing alone, so the text that refresh() sets does not come back as
        // an edit.
        connect(row.mask, &QLineEdit::textEdited, this, [this, id](const QString& text) {
            editTheme([&](ColorTheme& theme) {
                for (FileColorRule& each : theme.fileColors)
                    if (each.id == id) each.mask = text.toStdString();
            });
        });
        connect(row.well, &QPushButton::clicked, this, [this, id] {
            std::string current;
            for (const FileColorRule& each : settings().theme().fileColors)
                if (each.id == id) current = each.color;
            // The rule is searched for again after the dialog, since the list may have changed
            // while it was open.
            if (auto chosen = chooseThemeColor(current, localized("Colors by file type")))
                editTheme([&](ColorTheme& theme) {
                    for (FileColorRule& each : theme.fileColors)
                        if (each.id == id) each.color = *chosen;
                });
        });
        connect(row.remove, &QPushButton::clicked, this, [this, id] {
            editTheme([&](ColorTheme& theme) {
                std::erase_if(theme.fileColors, [&](const FileColorRule& each) { return each.id == id; });
            });
        });
        line->addWidget(row.mask, 1);
        line->addWidget(row.well);
        line->addWidget(row.remove);
        rulesLayout_->addWidget(row.widget);
        ruleRows_.push_back(row);
    }
}

// Brings the widgets in line with the settings. It can run at any time after construction,
// including after an edit made on this page.
void ColorSettingsPage::refresh() {
    const ColorTheme& theme = settings().theme();
    // For a theme name that is not built in, findData() gives -1, and the picker then shows no
    // selection.
    const int themeIndex = themePicker_->findData(qt(theme.name));
    if (themePicker_->currentIndex() != themeIndex) {
        const QSignalBlocker blocker(themePicker_);
        themePicker_->setCurrentIndex(themeIndex);
    }
    for (const Well& well : wells_) paintWell(well.button, theme.*well.field);
    for (const Toggle& toggle : toggles_) setCheckedQuietly(toggle.box, theme.*toggle.field);

    // Compares ids in order and not contents. Going from rules A, B, C to A, C differs in size and
    // rebuilds, as does a reordering, while a new mask or color for B just updates its row below.
    // The size test comes first, so the loop stays within both lists.
    bool sameRules = ruleRows_.size() == theme.fileColors.size();
    for (std::size_t i = 0; sameRules && i < ruleRows_.size(); ++i)
        sameRules = ruleRows_[i].id == theme.fileColors[i].id;
    // Rows are rebuilt only when rules come or go, so a mask being typed keeps its field and focus.
    if (!sameRules) rebuildRules();
    // Rows and rules now match one to one, so the same index fits both.
    for (std::size_t i = 0; i < ruleRows_.size(); ++i) {
        setTextQuietly(ruleRows_[i].mask, theme.fileColors[i].mask);
        paintWell(ruleRows_[i].well, theme.fileColors[i].color);
    }

    // A stored font that is not in the list gives -1 as well, leaving the picker without a
    // selection.
    const int fontIndex = fontPicker_->findData(qt(settings().fontName()), Qt::UserRole, Qt::MatchExactly);
    if (fontPicker_->currentIndex() != fontIndex) {
        const QSignalBlocker blocker(fontPicker_);
        fontPicker_->setCurrentIndex(fontIndex);
    }
    // The fraction is cut off, not rounded: 12.5 shows 12.
    const auto whole = static_cast<long long>(std::trunc(settings().fontSize()));
    if (fontSize_->value() != whole) {
        // Without the blocker, valueChanged would write the slider's whole number back, turning a
        // stored 12.5 into 12. It also protects sizes outside the range: for 24 the slider stops
        // at 20, but the setting stays 24.
        const QSignalBlocker blocker(fontSize_);
        fontSize_->setValue(static_cast<int>(whole));
    }
    // Built from the setting and not from the slider, so a size of 24 reads "24 pt" although the
    // slider ends at 20.
    fontSizeLabel_->setText(qt(localizedFormat("%lld pt", {whole})));
    preview_->update();
}

}  // namespace skerro
