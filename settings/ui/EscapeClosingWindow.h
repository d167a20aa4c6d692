#pragma once

#include <QWidget>

namespace skerro {

// The window of every tool window: Escape closes it exactly as its close button does, asking the
// delegate first and telling it before the window goes. Closing hides the window; it is not deleted.
class EscapeClosingWindow : public QWidget {
    Q_OBJECT

public:
    class Delegate {
    public:
        // Asked before the window closes (by its close button, by Escape or by close()); false keeps
        // it open.
        virtual bool windowShouldClose(EscapeClosingWindow& window) { return true; }
        // The window is closing.
        virtual void windowWillClose(EscapeClosingWindow& window) = 0;

    protected:
        ~Delegate() = default;
    };

    explicit EscapeClosingWindow(QWidget* parent = nullptr);

    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    Delegate* delegate() const { return delegate_; }

protected:
    // Escape that no child used closes the window.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Delegate* delegate_ = nullptr;
};

}  // namespace skerro
