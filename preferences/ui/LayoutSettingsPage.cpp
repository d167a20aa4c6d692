/*
 * Places a form of layout options beside an editor for the entries of the button bar. The entries
 * are plain strings: the raw value of a command, or "-" for a separator. Every button and every
 * drag changes a copy of the stored list and stores it; the visible list is not touched directly.
 * refresh() rebuilds the rows when the stored entries differ from shown_, the entries last
 * displayed. Entries can repeat and have no id, so rows are addressed by position.
 */
#include "preferences/ui/LayoutSettingsPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "preferences/ListEdits.h"
#include "preferences/SettingsPageRows.h"
#include "preferences/ui/SettingsFormPage.h"
#include "settings/AppSettings.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

LayoutSettingsPage::LayoutSettingsPage(AppSettings& settings, QWidget* parent) : SettingsPage(settings, parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(16);
    form_ = new SettingsFormPage(settings, SettingsPageRows::layout(), {});
    layout->addWidget(form_, 1);

    auto* editor = new QWidget;
    editor->setFixedWidth(300);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(qt(localized("Button bar")));
    heading->setFont(systemFont(13, QFont::Bold));
    column->addWidget(heading);
    list_ = new SettingsList;
    list_->setAccessibleName(qt(localized("Button bar")));
    list_->allowMoves();
    list_->onMove = [this](const std::set<std::size_t>& sources, std::size_t destination) {
        move(sources, destination);
    };
    column->addWidget(list_, 1);

    auto* addRow = new QHBoxLayout;
    picker_ = new QComboBox;
    picker_->setAccessibleName(qt(localized("Command")));
    // Each picker entry carries the command's raw value as its data. add() stores that value, so
    // the translated titles never reach the settings.
    for (CommandID command : allCommands()) picker_->addItem(qt(title(command)), qt(std::string(rawValue(command))));
    picker_->setCurrentIndex(picker_->findData(QStringLiteral("copy")));
    addRow->addWidget(picker_, 1);
    addRow->addWidget(makeButton(localized("Add"), std::nullopt, [this] { add(); }));
    addRow->addWidget(makeButton(localized("Separator"), std::nullopt, [this] { addSeparator(); }));
    column->addLayout(addRow);
    column->addWidget(makeButton(localized("Restore Default Button Bar"), std::nullopt, [this] { restoreDefaults(); }));
    layout->addWidget(editor);
    startFollowingSettings();
}

// Returns null for a row outside the list or without a widget. The search by type finds the right
// button because each row contains exactly one.
QPushButton* LayoutSettingsPage::removeButton(int row) const {
    QListWidgetItem* item = list_->item(row);
    if (item == nullptr) return nullptr;
    QWidget* widget = list_->itemWidget(item);
    return widget != nullptr ? widget->findChild<QPushButton*>() : nullptr;
}

void LayoutSettingsPage::add() {
    std::vector<std::string> items = settings().toolbarItems();
    items.push_back(picker_->currentData().toString().toStdString());
    settings().setToolbarItems(std::move(items));
}

void LayoutSettingsPage::addSeparator() {
    std::vector<std::string> items = settings().toolbarItems();
    items.push_back("-");
    settings().setToolbarItems(std::move(items));
}

// The position must refer to the list as stored now. Nothing is stored when removeAt returns
// false.
void LayoutSettingsPage::remove(std::size_t position) {
    std::vector<std::string> items = settings().toolbarItems();
    if (ListEdits::removeAt(items, position)) settings().setToolbarItems(std::move(items));
}

void LayoutSettingsPage::move(const std::set<std::size_t>& sources, std::size_t destination) {
    std::vector<std::string> items = settings().toolbarItems();
    if (ListEdits::move(items, sources, destination)) settings().setToolbarItems(std::move(items));
}

void LayoutSettingsPage::restoreDefaults() { settings().setToolbarItems(AppSettings::defaultToolbarItems()); }

void LayoutSettingsPage::refresh() {
    const std::vector<std::string>& items = settings().toolbarItems();
    // Other settings can change without the entries doing so; the rows are then kept. At the first
    // call shown_ is empty, so an empty bar returns here too, which is right because the list has
    // no rows yet.
    if (items == shown_) return;
    // Kept as a copy, since items refers to the stored list and would always equal itself.
    shown_ = items;
    list_->clear();
    const QColor secondary = ThemePalette::shared().chrome().secondary;
    for (std::size_t position = 0; position < items.size(); ++position) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        // Raw values are compared exactly: "Copy" names no command and shows as a separator.
        if (auto command = commandFromRawValue(items[position])) {
            auto* symbol = new QLabel;
            symbol->setFixedWidth(20);
            symbol->setPixmap(systemSymbolImage(symbolName(*command)).pixmap(16, 16));
            line->addWidget(symbol);
            line->addWidget(new QLabel(qt(title(*command))));
        } else {
            auto* separator = new QLabel(qt(localized("\u2014 Separator \u2014")));
            QPalette palette = separator->palette();
            palette.setColor(QPalette::WindowText, secondary);
            separator->setPalette(palette);
            line->addWidget(separator);
        }
        line->addStretch(1);
        // The position is captured by value and is good only for this build of the rows. With
        // copy, -, - the last row holds 2; after the button at 1 is pressed, the entries are copy,
        // - and the rebuilt last row holds 1.
        QPushButton* remove = makeButton("", "minus.circle", [this, position] { this->remove(position); });
        remove->setFlat(true);
        remove->setToolTip(qt(localized("Remove")));
        line->addWidget(remove);
        // The list does not measure the widget set on an item, so the item is told the size it
        // needs.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
}

}  // namespace skerro
