#pragma once

#include <functional>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>

namespace skerro {

// The main window itself: it only tells its controller about closing and about gaining or losing
// the keyboard focus, and shows a note over its content while the program waits before quitting.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Asked when the user closes the window: true lets it close (and onWillClose runs), false keeps it.
    std::function<bool()> shouldClose;
    std::function<void()> onWillClose;
    std::function<void(bool isKey)> onKeyStatusChanged;

    // A note over the whole content that also keeps the mouse from it; hideNote takes it away.
    void showNote(const QString& text);
    void hideNote();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Tests reach the widgets through tests/shell/ui/MainWindowTestAccess.h.
    friend struct MainWindowTestAccess;
    QPointer<QLabel> note_;
};

}  // namespace skerro
