#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "settings/ui/ToolWindowController.h"

class QKeyEvent;

namespace skerro {

class HexEditorModel;
class HexEditorView;

// The hex editor's window for one file: hosts the view, handles the keys of the byte grid before any
// shortcut or widget sees them, marks the window as edited while the bytes differ from the file, and
// asks about unsaved changes when the window closes or the program quits. Main thread only.
class HexEditorWindowController : public ToolWindowController {
    Q_OBJECT

public:
    // The open hex editor windows in the order they were opened.
    static std::vector<std::shared_ptr<HexEditorWindowController>>& openHexEditorWindows();

    HexEditorWindowController(std::shared_ptr<HexEditorModel> model, std::function<void()> onSave);
    ~HexEditorWindowController() override;

    const std::shared_ptr<HexEditorModel>& model() const { return model_; }
    HexEditorView* view() const { return view_; }

    // True when the window may close: nothing unsaved, or the user saved or discarded it. Asks
    // "Unsaved hex changes" with Save, Cancel and Discard Changes; a failed save says why and keeps
    // the window.
    bool confirmClose();
    // True when the key was used here; false passes it on.
    bool handleKeyDown(QKeyEvent* event);
    void markEdited(bool dirty);

    // Where the window was left is remembered under this name and taken again by the next one.
    static constexpr const char* frameKey = "HexEditorWindow";

    void present() override;
    void releaseWindow() override;
    void applyTheme() override;

protected:
    bool windowShouldClose(EscapeClosingWindow& window) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isOwnKeyEvent(QObject* watched) const;
    bool textFieldIsEdited() const;
    bool wouldHandle(QKeyEvent* event) const;

    std::shared_ptr<HexEditorModel> model_;
    HexEditorView* view_ = nullptr;
    bool monitoring_ = false;
};

// Opens the file in a hex editor window, or brings forward the window that has it open already
// (the path is compared with "." and ".." taken out, links not resolved). A file that cannot be
// opened is reported in an alert and opens no window. `onSave` runs after every in-place save.
void openHexEditor(const std::filesystem::path& url, std::function<void()> onSave);

// The quit question: every open hex editor window is asked in order; the first that refuses stops
// the asking and keeps the program running.
bool confirmHexEditorWindowsBeforeQuit();

}  // namespace skerro
