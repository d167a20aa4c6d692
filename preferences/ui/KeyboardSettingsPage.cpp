/*
 * Lets the user edit the shortcuts of every command as text, with a filter and a line that reports
 * conflicts. The constructor creates one row per command, and the rows then live as long as the
 * page; filtering only hides them. Return in a field runs commit(), which parses the text and
 * either stores the binding or marks the row as invalid. refresh() brings stored shortcuts back
 * into the rows but leaves unfinished input alone. rows_ must keep its size after construction,
 * because handlers and committing_ point at its elements.
 */
#include "preferences/ui/KeyboardSettingsPage.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "preferences/ShortcutListText.h"
#include "settings/AppSettings.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

KeyboardSettingsPage::KeyboardSettingsPage(AppSettings& settings, QWidget* parent) : SettingsPage(settings, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(qt(localized("Filter commands")));
    filter_->setAccessibleName(qt(localized("Filter commands")));
    filter_->setMaximumWidth(260);
    filter_->setClearButtonEnabled(true);
    // textChanged also reports text set from code, which textEdited would not, so the rows follow
    // the filter however it changes.
    connect(filter_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    top->addWidget(filter_);
    top->addStretch(1);
    restore_ = new QPushButton(qt(localized("Restore Defaults")));
    connect(restore_, &QPushButton::clicked, this, [this] {
        // The bindings are emptied first so that load() below reads the defaults. The loop cannot
        // be left to refresh(), which passes over invalid and focused rows.
        this->settings().setKeyBindings({});
        // Every row shows its defaults again, also one left red or half typed.
        for (Row& row : rows_) {
            if (row.invalid) showInvalid(row, false);
            load(row);
        }
    });
    top->addWidget(restore_);
    layout->addLayout(top);

    // Linux notation: Ctrl, Alt, Shift and Meta; the glyphs of other systems are read as well.
    layout->addWidget(
        makeHelpText("Enter shortcuts separated by commas, e.g. Ctrl+Shift+F5, ctrl+m, alt+n. Write a comma key as "
                     "\u201CComma\u201D "
                     "(Ctrl+Comma). \u2318 or Cmd = Ctrl, \u2325 or Opt = Alt, \u2303 = Meta."));

    conflicts_ = new QLabel;
    conflicts_->setWordWrap(true);
    conflicts_->setFont(systemFont(10));
    QPalette red = conflicts_->palette();
    red.setColor(QPalette::WindowText, platformColor(PlatformColor::systemRed));
    conflicts_->setPalette(red);
    layout->addWidget(conflicts_);

    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setSpacing(2);
    rows_.reserve(allCommands().size());
    for (CommandID command : allCommands()) {
        auto* rowWidget = new QWidget;
        auto* line = new QHBoxLayout(rowWidget);
        line->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel;
        symbol->setFixedWidth(20);
        symbol->setPixmap(systemSymbolImage(symbolName(command)).pixmap(16, 16));
        auto* name = new QLabel(qt(title(command)));
        name->setFixedWidth(260);
        auto* field = new QLineEdit;
        field->setObjectName(qt(std::string(rawValue(command))));
        // The row's command names its shortcut field.
        field->setAccessibleName(name->text());
        line->addWidget(symbol);
        line->addWidget(name);
        line->addWidget(field, 1);
        listLayout->addWidget(rowWidget);
        rows_.push_back(Row{command, rowWidget, field});
    }
    listLayout->addStretch(1);
    // A second loop, because the addresses of the rows may be handed out only when the vector has
    // stopped growing.
    for (Row& row : rows_) {
        Row* target = &row;
        connect(row.field, &QLineEdit::returnPressed, this, [this, target] { commit(*target); });
        load(row);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    startFollowingSettings();
}

QLineEdit* KeyboardSettingsPage::field(CommandID command) const {
    for (const Row& row : rows_)
        if (row.command == command) return row.field;
    return nullptr;
}

// Uses isHidden() rather than isVisible(): the latter is also false for every row while the page
// itself is not on screen.
bool KeyboardSettingsPage::isListed(CommandID command) const {
    for (const Row& row : rows_)
        if (row.command == command) return !row.widget->isHidden();
    return false;
}

bool KeyboardSettingsPage::isInvalid(CommandID command) const {
    for (const Row& row : rows_)
        if (row.command == command) return row.invalid;
    return false;
}

void KeyboardSettingsPage::load(Row& row) {
    setTextQuietly(row.field, ShortcutListText::format(settings().shortcuts(row.command)));
}

// Sets the flag together with the colour. The flag matters beyond the display: refresh() leaves a
// row alone as long as it is set.
void KeyboardSettingsPage::showInvalid(Row& row, bool invalid) {
    row.invalid = invalid;
    if (!invalid) {
        // Back to the inherited colours, which follow the theme.
        row.field->setPalette(QPalette());
        return;
    }
    QPalette palette = row.field->palette();
    palette.setColor(QPalette::Text, platformColor(PlatformColor::systemRed));
    row.field->setPalette(palette);
}

void KeyboardSettingsPage::commit(Row& row) {
    const auto parsed = ShortcutListText::parse(row.field->text().toStdString());
    if (!parsed) {
        // Nothing is stored; the text stays as typed so the user can mend it.
        showInvalid(row, true);
        return;
    }
    showInvalid(row, false);
    // The stored map is copied and only this command's entry is replaced, so the other commands
    // keep their bindings.
    KeyBindings bindings = settings().keyBindings();
    bindings[std::string(rawValue(row.command))] = *parsed;
    // While the store call runs, a refresh() inside it skips this row. The row is loaded
    // afterwards instead, which turns the typed text into the standard spelling; refresh() would
    // not do so, as the field normally still has the focus after Return.
    committing_ = &row;
    settings().setKeyBindings(std::move(bindings));
    committing_ = nullptr;
    load(row);
}

// Hidden rows stay in rows_ and keep their text and invalid mark, so clearing the filter brings
// them back as they were.
void KeyboardSettingsPage::applyFilter() {
    const std::vector<CommandID> listed = ShortcutListText::filteredCommands(filter_->text().toStdString());
    for (Row& row : rows_) row.widget->setHidden(std::find(listed.begin(), listed.end(), row.command) == listed.end());
}

void KeyboardSettingsPage::refresh() {
    const auto line = ShortcutListText::conflictLine(settings());
    // With no conflict the label is hidden as well as emptied, so it takes up no room in the
    // layout.
    conflicts_->setText(line ? qt(*line) : QString());
    conflicts_->setHidden(!line);
    // Rows show the stored shortcuts again, except one the user is typing in (focused and not the
    // one being committed) and one still showing a text that did not parse.
    for (Row& row : rows_) {
        if (&row == committing_) continue;
        if (row.invalid || row.field->hasFocus()) continue;
        load(row);
    }
}

}  // namespace skerro
