/*
 * Opens hex editor windows, at most one per normalised path, and joins each model to its view and
 * its window. openHexEditor builds the model, wraps it in a controller, puts that in a
 * process-wide list that keeps it alive, and presents it. From then on an application-wide event
 * filter turns key presses into model calls, and the model's callbacks redraw the view and set the
 * window's modified marker. Closing a window and quitting both go through confirmClose, which can
 * refuse while changes are unsaved. The clipboard and the save dialog reach the model as service
 * objects, so the model makes no Qt calls for them here.
 */
#include "hexeditor/ui/HexEditorWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>

#include "core/DuvaneError.h"
#include "hexeditor/HexEditorModel.h"
#include "hexeditor/ui/HexEditorView.h"
#include "platform/Localizer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtText.h"
#include "settings/ui/Alerts.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

class DesktopHexClipboard final : public HexClipboard {
public:
    void setPlainText(const std::string& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(qt(text));
    }
    // No text on the clipboard gives nullopt, so the caller can tell that apart from a string it
    // may use. The mime data belongs to the clipboard, so its text is copied out at once.
    std::optional<std::string> plainText() const override {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data == nullptr || !data->hasText()) return std::nullopt;
        return data->text().toStdString();
    }
};

class DesktopHexSaveDialog final : public HexSaveDialog {
public:
    // Blocks until the user decides. Cancelling and an empty selection both come back as nullopt,
    // so the caller has one case for "no copy".
    std::optional<fs::path> chooseCopyDestination(const std::string& proposedName) override {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The copy must never replace a file: the write refuses an existing name, so the dialog need
        // not ask to overwrite.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.selectFile(qt(proposedName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        // encodeName gives the bytes the file system uses for the name, so names outside ASCII
        // reach fs::path in the form that file calls expect.
        const QByteArray bytes = QFile::encodeName(dialog.selectedFiles().front());
        return fs::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
};

}  // namespace

// The list owns the controllers: an entry keeps its window's controller alive after openHexEditor
// returns. The vector is never freed, so no controller left in it is destroyed among the static
// objects at exit, when the Qt application may already be gone.
std::vector<std::shared_ptr<HexEditorWindowController>>& HexEditorWindowController::openHexEditorWindows() {
    static auto* windows = new std::vector<std::shared_ptr<HexEditorWindowController>>();
    return *windows;
}

// The title is built from the parameter before it is moved into model_, because bases are
// initialised before members; the body must use model_, as the parameter is empty by then. "[*]"
// is Qt's placeholder for the modified marker, which markEdited switches on and off.
HexEditorWindowController::HexEditorWindowController(std::shared_ptr<HexEditorModel> model,
                                                     std::function<void()> onSave)
    : ToolWindowController(
          qt(localized("Hex Editor") + " \u2014 " + model->url().filename().string()) + QStringLiteral("[*]"),
          QSize(1120, 800)),
      model_(std::move(model)) {
    window()->setMinimumSize(1050, 570);
    window()->setObjectName(QStringLiteral("HexEditorWindow"));
    view_ = new HexEditorView(model_);
    installRootView(view_);
    // The model is shared and can outlive the window, so its callbacks hold QPointers that turn
    // null when the view or controller is destroyed. A shared_ptr to the controller here would
    // form a cycle, since the controller holds the model.
    QPointer<HexEditorView> view(view_);
    model_->onChange = [view] {
        if (view) view->render();
    };
    model_->onSave = std::move(onSave);
    QPointer<HexEditorWindowController> weak(this);
    model_->onDirty = [weak](bool dirty) {
        if (weak) weak->markEdited(dirty);
    };
    auto* save = new QShortcut(QKeySequence::Save, window());
    connect(save, &QShortcut::activated, this, [this] {
        // The button's enabled state is the one test for whether saving is allowed, so the
        // shortcut and the button cannot disagree.
        if (view_->saveButton()->isEnabled()) model_->save();
    });
    // Sees every key of the application before shortcuts and widgets do; only this window's are used.
    qApp->installEventFilter(this);
    // Records that the filter is installed, so releaseWindow and the destructor do not both remove
    // it.
    monitoring_ = true;
    // onDirty has only just been connected, so the marker's starting state is read from the model
    // directly.
    markEdited(model_->isDirty());
}

HexEditorWindowController::~HexEditorWindowController() {
    // qApp is null once the application object has been destroyed, hence the second test.
    if (monitoring_ && qApp) qApp->removeEventFilter(this);
}

void HexEditorWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    if (view_) view_->applyTheme();
}

void HexEditorWindowController::markEdited(bool dirty) {
    if (window()) window()->setWindowModified(dirty);
}

// Returns true when the window may close. A clean model passes without a question; otherwise the
// answer comes from the button clicked.
bool HexEditorWindowController::confirmClose() {
    if (!model_->isDirty()) return true;
    QMessageBox box(window());
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(qt(localized("Unsaved hex changes")));
    box.setInformativeText(qt(model_->url().filename().string()));
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* save = box.addButton(qt(localized("Save")), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(qt(localized("Cancel")), QMessageBox::RejectRole);
    QPushButton* discard = box.addButton(qt(localized("Discard Changes")), QMessageBox::DestructiveRole);
    box.setDefaultButton(save);
    // Pressing Escape in the box counts as Cancel, so it never loses changes.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) {
        // A failed save keeps the window open with its changes and shows the model's own message.
        if (model_->save()) return true;
        showAlert(model_->message(), "", AlertStyle::warning);
        return false;
    }
    // Discard only permits closing and leaves the model dirty. If a later window then stops a
    // quit, this one is still open with its changes.
    return box.clickedButton() == discard;
}

bool HexEditorWindowController::windowShouldClose(EscapeClosingWindow&) { return confirmClose(); }

void HexEditorWindowController::present() {
    ToolWindowController::present();
    if (!window()) return;
    // Puts back the geometry that releaseWindow stored under the same key. It runs after the base
    // has presented the window, so the stored frame has the last word; with none stored, the
    // window stays as the base left it.
    if (std::optional<std::vector<std::uint8_t>> frame = UserDefaults::standard().data(frameKey))
        window()->restoreGeometry(QByteArray(reinterpret_cast<const char*>(frame->data()), qsizetype(frame->size())));
    // The window opens ready for the keys; the first button would otherwise take them.
    view_->focusGrid();
}

void HexEditorWindowController::releaseWindow() {
    if (window()) {
        // The geometry must be read while the window still exists, so this comes before the base
        // releases it.
        const QByteArray frame = window()->saveGeometry();
        UserDefaults::standard().setData(frameKey, std::vector<std::uint8_t>(frame.begin(), frame.end()));
    }
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    model_->cancelSearch();
    std::erase_if(openHexEditorWindows(),
                  [this](const std::shared_ptr<HexEditorWindowController>& entry) { return entry.get() == this; });
    ToolWindowController::releaseWindow();
}

// The filter is given events for every object in the application, including QWindow objects, which
// fail the cast. A dialog is its own top-level window even with this one as parent, so keys
// pressed in the confirmClose box are left alone.
bool HexEditorWindowController::isOwnKeyEvent(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && window() != nullptr && widget->window() == window();
}

// While a line edit of this window has the focus, editing keys belong to it: Backspace must remove
// a character of the search text, not bytes of the file.
bool HexEditorWindowController::textFieldIsEdited() const {
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return field != nullptr && field->window() == window();
}

// Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes Qt skip them and deliver
// the key as a KeyPress, which comes back here and goes to handleKeyDown. Returning true ends
// delivery; false lets the widget have the event.
bool HexEditorWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    if (!isOwnKeyEvent(watched)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys this window uses itself must reach it as key presses, not as some shortcut.
        if (wouldHandle(key)) {
            event->accept();
            return true;
        }
        return false;
    }
    return handleKeyDown(key);
}

// The keys handleKeyDown would take whatever the model's state, so no shortcut steals them.
bool HexEditorWindowController::wouldHandle(QKeyEvent* event) const {
    if (event->key() == Qt::Key_F1) return true;
    if (textFieldIsEdited()) return false;
    // The keypad flag is dropped so that keypad arrows and Delete match the ordinary ones.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::MetaModifier)) return false;
    // Keep this list and the switch below in step with handleKeyDown: a key handled there but
    // absent here can be taken by a shortcut first. Ctrl+S is left out on purpose of that rule, as
    // it must reach the Save shortcut.
    if (modifiers.testFlag(Qt::ControlModifier))
        return event->key() == Qt::Key_Z || event->key() == Qt::Key_C || event->key() == Qt::Key_A;
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: return true;
        default: return false;
    }
}

// Returns true when the key is used up. The named keys count as used even if the model changes
// nothing, so they do not go on to a widget.
bool HexEditorWindowController::handleKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        // The help window shows this window's topic.
        if (helpButton()) helpButton()->click();
        return true;
    }
    if (textFieldIsEdited()) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (modifiers.testFlag(Qt::ControlModifier)) {
        if (modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::MetaModifier)) return false;
        switch (event->key()) {
            // Ctrl+Z passes false and Ctrl+Shift+Z passes true.
            case Qt::Key_Z: model_->undoOrRedo(shift); return true;
            case Qt::Key_C: model_->copySelection(model_->gridHex()); return true;
            case Qt::Key_A: model_->select({0, model_->byteCount()}); return true;
            default: return false;  // Ctrl+S reaches the Save shortcut
        }
    }
    if (modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::MetaModifier)) return false;
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete: model_->editBytes(HexEditOperation::deleteBytes); return true;
        case Qt::Key_PageUp: model_->movePage(-1); return true;
        case Qt::Key_PageDown: model_->movePage(+1); return true;
        case Qt::Key_Left: model_->moveCursor(-1, shift); return true;
        case Qt::Key_Right: model_->moveCursor(+1, shift); return true;
        // Vertical moves are 16 offsets: from 0x25, Down asks for 0x35 and Up for 0x15. No range
        // is checked here, so the model receives the full step even near the start or end.
        case Qt::Key_Down: model_->moveCursor(+16, shift); return true;
        case Qt::Key_Up: model_->moveCursor(-16, shift); return true;
        default: break;
    }
    // Keys without text, such as Shift alone, stop here. Escape, Tab and Enter carry control
    // characters, so they reach typeInGrid too; its false answer lets a key go on to the focused
    // widget.
    const QString text = event->text();
    if (text.isEmpty()) return false;
    return model_->typeInGrid(text.toStdString());
}

void openHexEditor(const fs::path& url, std::function<void()> onSave) {
    // Makes different spellings of a path compare equal: "/data/a/../b.bin" becomes "/data/b.bin".
    // The work is purely lexical, so a symbolic link and its target count as two paths.
    const fs::path standardised = fs::absolute(url).lexically_normal();
    for (const auto& controller : HexEditorWindowController::openHexEditorWindows())
        if (controller->model()->url() == standardised) {
            // The open window is brought forward and keeps the save callback it was created with;
            // the new onSave is not used.
            if (QWidget* window = controller->window()) {
                window->show();
                window->raise();
                window->activateWindow();
            }
            return;
        }
    std::shared_ptr<HexEditorModel> model;
    try {
        model = HexEditorModel::open(standardised,
                                     HexEditorServices{.clipboard = std::make_shared<DesktopHexClipboard>(),
                                                       .saveDialog = std::make_shared<DesktopHexSaveDialog>()});
    } catch (const std::exception& error) {
        // When opening throws, the user sees the reason and no window or list entry is made.
        showAlert(localized("The operation could not be completed."), errorDescription(error), AlertStyle::warning);
        return;
    }
    auto controller = std::make_shared<HexEditorWindowController>(model, std::move(onSave));
    // Listed before it is presented, because the local pointer ends with this function and the
    // list then holds the controller.
    HexEditorWindowController::openHexEditorWindows().push_back(controller);
    controller->present();
}

bool confirmHexEditorWindowsBeforeQuit() {
    // A copy: a window that saves may not leave the list while it is walked, but one closing must not
    // disturb the walk either.
    const std::vector<std::shared_ptr<HexEditorWindowController>> windows =
        HexEditorWindowController::openHexEditorWindows();
    // The first refusal stops the quit and later windows are not asked. Files already saved on the
    // way stay saved.
    for (const auto& controller : windows)
        if (!controller->confirmClose()) return false;
    return true;
}

}  // namespace skerro
