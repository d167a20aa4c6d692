#pragma once

#include <filesystem>

#include <QPointer>
#include <QWidget>

namespace skerro {

class PreviewView;

// Feeds the preview panel while it controls it: how many items there are and each one's file.
// The panel asks again whenever reloadData() is called.
class PreviewPanelController {
public:
    virtual ~PreviewPanelController() = default;
    virtual int numberOfPreviewItems() const = 0;
    virtual std::filesystem::path previewItem(int index) const = 0;
    // The arrows moved the panel to another item (a list can follow with its selection).
    virtual void previewPanelDidMove(int index) { (void)index; }
    // The panel closed (Space, Escape, its close button); the controller is released afterwards.
    virtual void previewPanelDidClose() {}
};

// The floating Quick Look window of the whole program, one instance: it shows one item of its
// controller's list at a time in the shared previewer. Left/Up and Right/Down move through the list,
// a plain Space (no Ctrl, Alt or Meta) and Escape close it. Main thread only.
class PreviewPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* objectNameForTests = "PreviewPanel";
    static PreviewPanel& shared();
    // Whether the shared panel was made already (asking for it makes it).
    static bool exists();

    // Takes over the panel for `controller` (not owned; none releases it). A previous controller is
    // told that the panel closed for it when it is replaced while the panel is shown.
    void setController(PreviewPanelController* controller);
    PreviewPanelController* controller() const { return controller_; }
    // Reads the count again and shows the current item (clamped to the list).
    void reloadData();
    // Makes the panel the key window in front, at `index`.
    void present(int index = 0);
    void closePanel();
    void moveBy(int step);

    int currentIndex() const { return index_; }
    int itemCount() const { return count_; }
    PreviewView* view() const { return view_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    PreviewPanel();
    void showCurrent();

    PreviewPanelController* controller_ = nullptr;
    PreviewView* view_ = nullptr;
    int index_ = 0;
    int count_ = 0;
};

}  // namespace skerro
