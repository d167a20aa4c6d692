#pragma once

#include <QDialog>

#include <functional>

#include "platform/UpdateFramework.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace skerro {

// The update framework's own window for a check the user started: the update found with its
// release notes as plain text ("Install and Relaunch", "Later"), the progress with "Cancel", and
// the result. Not modal and never blocking; closing it is "Later" (or "Cancel" while installing).
class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateWindow(QWidget* parent = nullptr);

    void showFound(const UpdateItem& item, const std::string& releaseNotes,
                   std::function<void(UpdateUserDriver::Choice)> reply);
    void showProgress(double fraction, std::function<void()> cancel);
    void showMessage(const std::string& title, const std::string& message);

protected:
    void reject() override;

private:
    // Tests reach the widgets through tests/platform/ui/UpdateWindowTestAccess.h.
    friend struct UpdateWindowTestAccess;
    void answer(UpdateUserDriver::Choice choice);

    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* install_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::function<void(UpdateUserDriver::Choice)> reply_;
    std::function<void()> cancelAction_;
};

// The framework's user driver over one UpdateWindow, made when first needed.
class UpdateWindowDriver : public UpdateUserDriver {
public:
    ~UpdateWindowDriver() override;
    void showUpdateFound(const UpdateItem& item, const std::string& releaseNotes,
                         std::function<void(Choice)> reply) override;
    void showProgress(double fraction, std::function<void()> cancel) override;
    void showUpToDate() override;
    void showError(const UpdateError& error) override;
    void dismiss() override;
    UpdateWindow* window();

private:
    UpdateWindow* window_ = nullptr;
};

}  // namespace skerro
