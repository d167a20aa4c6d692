/*
 * Builds the hex editor's window content and ties it to the model. The builder methods create the
 * bands once, and their widgets pass user input straight to the model. render() goes the other
 * way: it takes a fresh HexEditorViewState, writes it to the widgets and scrolls to the selection
 * if that moved. applyTheme() colours the widgets and ends with render(), so both may run only
 * after the builders have set the widget members. Input is taken from signals that only user
 * actions raise, which keeps render() from feeding its own values back into the model.
 */
#include "hexeditor/ui/HexEditorView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "hexeditor/HexEditorModel.h"
#include "hexeditor/HexEditorViewState.h"
#include "hexeditor/ui/HexGridView.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/AppSettings.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

// A two-choice segmented picker: the first segment means true.
class HexPicker : public QWidget {
public:
    // `chosen` runs on clicks only, with true for the first segment. A click on the segment
    // already checked calls it again, so it must bear being called with an unchanged value.
    HexPicker(const std::string& first, const std::string& second, std::function<void(bool)> chosen, int width,
              QWidget* parent = nullptr)
        : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        group_ = new QButtonGroup(this);
        // The order matters: setValue(), value() and the click handler take index 0 as the first
        // choice.
        for (const std::string& title : {first, second}) {
            auto* segment = new QPushButton(QString::fromStdString(localized(title)), this);
            segment->setCheckable(true);
            segment->setAccessibleName(segment->text());
            group_->addButton(segment);
            layout->addWidget(segment);
            segments_.push_back(segment);
        }
        // Checking one segment unchecks the other. Until the first setValue() or click neither is
        // checked, and value() is then false.
        group_->setExclusive(true);
        // buttonClicked is not emitted by setChecked(), so setValue() from render() does not come
        // back here as a choice of the user.
        connect(group_, &QButtonGroup::buttonClicked, this,
                [this, chosen = std::move(chosen)](QAbstractButton* button) { chosen(button == segments_[0]); });
        setFixedWidth(width);
    }
    void setValue(bool first) { segments_[first ? 0 : 1]->setChecked(true); }
    bool value() const { return segments_[0]->isChecked(); }
    QPushButton* segment(bool first) const { return segments_[first ? 0 : 1]; }

private:
    QButtonGroup* group_ = nullptr;
    std::vector<QPushButton*> segments_;
};

namespace {

QFont monospaced(int points, bool semibold = false) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(points);
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

// QLineEdit::setText() moves the cursor to the end and drops the selection. Since render() may run
// while the user is typing, a field that already holds the text is left alone.
void setTextIfChanged(QLineEdit* field, const std::string& text) {
    const QString value = qt(text);
    if (field->text() != value) field->setText(value);
}

// Formats the number by the default locale, so 1234567 reads "1,234,567 Bytes" in English.
QString grouped(std::int64_t count) {
    return QLocale().toString(static_cast<qlonglong>(count)) + QLatin1Char(' ') + qt(localized("Bytes"));
}

}  // namespace

HexEditorView::HexEditorView(std::shared_ptr<HexEditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("hexEditorView"));
    setMinimumSize(1050, 570);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Each call makes a new line, since a widget can sit in a layout only once.
    const auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        return line;
    };
    // The builders read `model_` and fill the members that the end of this constructor and
    // render() use, so all of them come before the handler and applyTheme() below.
    root->addWidget(makeToolbar());
    root->addWidget(divider());
    root->addWidget(makeSearchBar());
    root->addWidget(divider());
    auto* main = new QWidget(this);
    auto* mainLayout = new QHBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    // The grid takes the width left over; the inspector beside it has a fixed width.
    mainLayout->addWidget(makeGridColumn(), 1);
    auto* vertical = new QFrame(main);
    vertical->setFrameShape(QFrame::VLine);
    vertical->setFrameShadow(QFrame::Plain);
    mainLayout->addWidget(vertical);
    mainLayout->addWidget(makeInspector());
    root->addWidget(main, 1);
    root->addWidget(divider());
    root->addWidget(makeEditArea());
    root->addWidget(divider());
    root->addWidget(makeStatusLine());

    grid_->onCellClicked = [this](std::int64_t offset, bool hexColumn, bool extend) {
        // The clicked column also becomes the input mode, the same setting the "Grid input" picker
        // changes, so typing goes on in the column the user clicked.
        model_->setGridHex(hexColumn);
        model_->selectByte(offset, extend);
    };
    // Theme colours are read again once the palette has reloaded after a settings change.
    QPointer<HexEditorView> weak(this);
    settingsObserver_ =
        NotificationCenter::shared().addObserver(AppSettings::didChangeNotification, [weak](const Notification&) {
            // The view may be closed between the notification and this block, so the pointer is
            // tested again when the block runs.
            Dispatch::main().async([weak] {
                if (weak) weak->applyTheme();
            });
        });
    applyTheme();
    render();
}

HexEditorView::~HexEditorView() = default;

QWidget* HexEditorView::makeToolbar() {
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    auto* symbol = new QLabel(bar);
    symbol->setPixmap(systemSymbolImage("number.square.fill").pixmap(34, 34));
    layout->addWidget(symbol);
    auto* names = new QVBoxLayout();
    names->setSpacing(4);
    // The name and path are read once here; render() does not update them.
    auto* name = new QLabel(qt(model_->url().filename().string()), bar);
    name->setFont(systemFont(17, QFont::DemiBold));
    names->addWidget(name);
    auto* path = new MiddleElidingLabel(qt(model_->url().string()), bar);
    path->setFont(systemFont(10));
    // Labels in `secondaryLabels_` get the theme's secondary colour in applyTheme(). A dimmed
    // label that is not put in the list keeps its old colour when the theme changes.
    secondaryLabels_.push_back(path);
    names->addWidget(path);
    layout->addLayout(names);
    layout->addStretch(1);
    // Kept out of `secondaryLabels_`, because its colour depends on unsaved changes and is set by
    // render().
    dirtyLabel_ = new QLabel(bar);
    dirtyLabel_->setFont(systemFont(10, QFont::Medium));
    layout->addWidget(dirtyLabel_);
    undoButton_ = makeButton(
        localized("Undo"), "arrow.uturn.backward", [this] { model_->undoOrRedo(false); }, bar);
    redoButton_ = makeButton(
        localized("Redo"), "arrow.uturn.forward", [this] { model_->undoOrRedo(true); }, bar);
    saveCopyButton_ = makeButton(
        localized("Save a Copy\u2026"), "doc.on.doc", [this] { model_->saveACopy(); }, bar);
    saveButton_ = makeButton(
        localized("Save"), "square.and.arrow.down", [this] { model_->save(); }, bar);
    saveButton_->setDefault(true);
    for (QPushButton* button : {undoButton_, redoButton_, saveCopyButton_, saveButton_}) layout->addWidget(button);
    return bar;
}

QWidget* HexEditorView::makeSearchBar() {
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* symbol = new QLabel(bar);
    symbol->setPixmap(systemSymbolImage("magnifyingglass").pixmap(16, 16));
    layout->addWidget(symbol);
    searchPicker_ = new HexPicker(
        "HEX", "UTF-8", [this](bool hex) { model_->searchHex = hex; }, 120, bar);
    layout->addWidget(searchPicker_);
    searchField_ = makeTextField("", localized("Find byte pattern"), bar);
    searchField_->setObjectName(QStringLiteral("searchField"));
    // A placeholder is no name: it goes once the field holds text.
    searchField_->setAccessibleName(qt(localized("Find byte pattern")));
    searchField_->setMinimumWidth(120);
    searchField_->setMaximumWidth(270);
    // textEdited reports typing but not setText(), so the text render() writes is not sent back.
    // The model is up to date at each keystroke, and startSearch() needs no text from the field.
    connect(searchField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->searchText = text.toStdString(); });
    // Return does the same as "Next match". It still works while the buttons are disabled, but
    // startSearch() ignores it during a running search.
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { model_->startSearch(false); });
    layout->addWidget(searchField_);
    previousMatchButton_ = makeButton(
        localized("Previous match"), "chevron.up", [this] { model_->startSearch(true); }, bar);
    nextMatchButton_ = makeButton(
        localized("Next match"), "chevron.down", [this] { model_->startSearch(false); }, bar);
    layout->addWidget(previousMatchButton_);
    layout->addWidget(nextMatchButton_);
    searchProgress_ = new QProgressBar(bar);
    // Minimum and maximum both 0 make Qt show a busy bar, as the search reports no share done.
    searchProgress_->setRange(0, 0);
    searchProgress_->setMaximumWidth(60);
    searchProgress_->setTextVisible(false);
    layout->addWidget(searchProgress_);
    cancelSearchButton_ = makeButton(
        localized("Cancel search"), "xmark.circle", [this] { model_->cancelSearch(); }, bar);
    layout->addWidget(cancelSearchButton_);
    layout->addStretch(1);
    auto* divider = new QFrame(bar);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(24);
    layout->addWidget(divider);
    // Chooses only how the typed offset is read; the inspector shows the offset in both forms
    // whatever is picked here.
    offsetPicker_ = new HexPicker(
        "HEX", "DEC", [this](bool hex) { model_->offsetHex = hex; }, 100, bar);
    layout->addWidget(offsetPicker_);
    offsetField_ = makeTextField("", localized("Offset"), bar);
    offsetField_->setObjectName(QStringLiteral("offsetField"));
    offsetField_->setAccessibleName(qt(localized("Offset")));
    offsetField_->setFixedWidth(115);
    connect(offsetField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->offsetText = text.toStdString(); });
    // The same action as the "Go to offset" button.
    connect(offsetField_, &QLineEdit::returnPressed, this, [this] { model_->goToOffset(); });
    layout->addWidget(offsetField_);
    layout->addWidget(makeButton(
        localized("Go to offset"), "arrow.right.circle", [this] { model_->goToOffset(); }, bar));
    return bar;
}

QWidget* HexEditorView::makeGridColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new HexGridHeader(column));
    auto* line = new QFrame(column);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    layout->addWidget(line);

    // The notice and the grid share one scrolled page. render() hides the notice when the page has
    // bytes, and the stretch below keeps short content at the top.
    auto* page = new QWidget(column);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageNotice_ = new QLabel(page);
    pageNotice_->setContentsMargins(30, 30, 30, 30);
    secondaryLabels_.push_back(pageNotice_);
    pageLayout->addWidget(pageNotice_);
    grid_ = new HexGridView(page);
    pageLayout->addWidget(grid_);
    pageLayout->addStretch(1);
    gridScroll_ = new QScrollArea(column);
    gridScroll_->setWidget(page);
    // Lets the page follow the size of the scroll area; otherwise it would keep the size it asks
    // for itself.
    gridScroll_->setWidgetResizable(true);
    gridScroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(gridScroll_, 1);

    auto* paging = new QWidget(column);
    auto* pagingLayout = new QHBoxLayout(paging);
    pagingLayout->setContentsMargins(8, 8, 8, 8);
    pagingLayout->setSpacing(12);
    const auto pageButton = [&](const char* title, const char* symbol, std::function<void()> action) {
        QPushButton* button = makeButton(localized(title), symbol, std::move(action), paging);
        // Only the symbol is shown when there is one; without an icon the title stays, so the
        // button is never blank.
        if (!button->icon().isNull()) button->setText(QString());
        return button;
    };
    pagingLayout->addWidget(pageButton(translatable("First page"), "backward.end", [this] {
        // Goes to the first page by selecting byte 0. In an empty file the minimum makes this the
        // empty range 0 to 0 instead of one past the end.
        model_->select({0, std::min<std::int64_t>(1, model_->byteCount())});
    }));
    previousPageButton_ = pageButton("Previous page", "chevron.left", [this] { model_->movePage(-1); });
    pagingLayout->addWidget(previousPageButton_);
    pagingLayout->addStretch(1);
    pageRangeLabel_ = new QLabel(paging);
    pageRangeLabel_->setFont(monospaced(10));
    secondaryLabels_.push_back(pageRangeLabel_);
    pagingLayout->addWidget(pageRangeLabel_);
    pagingLayout->addStretch(1);
    nextPageButton_ = pageButton("Next page", "chevron.right", [this] { model_->movePage(+1); });
    pagingLayout->addWidget(nextPageButton_);
    pagingLayout->addWidget(pageButton(translatable("Last page"), "forward.end", [this] {
        const std::int64_t count = model_->byteCount();
        // Selects the last byte: a count of 100 gives 99 to 100. The maximum turns an empty file
        // into 0 to 0 instead of starting at -1.
        model_->select({std::max<std::int64_t>(count - 1, 0), count});
    }));
    layout->addWidget(paging);
    return column;
}

QWidget* HexEditorView::makeInspector() {
    auto* scroll = new QScrollArea(this);
    scroll->setFixedWidth(216);
    // What is too wide would be cut off rather than scrolled to. Of the 216 pixels 198 remain
    // between the layout's margins, and fewer while a vertical scroll bar takes room.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    inspector_ = new QWidget(scroll);
    inspector_->setObjectName(QStringLiteral("inspector"));
    auto* layout = new QVBoxLayout(inspector_);
    // Narrower sides than the other bands, so twenty digits of a UInt64 fit the column.
    layout->setContentsMargins(10, 14, 8, 14);
    layout->setSpacing(14);
    // Besides making the label this enters it in `secondaryLabels_`, so a caption needs no colour
    // of its own.
    const auto caption = [this](const char* text) {
        auto* label = new QLabel(qt(localized(text)), inspector_);
        label->setFont(systemFont(10));
        secondaryLabels_.push_back(label);
        return label;
    };
    auto* title = new QLabel(qt(localized("Byte Inspector")), inspector_);
    title->setFont(systemFont(13, QFont::DemiBold));
    layout->addWidget(title);
    auto* offsetBox = new QVBoxLayout();
    offsetBox->setSpacing(5);
    offsetBox->addWidget(caption("Offset"));
    offsetHexLabel_ = new QLabel(inspector_);
    offsetHexLabel_->setFont(monospaced(12));
    offsetHexLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    offsetBox->addWidget(offsetHexLabel_);
    offsetDecimalLabel_ = new QLabel(inspector_);
    offsetDecimalLabel_->setFont(monospaced(10));
    secondaryLabels_.push_back(offsetDecimalLabel_);
    offsetBox->addWidget(offsetDecimalLabel_);
    layout->addLayout(offsetBox);
    layout->addWidget(caption("Byte order"));
    byteOrderPicker_ = new HexPicker(
        "LE", "BE",
        [this](bool little) {
            model_->littleEndian = little;
            // Setting the field tells nobody, yet the inspector's values depend on it, so they are
            // drawn again from here.
            render();
        },
        120, inspector_);
    layout->addWidget(byteOrderPicker_);
    // One label holds all the values; render() replaces its text as a whole.
    inspectorValues_ = new QLabel(inspector_);
    inspectorValues_->setFont(monospaced(11));
    inspectorValues_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(inspectorValues_);
    layout->addWidget(caption("Selection"));
    selectionLengthLabel_ = new QLabel(inspector_);
    selectionLengthLabel_->setFont(systemFont(15));
    layout->addWidget(selectionLengthLabel_);
    copyHexButton_ = makeButton(
        localized("Copy HEX"), "doc.on.doc", [this] { model_->copySelection(true); }, inspector_);
    copyTextButton_ = makeButton(
        localized("Copy UTF-8"), "text.document", [this] { model_->copySelection(false); }, inspector_);
    layout->addWidget(copyHexButton_);
    layout->addWidget(copyTextButton_);
    layout->addStretch(1);
    layout->addWidget(caption("Grid input"));
    gridInputPicker_ = new HexPicker(
        "HEX", "ASCII", [this](bool hex) { model_->setGridHex(hex); }, 140, inspector_);
    layout->addWidget(gridInputPicker_);
    pendingNibbleLabel_ = new QLabel(inspector_);
    pendingNibbleLabel_->setFont(monospaced(13));
    layout->addWidget(pendingNibbleLabel_);
    QLabel* hint = caption("Type two hex digits or a printable ASCII character to overwrite a byte.");
    hint->setWordWrap(true);
    layout->addWidget(hint);
    readOnlySwitch_ = new QCheckBox(qt(localized("Read-only")), inspector_);
    // `clicked` is used and not `toggled`, because render() calls setChecked() on this box and
    // `toggled` would send that back to setLocked().
    connect(readOnlySwitch_, &QCheckBox::clicked, this, [this](bool checked) { model_->setLocked(checked); });
    layout->addWidget(readOnlySwitch_);
    // This note and the next are both made here and shown by render(). At most one appears: the
    // protected note needs the file in memory, the other needs paged mode.
    protectedNote_ = caption("Original is protected or linked. Use Save a Copy.");
    protectedNote_->setWordWrap(true);
    layout->addWidget(protectedNote_);
    pagedNote_ = caption("Large file: paged read-only mode (over 64 MiB).");
    pagedNote_->setWordWrap(true);
    layout->addWidget(pagedNote_);
    scroll->setWidget(inspector_);
    return scroll;
}

QWidget* HexEditorView::makeEditArea() {
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(7);
    // The row is a widget of its own so that render() can disable everything in it with one call.
    // The hint is placed outside and stays readable when editing is off, which is when it tells
    // how to unlock.
    editRow_ = new QWidget(area);
    auto* row = new QHBoxLayout(editRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = new QLabel(qt(localized("Edit bytes")), editRow_);
    title->setFont(systemFont(13, QFont::DemiBold));
    row->addWidget(title);
    editPicker_ = new HexPicker(
        "HEX", "UTF-8", [this](bool hex) { model_->editHex = hex; }, 120, editRow_);
    row->addWidget(editPicker_);
    editField_ = makeTextField("", localized("Bytes or UTF-8 text"), editRow_);
    editField_->setObjectName(QStringLiteral("editField"));
    editField_->setAccessibleName(qt(localized("Edit bytes")));
    connect(editField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->editText = text.toStdString(); });
    // Return overwrites, as the "Overwrite" button does; inserting and deleting need their own
    // buttons.
    connect(editField_, &QLineEdit::returnPressed, this, [this] { model_->editBytes(HexEditOperation::overwrite); });
    row->addWidget(editField_, 1);
    row->addWidget(makeButton(
        localized("Paste"), "clipboard", [this] { model_->pasteIntoEditText(); }, editRow_));
    row->addWidget(makeButton(
        localized("Overwrite"), "pencil", [this] { model_->editBytes(HexEditOperation::overwrite); }, editRow_));
    row->addWidget(makeButton(
        localized("Insert"), "plus.circle", [this] { model_->editBytes(HexEditOperation::insert); }, editRow_));
    // Kept as a member, unlike its neighbours, because it also needs a selection that is not
    // empty.
    deleteButton_ = makeButton(
        localized("Delete bytes"), "minus.circle", [this] { model_->editBytes(HexEditOperation::deleteBytes); },
        editRow_);
    row->addWidget(deleteButton_);
    layout->addWidget(editRow_);
    editHint_ = new QLabel(area);
    editHint_->setFont(systemFont(10));
    secondaryLabels_.push_back(editHint_);
    layout->addWidget(editHint_);
    return area;
}

QWidget* HexEditorView::makeStatusLine() {
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(12, 8, 12, 8);
    statusIcon_ = new QLabel(line);
    layout->addWidget(statusIcon_);
    statusText_ = new QLabel(line);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setFont(systemFont(10));
    statusText_->setWordWrap(true);
    // The stretch gives the message all the width the icon and the byte count leave, and a long
    // one wraps.
    layout->addWidget(statusText_, 1);
    byteCountLabel_ = new QLabel(line);
    byteCountLabel_->setFont(monospaced(10));
    layout->addWidget(byteCountLabel_);
    return line;
}

// Searches all descendants, the segments of the pickers too, for the text as shown in the current
// language. Titles such as "HEX" occur in several pickers; the first one found is returned, and
// null when there is none.
QAbstractButton* HexEditorView::button(const QString& title) const {
    for (QAbstractButton* candidate : findChildren<QAbstractButton*>())
        if (candidate->accessibleName() == title || candidate->text() == title) return candidate;
    return nullptr;
}

void HexEditorView::focusGrid() { grid_->setFocus(Qt::OtherFocusReason); }

void HexEditorView::render() {
    // Taken once so that all controls below show the same moment of the model.
    const HexEditorViewState state = HexEditorViewState::of(*model_);
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();

    dirtyLabel_->setText(qt(state.dirtyText));
    QPalette dirtyPalette = dirtyLabel_->palette();
    // Orange marks unsaved changes. The other colour comes from the theme, which is why
    // applyTheme() has to render again.
    dirtyPalette.setColor(QPalette::WindowText, state.dirty ? QColor(255, 149, 0) : chrome.secondary);
    dirtyLabel_->setPalette(dirtyPalette);
    undoButton_->setEnabled(state.undoEnabled);
    redoButton_->setEnabled(state.redoEnabled);
    saveCopyButton_->setEnabled(state.saveCopyEnabled);
    saveButton_->setEnabled(state.saveEnabled);

    // The pickers and fields are written from the model too, so a value changed there, such as
    // text pasted through it, reaches the screen.
    searchPicker_->setValue(model_->searchHex);
    setTextIfChanged(searchField_, model_->searchText);
    previousMatchButton_->setEnabled(state.searchButtonsEnabled);
    nextMatchButton_->setEnabled(state.searchButtonsEnabled);
    searchProgress_->setVisible(state.showsSearchProgress);
    cancelSearchButton_->setVisible(state.showsSearchProgress);
    offsetPicker_->setValue(model_->offsetHex);
    setTextIfChanged(offsetField_, model_->offsetText);

    // The grid needs its new page before scrollToSelection() at the end asks it for its row count.
    grid_->setPage(model_->page(), model_->pageStart(), model_->selection(), model_->caret(), model_->gridHex());
    pageNotice_->setText(qt(state.pageNotice));
    pageNotice_->setVisible(!state.pageNotice.empty());
    previousPageButton_->setEnabled(state.previousPageEnabled);
    nextPageButton_->setEnabled(state.nextPageEnabled);
    pageRangeLabel_->setText(qt(state.pageRangeText));

    offsetHexLabel_->setText(qt(state.offsetText));
    offsetDecimalLabel_->setText(qt(state.offsetDecimalText));
    byteOrderPicker_->setValue(model_->littleEndian);
    inspectorValues_->setText(qt(model_->inspectorText()));
    selectionLengthLabel_->setText(grouped(state.selectionLength));
    copyHexButton_->setEnabled(state.copyEnabled);
    copyTextButton_->setEnabled(state.copyEnabled);
    gridInputPicker_->setValue(model_->gridHex());
    gridInputPicker_->setEnabled(state.gridInputEnabled);
    pendingNibbleLabel_->setText(qt(state.pendingNibbleText));
    pendingNibbleLabel_->setVisible(!state.pendingNibbleText.empty());
    readOnlySwitch_->setVisible(!state.pagedMode);
    // Shows the lock as the model holds it. A click the model did not follow is undone here.
    readOnlySwitch_->setChecked(model_->locked());
    protectedNote_->setVisible(state.showsProtectedNote);
    pagedNote_->setVisible(state.pagedMode);

    editRow_->setEnabled(state.editEnabled);
    editPicker_->setValue(model_->editHex);
    setTextIfChanged(editField_, model_->editText);
    // Qt keeps a child of a disabled parent disabled, so this can only narrow what `editRow_`
    // allows.
    deleteButton_->setEnabled(state.deleteEnabled);
    editHint_->setText(qt(state.editHint));

    statusIcon_->setPixmap(systemSymbolImage(state.statusLocked ? "lock.shield" : "pencil.circle").pixmap(16, 16));
    statusText_->setText(qt(state.statusText));
    byteCountLabel_->setText(grouped(model_->byteCount()));
    scrollToSelection();
}

void HexEditorView::scrollToSelection() {
    const std::int64_t lower = model_->selection().lower, start = model_->pageStart();
    // Scrolls only when the selection's start or the page has changed. Otherwise a render for a
    // status message or a theme change would pull the user back from where they had scrolled.
    if (lower == shownSelectionLower_ && start == shownPageStart_) return;
    shownSelectionLower_ = lower;
    shownPageStart_ = start;
    // Rows count from the top of the page, not of the file: were there 16 columns, a selection 35
    // bytes after the page start would be in row 2.
    const std::int64_t row = (lower - start) / HexGridView::columns;
    // An empty page has no rows, so there is nothing to scroll to.
    if (row < 0 || row >= grid_->rowCount()) return;
    // After the layout has taken the page's new height.
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            // Measured from the scrolled page, where a visible notice pushes the grid down. It is
            // worked out in the queued call, because the grid's position may still change until
            // then; Qt drops the call if the view is destroyed first.
            const int y = grid_->y() + static_cast<int>(row) * HexGridView::rowHeight;
            // Aims at the middle of the row with half a row as margin, so the whole row comes into
            // view. For a row height of 20 and y 60 the point is 70, and 60 to 80 is shown.
            gridScroll_->ensureVisible(0, y + HexGridView::rowHeight / 2, 0, HexGridView::rowHeight / 2);
        },
        Qt::QueuedConnection);
}

void HexEditorView::applyTheme() {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QPalette base = palette();
    base.setColor(QPalette::Window, chrome.background);
    base.setColor(QPalette::WindowText, chrome.text);
    base.setColor(QPalette::Highlight, chrome.accent);
    setPalette(base);
    // Without this Qt does not promise to paint the widget with its Window colour, and the colour
    // set above might not show.
    setAutoFillBackground(true);
    // The inspector gets a colour of its own, so the view's background does not reach it.
    QPalette raised = inspector_->palette();
    raised.setColor(QPalette::Window, chrome.raised);
    inspector_->setPalette(raised);
    inspector_->setAutoFillBackground(true);
    for (QLabel* label : secondaryLabels_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, chrome.secondary);
        label->setPalette(palette);
    }
    // The half-typed byte uses the selection colour, so it stands out from the captions around it.
    QPalette selection = pendingNibbleLabel_->palette();
    selection.setColor(QPalette::WindowText, chrome.selection);
    pendingNibbleLabel_->setPalette(selection);
    // The scrolled page is coloured by itself, as a scroll area's content would otherwise be free
    // to keep a background differing from the view's.
    QPalette page = gridScroll_->widget()->palette();
    page.setColor(QPalette::Window, chrome.background);
    gridScroll_->widget()->setPalette(page);
    gridScroll_->widget()->setAutoFillBackground(true);
    // Colours that render() chooses itself, such as the unsaved-changes label's, are renewed here.
    render();
    update();
}

}  // namespace skerro
