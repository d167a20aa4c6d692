/*
 * Turns a form of masks, search text, case mode and counter into a RenameRule, previews its effect
 * on a list of files, and runs the rename or its undo as a queued job. A field change goes to
 * refreshPreview, which numbers the request; startPreview computes it in the background and
 * showPreview fills the table. rename() works on the previews shown, and finishRename takes over
 * the renamed files and keeps the pairs undo() needs. The flags previewRunning_ and
 * transactionRunning_ and the two request numbers decide what may start and when the rename button
 * is on.
 */
#include "tools/ui/MultiRenameWindowController.h"

#include <charconv>

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/RenameJob.h"
#include "engine/RenameMask.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferQueue.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/ui/QtText.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

// The rows of the preview table: old name, new name, status.
class RenamePreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The pointer is borrowed, so the caller keeps the vector alive and hands it over again after
    // a change; the reset makes attached views read all rows anew.
    void setPreviews(const std::vector<RenamePreview>* previews) {
        beginResetModel();
        previews_ = previews;
        endResetModel();
    }
    // Zero rows under a valid parent keep the model a flat table, and a null list counts as empty.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !previews_ ? 0 : static_cast<int>(previews_->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const titles[] = {translatable("Old name"), translatable("New name"),
                                             translatable("Status")};
        return section >= 0 && section < 3 ? sanitizedQt(localized(titles[section])) : QVariant();
    }

    // Display and tooltip share one text, so a name elided in the middle can be read in full on
    // hover. Roles not handled here get an empty value, which leaves the view its default.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!previews_ || !index.isValid() || index.row() >= rowCount()) return {};
        const RenamePreview& preview = (*previews_)[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            switch (index.column()) {
                case 0: return sanitizedQt(preview.oldName);
                case 1: return sanitizedQt(preview.newName);
                default: return sanitizedQt(preview.statusText());
            }
        }
        if (role == Qt::ForegroundRole) {
            // The theme's colours for the table's base: plain text, a changed name in the link colour,
            // the status in the placeholder colour, problems in red.
            if (preview.problem && index.column() > 0) return platformColor(PlatformColor::systemRed);
            // An empty value keeps the view's normal text colour: for the old name, even in a row
            // with a problem, and for a new name that is unchanged.
            if (index.column() == 0 || (index.column() == 1 && preview.isUnchanged())) return {};
            const QPalette colors = ThemePalette::shared().widgetPalette();
            return colors.color(QPalette::Active, index.column() == 1 ? QPalette::Link : QPalette::PlaceholderText);
        }
        return {};
    }

private:
    // Not owned; null until setPreviews is called.
    const std::vector<RenamePreview>* previews_ = nullptr;
};

// Takes the sign off by hand, since std::from_chars accepts a minus but no plus, and parses the
// rest. "+5" gives 5 and "-3" gives -3; an empty text, "2x" and " 4" give 1.
std::int64_t MultiRenameWindowController::counterValue(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    // A second sign is refused here because from_chars would read the "-5" left over from "--5" as
    // a number. A lone sign leaves no digits and also gives 1.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return 1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both tests are needed: the error code catches text without digits and values beyond 64 bits,
    // the end pointer catches trailing characters such as the x in "2x".
    if (error != std::errc() || end != digits.data() + digits.size()) return 1;
    // The value is not negative here, so the negation cannot overflow. The lowest 64-bit number is
    // out of reach: the digits of -9223372036854775808 exceed the positive range and give 1.
    return negative ? -value : value;
}

MultiRenameWindowController::MultiRenameWindowController(std::vector<FileItem> items,
                                                         std::shared_ptr<FileProvider> provider,
                                                         std::function<void()> onDone)
    : ToolWindowController(sanitizedQt(localized("Multi-Rename Tool")), QSize(980, 700)),
      items_(std::move(items)),
      provider_(std::move(provider)),
      onDone_(std::move(onDone)),
      alert_([](const std::string& message, const std::string& informative) {
          showAlert(message, informative, AlertStyle::warning);
      }) {
    // The widgets must exist before the first preview, which reads the fields and sets the button.
    // It is request 1 while shownRequest_ is still 0, so renaming stays off until its result
    // arrives.
    buildLayout();
    refreshPreview();
}

MultiRenameWindowController::~MultiRenameWindowController() = default;

// Each field and box leads to refreshPreview, which needs renameButton_, so no signal may fire
// while the window is being built. Initial values are therefore in place before the connections
// are made.
void MultiRenameWindowController::buildLayout() {
    auto* content = new QWidget;
    auto makeField = [this](const char* text) {
        QLineEdit* field = makeTextField(text, "");
        connect(field, &QLineEdit::textChanged, this, [this] { refreshPreview(); });
        // Return starts the rename, as the default button would in a dialog; rename() refuses
        // while the button is off.
        connect(field, &QLineEdit::returnPressed, this, [this] { rename(); });
        return field;
    };
    nameMask_ = makeField("[N]");
    extMask_ = makeField("[E]");
    search_ = makeField("");
    replace_ = makeField("");
    counterStart_ = makeField("1");
    counterStep_ = makeField("1");
    counterDigits_ = makeField("1");
    nameMask_->setMinimumWidth(260);
    extMask_->setFixedWidth(120);
    search_->setMinimumWidth(200);
    replace_->setMinimumWidth(200);
    for (QLineEdit* field : {counterStart_, counterStep_, counterDigits_}) field->setFixedWidth(50);
    // Fields that share a row are told apart by their own names; the row's label names the first.
    extMask_->setAccessibleName(localText("Extension"));
    replace_->setAccessibleName(localText("Replace with"));

    auto makeBox = [this](const char* title) {
        auto* box = new QCheckBox(sanitizedQt(localized(title)));
        connect(box, &QCheckBox::toggled, this, [this] { refreshPreview(); });
        return box;
    };
    regex_ = makeBox(translatable("Regular expression"));
    caseSensitive_ = makeBox(translatable("Case sensitive"));
    inExtension_ = makeBox(translatable("Also in extension"));

    casePopup_ = new QComboBox;
    // Items go in the order of allCaseModes(), because currentRule maps the popup's index back to
    // a mode by position. The signal is connected afterwards, as adding the first item already
    // moves the current index from -1 to 0.
    for (RenameRule::CaseMode mode : RenameRule::allCaseModes())
        casePopup_->addItem(sanitizedQt(RenameRule::label(mode)));
    connect(casePopup_, &QComboBox::currentIndexChanged, this, [this] { refreshPreview(); });

    auto* placeholders = new QToolButton;
    placeholders->setText(sanitizedQt(localized("Insert placeholder")));
    placeholders->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(placeholders);
    // The first text of a pair is inserted as it stands, so one entry may hold several
    // placeholders with separators, as the date does.
    static const std::pair<const char*, const char*> tokens[] = {
        {"[N]", "Name"},
        {"[N1-3]", translatable("Characters 1–3 of name")},
        {"[E]", translatable("Extension")},
        {"[C]", translatable("Counter")},
        {"[P]", translatable("Parent folder")},
        {"[Y]-[M]-[D]", translatable("Date (YYYY-MM-DD)")},
        {"[h][m][s]", translatable("Time (hhmmss)")},
    };
    for (const auto& [token, description] : tokens) {
        const QString tokenText = QString::fromUtf8(token);
        QAction* action = menu->addAction(tokenText + QStringLiteral("  ") + sanitizedQt(localized(description)));
        action->setData(tokenText);
        connect(action, &QAction::triggered, this, [this, tokenText] { insertPlaceholder(tokenText); });
    }
    placeholders->setMenu(menu);

    // The trailing stretch takes the spare width, so the widgets keep to the left.
    auto row = [](std::initializer_list<QWidget*> widgets) {
        auto* holder = new QWidget;
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        for (QWidget* widget : widgets) layout->addWidget(widget);
        layout->addStretch(1);
        return holder;
    };
    auto label = [](const char* text, QLineEdit* field = nullptr) {
        auto* label = new QLabel(sanitizedQt(localized(text)));
        if (field) nameFieldsAfterLabel(*field, *label);
        return label;
    };
    QWidget* maskRow = row({nameMask_, new QLabel(QStringLiteral(".")), extMask_, placeholders});
    QWidget* searchRow =
        row({search_, new QLabel(QStringLiteral("→")), replace_, regex_, caseSensitive_, inExtension_});
    QWidget* counterRow = row({label("Start", counterStart_), counterStart_, label("Step", counterStep_), counterStep_,
                               label("Digits", counterDigits_), counterDigits_});
    form_ = makeFormGrid({{localized("Rename mask:"), maskRow},
                          {localized("Search & replace:"), searchRow},
                          {localized("Case:"), casePopup_},
                          {localized("Counter [C]:"), counterRow}});

    model_ = new RenamePreviewModel(this);
    // The model holds the address of the member, so showPreview can put new contents into the same
    // vector and need only reset the model.
    model_->setPreviews(&previews_);
    table_ = new QTableView;
    table_->setAccessibleName(sanitizedQt(localized("Rename preview")));
    table_->setModel(model_);
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->hide();
    // Widths can be set only now that the model has given the header its three columns; on missing
    // columns the calls would have no effect.
    table_->setColumnWidth(0, 380);
    table_->setColumnWidth(1, 380);
    table_->setColumnWidth(2, 160);

    status_ = new MiddleElidingLabel(QString());
    status_->setFont(systemFont(11));

    renameButton_ = makeButton(localized("Start Renaming"), std::nullopt, [this] { rename(); });
    renameButton_->setDefault(true);
    undoButton_ = makeButton(localized("Undo"), std::nullopt, [this] { undo(); });
    undoButton_->setEnabled(false);
    resetButton_ = makeButton(localized("Reset"), std::nullopt, [this] { resetFields(); });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(resetButton_);
    bottom->addWidget(undoButton_);
    bottom->addWidget(renameButton_);

    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    stack->addWidget(form_);
    stack->addWidget(table_, 1);
    stack->addLayout(bottom);
    installRootView(content);
}

// Reads widgets, so it must run on the GUI thread; startPreview calls it there and passes the
// finished rule to the worker. Masks and search text go over as typed, while unusable counters
// become 1.
RenameRule MultiRenameWindowController::currentRule() const {
    RenameRule rule;
    rule.nameMask = nameMask_->text().toStdString();
    rule.extensionMask = extMask_->text().toStdString();
    rule.search = search_->text().toStdString();
    rule.replace = replace_->text().toStdString();
    rule.useRegex = regex_->isChecked();
    rule.caseSensitive = caseSensitive_->isChecked();
    rule.searchInExtension = inExtension_->isChecked();
    const auto& modes = RenameRule::allCaseModes();
    const int index = casePopup_->currentIndex();
    // An index of -1, which a combo box reports when nothing is selected, or one past the list
    // falls back to leaving the case unchanged.
    rule.caseMode = index >= 0 && index < static_cast<int>(modes.size()) ? modes[static_cast<std::size_t>(index)]
                                                                         : RenameRule::CaseMode::unchanged;
    rule.counterStart = counterValue(counterStart_->text().toStdString());
    rule.counterStep = counterValue(counterStep_->text().toStdString());
    rule.counterDigits = counterValue(counterDigits_->text().toStdString());
    return rule;
}

// Raising the number makes the shown preview out of date at once, so the button goes off before
// any work starts. A preview already running is left to finish, and its result handler then sees
// the newer number.
void MultiRenameWindowController::refreshPreview() {
    ++latestRequest_;
    updateRenameButton();
    if (!previewRunning_) startPreview();
}

// One preview at a time: what is asked meanwhile waits, and only the newest of it runs next.
void MultiRenameWindowController::startPreview() {
    previewRunning_ = true;
    // The number is taken together with the field values. If typing raises the count to 7 while
    // request 5 runs, the result of 5 is dropped and the next run computes 7; 6 is never computed.
    const std::uint64_t request = latestRequest_;
    QPointer<MultiRenameWindowController> weak(this);
    // Items and rule are captured as copies on the GUI thread, because the worker must not touch
    // the widgets or items_, which can change meanwhile.
    BackgroundJob::call([items = items_, rule = currentRule()] { return makeRenamePreview(items, rule); }, nullptr,
                        AfterCancel::deliver,
                        [weak, request](CallResult<std::vector<RenamePreview>> previews) {
                            MultiRenameWindowController* self = weak.data();
                            if (!self) return;
                            self->previewRunning_ = false;
                            if (request == self->latestRequest_) {
                                // Set before showPreview, whose call of updateRenameButton
                                // compares it with latestRequest_.
                                self->shownRequest_ = request;
                                self->showPreview(std::move(previews.value()));
                            } else if (!self->transactionRunning_) {
                                // Not reached while a rename or undo is changing the files;
                                // finishRename and finishUndo ask for a new preview when it ends.
                                self->startPreview();
                            }
                        });
}

// Fills the table and derives the status line and the button from the same list. With 10 names of
// which 4 change and none has a problem, the line counts 4 of 10; a single problem replaces that
// with the number of conflicts.
void MultiRenameWindowController::showPreview(std::vector<RenamePreview> previews) {
    previews_ = std::move(previews);
    model_->setPreviews(&previews_);
    std::int64_t conflicts = 0;
    std::int64_t changes = 0;
    for (const RenamePreview& preview : previews_) {
        if (preview.problem) ++conflicts;
        if (!preview.isUnchanged()) ++changes;
    }
    statusShowsConflicts_ = conflicts > 0;
    if (conflicts > 0)
        status_->setText(sanitizedQt(localizedFormat("%ld conflicts – fix them before renaming", {conflicts})));
    else
        status_->setText(sanitizedQt(
            localizedFormat("%ld of %ld names will change", {changes, static_cast<std::int64_t>(previews_.size())})));
    if (renamedNote_) {
        // The first preview over the renamed files keeps saying what the rename did.
        status_->setText(sanitizedQt(*renamedNote_));
        // The note replaces a conflict message too, so the red has to go with it.
        statusShowsConflicts_ = false;
        // Used once, so the next preview shows its own counts again.
        renamedNote_.reset();
    }
    colourStatus();
    updateRenameButton();
}

void MultiRenameWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    colourStatus();
    // data() looks the colours up when a cell is painted, so a repaint is enough and the model
    // needs no reset.
    if (table_) table_->viewport()->update();
}

void MultiRenameWindowController::colourStatus() {
    // status_ is null until buildLayout has created it.
    if (!status_) return;
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText, statusShowsConflicts_ ? platformColor(PlatformColor::systemRed)
                                                                 : ThemePalette::shared().chrome().secondary);
    status_->setPalette(palette);
}

// The button is on when no rename or undo runs, the table matches the newest request, no row has a
// problem and at least one name changes. One conflict among 100 good rows keeps it off, and so
// does an empty list, as anyChange stays false.
void MultiRenameWindowController::updateRenameButton() {
    bool ready = !transactionRunning_ && shownRequest_ == latestRequest_;
    if (ready) {
        bool anyChange = false;
        for (const RenamePreview& preview : previews_) {
            if (preview.problem) ready = false;
            if (!preview.isUnchanged()) anyChange = true;
        }
        ready = ready && anyChange;
    }
    renameButton_->setEnabled(ready);
}

// Marks the start and end of a rename or undo. The flag is set first because updateRenameButton
// reads it. Undo comes back only while an operation id is stored.
void MultiRenameWindowController::setBusy(bool busy) {
    transactionRunning_ = busy;
    form_->setEnabled(!busy);
    resetButton_->setEnabled(!busy);
    undoButton_->setEnabled(!busy && undoOperationID_.has_value());
    updateRenameButton();
}

// Appends to the end of the name mask, wherever the cursor stands: "[N]" and the token "[C]"
// become "[N][C]".
void MultiRenameWindowController::insertPlaceholder(const QString& token) {
    nameMask_->setText(nameMask_->text() + token);  // textChanged refreshes the preview
}

// Restores the starting values with a single preview request; without the blockers each widget
// that changes would ask for its own. They are still held during refreshPreview, which reads the
// widgets directly and needs no signal.
void MultiRenameWindowController::resetFields() {
    const QSignalBlocker blockers[] = {
        QSignalBlocker(nameMask_),    QSignalBlocker(extMask_),      QSignalBlocker(search_),
        QSignalBlocker(replace_),     QSignalBlocker(regex_),        QSignalBlocker(caseSensitive_),
        QSignalBlocker(inExtension_), QSignalBlocker(casePopup_),    QSignalBlocker(counterStart_),
        QSignalBlocker(counterStep_), QSignalBlocker(counterDigits_)};
    nameMask_->setText(QStringLiteral("[N]"));
    extMask_->setText(QStringLiteral("[E]"));
    search_->clear();
    replace_->clear();
    regex_->setChecked(false);
    caseSensitive_->setChecked(false);
    inExtension_->setChecked(false);
    casePopup_->setCurrentIndex(0);
    counterStart_->setText(QStringLiteral("1"));
    counterStep_->setText(QStringLiteral("1"));
    counterDigits_->setText(QStringLiteral("1"));
    refreshPreview();
}

// Hands the shown previews to a queue job and returns without waiting; finishRename goes on when
// the job completes.
void MultiRenameWindowController::rename() {
    if (!renameButton_->isEnabled()) return;
    setBusy(true);
    QPointer<MultiRenameWindowController> weak(this);
    // Shared by the job and the completion that reads it, so it stays alive even if the window
    // goes first.
    auto outcome = std::make_shared<RenameJob::Outcome>();
    const std::string title = localized("Rename");
    auto job = std::make_shared<QueueJob>(
        title, std::make_shared<OperationControl>(), std::nullopt,
        std::make_unique<RenameJob>(title, RenameJob::Transaction{previews_, outcome}, SafeCopyStore::shared()));
    // Set before the job is queued, so that even a very short job finds it.
    job->completion = [weak, outcome](const TransferResult& result) {
        MultiRenameWindowController* self = weak.data();
        if (self) self->finishRename(result, std::move(*outcome));
    };
    TransferQueue::shared().enqueue(job);
    showProgressWindow(job, progressWindowDelay);
}

// A failure or cancel leaves items_, the fields and the undo data of an earlier rename as they
// were; a cancel without failures shows no alert.
void MultiRenameWindowController::finishRename(const TransferResult& result, RenameJob::Outcome outcome) {
    setBusy(false);
    if (!result.failures.empty() || result.cancelled) {
        if (!result.failures.empty()) alert_(localized("Rename failed"), result.failures.front().message);
        refreshPreview();  // the fields may have been previewed while the rename ran
        return;
    }
    undoPairs_ = std::move(outcome.pairs);
    undoOperationID_ = outcome.operationID;
    undoButton_->setEnabled(!undoPairs_.empty());
    // The items must point to the new paths before resetFields asks for a preview, which copies
    // items_.
    items_ = itemsAt(undoPairs_, true);
    if (onDone_) onDone_();
    renamedNote_ = localizedFormat("%ld files renamed.", {static_cast<std::int64_t>(undoPairs_.size())});
    status_->setText(sanitizedQt(*renamedNote_));
    // Going back to the plain masks keeps the rule from being previewed again on the names it has
    // just made; a mask such as "[N]_x" would otherwise propose a second suffix.
    resetFields();
}

// The button is not consulted here: the stored id and the running flag decide, so a call without a
// finished rename does nothing.
void MultiRenameWindowController::undo() {
    if (!undoOperationID_ || transactionRunning_) return;
    setBusy(true);
    QPointer<MultiRenameWindowController> weak(this);
    const std::string title = localized("Rename");
    auto job = std::make_shared<QueueJob>(
        title, std::make_shared<OperationControl>(), std::nullopt,
        std::make_unique<RenameJob>(title, RenameJob::Undo{undoPairs_, *undoOperationID_}, SafeCopyStore::shared()));
    job->completion = [weak](const TransferResult& result) {
        MultiRenameWindowController* self = weak.data();
        if (self) self->finishUndo(result);
    };
    TransferQueue::shared().enqueue(job);
    showProgressWindow(job, progressWindowDelay);
}

// Success takes the items back to their old paths and drops the undo data, so the same rename
// cannot be undone twice. After a failure or cancel the pairs and the id stay, and setBusy(false)
// has already switched Undo on again for another try.
void MultiRenameWindowController::finishUndo(const TransferResult& result) {
    setBusy(false);
    if (!result.failures.empty() || result.cancelled) {
        if (!result.failures.empty()) alert_(localized("Undo failed"), result.failures.front().message);
        refreshPreview();  // the names on disk are as they were; the table should say so
        return;
    }
    // Has to read undoPairs_ before it is cleared.
    items_ = itemsAt(undoPairs_, false);
    undoPairs_.clear();
    undoOperationID_.reset();
    undoButton_->setEnabled(false);
    if (onDone_) onDone_();
    refreshPreview();
}

// Builds fresh items from the paths; in a pair, first is the place before the rename and second
// the place after it. A path that yields no item is left out, so the result can be shorter than
// the pairs.
std::vector<FileItem> MultiRenameWindowController::itemsAt(const std::vector<RenamePair>& pairs,
                                                           bool newLocations) const {
    std::vector<FileItem> items;
    for (const RenamePair& pair : pairs) {
        if (std::optional<FileItem> item = FileItem::fromLocalPath(newLocations ? pair.second : pair.first))
            items.push_back(std::move(*item));
    }
    return items;
}

void openMultiRename(std::vector<FileItem> items, std::shared_ptr<FileProvider> provider,
                     std::function<void()> onDone) {
    // The order of the tests matters: isLocal() is asked only of a provider that exists.
    if (items.empty() || !provider || !provider->isLocal()) {
        showAlert(localized("Select the files to rename."), localized("Multi-rename works on local files."),
                  AlertStyle::informational);
        return;
    }
    auto window =
        std::make_shared<MultiRenameWindowController>(std::move(items), std::move(provider), std::move(onDone));
    window->present();
}

}  // namespace skerro
