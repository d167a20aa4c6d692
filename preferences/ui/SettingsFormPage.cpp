/*
 * Turns a table of rows into a scrolling form of group boxes and keeps it in step with the
 * settings in both directions. While the form is built, makeControl() creates the widgets and
 * connects user edits to the store, and the constructor keeps a binding for each row that has a
 * setting. refresh() walks those bindings and copies stored values back into the widgets. The
 * bindings point into the row table, so the table must stay alive and unmoved as long as the page
 * exists.
 */
#include "preferences/ui/SettingsFormPage.h"

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"

namespace skerro {

namespace {

using SettingsPageRows::Control;

}  // namespace

SettingsFormPage::SettingsFormPage(AppSettings& settings, const std::vector<SettingsPageRows::Row>& rows,
                                   Actions actions, QWidget* parent)
    : SettingsPage(settings, parent), actions_(std::move(actions)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (std::string_view section : SettingsPageRows::sections(rows)) {
        QFormLayout* form = nullptr;
        column->addWidget(makeSection(std::string(section), form));
        // The whole table is scanned for each section, so the rows in a box keep their table order
        // even where rows of other sections stand between them.
        for (const SettingsPageRows::Row& row : rows) {
            if (row.section != section) continue;
            Binding binding{&row};
            QWidget* control = makeControl(row, binding);
            const bool labelled = row.control == Control::textField || row.control == Control::picker ||
                                  row.control == Control::stepper || row.control == Control::editorPath;
            if (labelled) {
                // A stepper brings its own label from makeControl(), still empty, because its text
                // contains the current value and is filled in by refresh(). Other labelled rows
                // get their fixed text here.
                QLabel* label = binding.stepperLabel != nullptr ? binding.stepperLabel
                                                                : new QLabel(qt(localized(std::string(row.label))));
                form->addRow(label, control);
                // The label leads to the field also inside a row of its own, and names it.
                nameFieldsAfterLabel(*control, *label);
            } else {
                form->addRow(control);
            }
            // Rows without a setting have no value to copy back. Leaving them out is what lets
            // refresh() dereference row.setting without a check.
            if (row.setting) bindings_.push_back(binding);
        }
    }
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // Comes last because refresh() works from bindings_: a refresh before the list is complete
    // would miss controls.
    startFollowingSettings();
}

// Returns the widget to place in the form and records in binding.control the one refresh()
// updates. The two differ just for the editor path, whose field shares a container with its
// button. Toggles, text fields, pickers, steppers and editor paths dereference row.setting at
// once, so such rows must have one.
QWidget* SettingsFormPage::makeControl(const SettingsPageRows::Row& row, Binding& binding) {
    // The handlers below capture this reference and so reach the AppSettings object itself, which
    // must outlive the controls.
    AppSettings& store = settings();
    const std::string label = localized(std::string(row.label));
    // The object name comes from the setting or the untranslated label, so it stays the same in
    // every language.
    const QString name = row.setting ? qt(std::string(AppSettings::name(*row.setting))) : qt(std::string(row.label));
    QWidget* control = nullptr;
    switch (row.control) {
        case Control::toggle: {
            auto* box = new QCheckBox(qt(label));
            const auto setting = *row.setting;
            // toggled also fires when code changes the box, which is why refresh() goes through
            // setCheckedQuietly().
            connect(box, &QCheckBox::toggled, box, [&store, setting](bool on) { store.setBoolValue(setting, on); });
            control = box;
            break;
        }
        case Control::textField: {
            auto* field = new QLineEdit;
            const auto setting = *row.setting;
            // textEdited comes from the user only: each keystroke is one save.
            connect(field, &QLineEdit::textEdited, field,
                    [&store, setting](const QString& text) { store.setTextValue(setting, text.toStdString()); });
            control = field;
            break;
        }
        case Control::picker: {
            auto* picker = new QComboBox;
            // The translated label is only what the user sees; the untranslated value travels as
            // item data and is what gets stored and searched for.
            for (const SettingsPageRows::Choice& choice : row.choices)
                picker->addItem(qt(localized(std::string(choice.label))), qt(std::string(choice.value)));
            const auto setting = *row.setting;
            // activated is emitted for a choice by the user, not for setCurrentIndex(), so a
            // refresh does not write to the store.
            connect(picker, &QComboBox::activated, picker, [&store, setting, picker](int index) {
                store.setTextValue(setting, picker->itemData(index).toString().toStdString());
            });
            control = picker;
            break;
        }
        case Control::stepper: {
            auto* spin = new QSpinBox;
            // The range is set before valueChanged is connected. With a minimum of 5, setRange()
            // moves the initial 0 to 5 and emits the signal; connected earlier, that 5 would
            // overwrite the stored value.
            spin->setRange(static_cast<int>(row.minimum), static_cast<int>(row.maximum));
            spin->setMaximumWidth(120);
            const auto setting = *row.setting;
            connect(spin, &QSpinBox::valueChanged, spin,
                    [&store, setting](int value) { store.setIntegerValue(setting, value); });
            binding.stepperLabel = new QLabel;
            binding.stepperLabel->setObjectName(name + QStringLiteral(".label"));
            control = spin;
            break;
        }
        case Control::help: control = makeHelpText(std::string(row.label)); break;
        case Control::note: control = makeHelpText(std::string(row.label), false); break;
        case Control::button: {
            auto* button = new QPushButton(qt(label));
            const std::string_view key = row.label;
            // The view is kept for the life of the button, so the label's characters must live as
            // long. The action is looked up at each click, and a missing or empty one does
            // nothing.
            connect(button, &QPushButton::clicked, button, [this, key] {
                if (auto action = actions_.find(key); action != actions_.end() && action->second) action->second();
            });
            control = button;
            break;
        }
        case Control::editorPath: {
            auto* rowWidget = new QWidget;
            auto* line = new QHBoxLayout(rowWidget);
            line->setContentsMargins(0, 0, 0, 0);
            auto* field = new QLineEdit;
            field->setObjectName(name);
            const auto setting = *row.setting;
            connect(field, &QLineEdit::textEdited, field,
                    [&store, setting](const QString& text) { store.setTextValue(setting, text.toStdString()); });
            auto* choose = new QPushButton(qt(localized("Choose\u2026")));
            choose->setObjectName(QStringLiteral("Choose\u2026"));
            connect(choose, &QPushButton::clicked, choose, [this] {
                if (auto action = actions_.find("Choose\u2026"); action != actions_.end() && action->second)
                    action->second();
            });
            line->addWidget(field, 1);
            line->addWidget(choose);
            binding.chooseButton = choose;
            binding.control = field;
            // Returns early because the shared ending would make the container the bound control,
            // while refresh() casts binding.control to a QLineEdit.
            return rowWidget;
        }
    }
    control->setObjectName(name);
    binding.control = control;
    return control;
}

void SettingsFormPage::refresh() {
    AppSettings& store = settings();
    for (const Binding& binding : bindings_) {
        const SettingsPageRows::Row& row = *binding.row;
        const auto setting = *row.setting;
        switch (row.control) {
            case Control::toggle:
                setCheckedQuietly(static_cast<QCheckBox*>(binding.control), store.boolValue(setting));
                break;
            case Control::textField:
                setTextQuietly(static_cast<QLineEdit*>(binding.control), store.textValue(setting));
                break;
            case Control::editorPath: {
                auto* field = static_cast<QLineEdit*>(binding.control);
                setTextQuietly(field, store.textValue(setting));
                // With the external editor switched off, the path stays visible but can be neither
                // edited nor chosen.
                const bool enabled = store.useExternalEditor();
                field->setEnabled(enabled);
                binding.chooseButton->setEnabled(enabled);
                break;
            }
            case Control::picker: {
                auto* picker = static_cast<QComboBox*>(binding.control);
                // A value no choice stands for leaves the picker without a selection.
                const int index = picker->findData(qt(store.textValue(setting)));
                if (picker->currentIndex() != index) {
                    const QSignalBlocker blocker(picker);
                    picker->setCurrentIndex(index);
                }
                break;
            }
            case Control::stepper: {
                auto* spin = static_cast<QSpinBox*>(binding.control);
                const std::int64_t value = store.integerValue(setting);
                // Clamping happens in 64 bits, before the cast, so a huge value cannot wrap. With
                // a range of 1 to 100, a stored 500 shows as 100 in the box.
                const int shown = static_cast<int>(std::clamp<std::int64_t>(value, row.minimum, row.maximum));
                if (spin->value() != shown) {
                    // Without the blocker, setValue() would emit valueChanged and save the clamped
                    // 100 over the stored 500.
                    const QSignalBlocker blocker(spin);
                    spin->setValue(shown);
                }
                // The label gets the stored value, not the clamped one, so it still says 500 in
                // that case.
                binding.stepperLabel->setText(
                    qt(localizedFormat(std::string(row.label), {static_cast<long long>(value)})));
                break;
            }
            default: break;
        }
    }
}

void chooseEditorApplication(AppSettings& settings) {
    QFileDialog dialog(nullptr, QString::fromStdString(localized("Choose an Editor")));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QStringLiteral("/usr/bin"));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    // first() needs a non-empty list.
    if (chosen.isEmpty()) return;
    // Converts the name to the bytes the file system uses, as access() expects.
    const QByteArray bytes = QFile::encodeName(chosen.first());
    const std::string path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Only something that can open a file: a program we may run, or a desktop entry.
    const bool desktopEntry = path.ends_with(".desktop");
    // A desktop entry is accepted by its ending alone, since it needs no execute permission. Any
    // other file without that permission brings up the warning, and the previous editor path
    // stays.
    if (!desktopEntry && access(path.c_str(), X_OK) != 0) {
        showAlert(localizedFormat("\u201C%@\u201D is not an application.", {path}),
                  localized("Choose a program or a .desktop file."), AlertStyle::warning);
        return;
    }
    settings.setExternalEditorPath(path);
}

}  // namespace skerro
