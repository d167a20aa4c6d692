/*
 * Shows the stored user commands as rows of editable fields and writes each edit straight back. A
 * change copies the whole list out of AppSettings, alters the copy and stores it, so the settings
 * hold the data and the widgets only mirror it. In the other direction refresh() brings the stored
 * state into the rows, and calls rebuild() only when the sequence of ids differs. list_ and rows_
 * describe the same commands in the same order; the row handlers find their command by id.
 */
#include "preferences/ui/CommandSettingsPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "preferences/ListEdits.h"
#include "settings/AppSettings.h"
#include "settings/ui/Controls.h"

namespace skerro {

namespace {

// Changes the command with `id` in a copy of the list and stores the copy.
template <typename Change>
void editCommand(AppSettings& settings, const Uuid& id, Change change) {
    // Searching by id keeps an edit on the right command even if its position has shifted since
    // the row was built. If no command has the id, the copy is stored unchanged.
    std::vector<UserCommand> commands = settings.userCommands();
    for (UserCommand& command : commands)
        if (command.id == id) change(command);
    settings.setUserCommands(std::move(commands));
}

}  // namespace

CommandSettingsPage::CommandSettingsPage(AppSettings& settings, QWidget* parent) : SettingsPage(settings, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(
        makeHelpText("User commands appear in the Start menu. Placeholders: %P folder, %N file under "
                     "cursor, %S selected files, %T target folder."));
    list_ = new SettingsList;
    list_->setAccessibleName(qt(localized("Commands")));
    // The positions are row numbers, and they fit the stored list because refresh() keeps both in
    // the same order. Nothing is stored when removeAll returns false.
    list_->onDelete = [this](const std::set<std::size_t>& positions) {
        std::vector<UserCommand> commands = this->settings().userCommands();
        if (ListEdits::removeAll(commands, positions)) this->settings().setUserCommands(std::move(commands));
    };
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(makeButton(localized("Add Command"), std::nullopt, [this] { addCommand(); }));
    buttons->addWidget(makeButton(localized("Remove Last"), std::nullopt, [this] { removeLast(); }));
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Comes last because refresh() works on list_, which has to exist by then.
    startFollowingSettings();
}

void CommandSettingsPage::addCommand() {
    std::vector<UserCommand> commands = settings().userCommands();
    // The fresh id makes the sequence differ from rows_, which is what leads refresh() to build a
    // row for the new command.
    commands.push_back(UserCommand{Uuid::random(), localized("New command"), "echo %S", false});
    settings().setUserCommands(std::move(commands));
}

void CommandSettingsPage::removeLast() {
    std::vector<UserCommand> commands = settings().userCommands();
    if (ListEdits::removeLast(commands)) settings().setUserCommands(std::move(commands));
}

// Clearing the list deletes the row widgets, so rows_, which holds plain pointers to their fields,
// has to be emptied together with it. The fields stay blank here; refresh() fills them right
// after.
void CommandSettingsPage::rebuild() {
    list_->clear();
    rows_.clear();
    for (const UserCommand& command : settings().userCommands()) {
        Row row{command.id};
        auto* item = new QListWidgetItem(list_);
        auto* widget = new QWidget;
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(4, 2, 4, 2);
        row.title = new QLineEdit;
        row.title->setPlaceholderText(qt(localized("Title")));
        row.title->setAccessibleName(row.title->placeholderText());
        row.title->setFixedWidth(180);
        row.command = new QLineEdit;
        row.command->setPlaceholderText(qt(localized("Command")));
        row.command->setAccessibleName(row.command->placeholderText());
        row.terminal = new QCheckBox(qt(localized("Terminal")));
        // Copied because the handlers outlive this loop, while the command belongs to a list that
        // each edit replaces.
        const Uuid id = command.id;
        AppSettings& store = settings();
        // textEdited is emitted for the user's typing only, so text set by refresh() does not come
        // back as an edit.
        connect(row.title, &QLineEdit::textEdited, this, [&store, id](const QString& text) {
            editCommand(store, id, [&](UserCommand& each) { each.title = text.toStdString(); });
        });
        connect(row.command, &QLineEdit::textEdited, this, [&store, id](const QString& text) {
            editCommand(store, id, [&](UserCommand& each) { each.command = text.toStdString(); });
        });
        // toggled is also emitted when code changes the box, hence setCheckedQuietly in refresh().
        connect(row.terminal, &QCheckBox::toggled, this,
                [&store, id](bool on) { editCommand(store, id, [&](UserCommand& each) { each.runInTerminal = on; }); });
        line->addWidget(row.title);
        line->addWidget(row.command, 1);
        line->addWidget(row.terminal);
        // An item does not take its size from the widget placed on it, so the hint is passed on.
        item->setSizeHint(widget->sizeHint());
        list_->setItemWidget(item, widget);
        rows_.push_back(row);
    }
}

void CommandSettingsPage::refresh() {
    const std::vector<UserCommand>& commands = settings().userCommands();
    // Rows A, B against stored A, B, C differ in size; against B, A they differ at index 0.
    // Testing the size first also keeps commands[i] within range.
    bool same = rows_.size() == commands.size();
    for (std::size_t i = 0; same && i < rows_.size(); ++i) same = rows_[i].id == commands[i].id;
    // Rows are identified by the command's id: editing a title keeps the row (and its focus).
    if (!same) rebuild();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        setTextQuietly(rows_[i].title, commands[i].title);
        setTextQuietly(rows_[i].command, commands[i].command);
        setCheckedQuietly(rows_[i].terminal, commands[i].runInTerminal);
    }
}

}  // namespace skerro
