/*
 * Keeps one window controller for the process and decides at launch whether that window, an alert
 * or nothing is shown. The launch scan runs in a background job, and its outcome is posted to the
 * main queue, where the window is made on first use and then reused. Later presentations go
 * through the same controller, which remembers whether it has been placed once.
 */
#include "commands/ui/RecoveryCenterWindowController.h"

#include "commands/RecoveryCenterModel.h"
#include "commands/RecoveryLaunchCheck.h"
#include "commands/ui/RecoveryCenterView.h"
#include "engine/BackgroundJob.h"
#include "engine/SafeCopyStore.h"
#include "platform/Dispatch.h"
#include "settings/ui/Alerts.h"

namespace skerro {

namespace {

// The holder is allocated once and never deleted, so no static destructor takes the window down at
// exit, when Qt's application object may already be gone.
std::shared_ptr<RecoveryCenterWindowController>& instance() {
    static auto* controller = new std::shared_ptr<RecoveryCenterWindowController>();
    return *controller;
}

}  // namespace

void RecoveryCenterWindowController::presentRecoveryCenter() {
    std::shared_ptr<RecoveryCenterWindowController>& controller = instance();
    if (!controller) controller = std::make_shared<RecoveryCenterWindowController>();
    controller->present();
}

void RecoveryCenterWindowController::checkInterruptedOperationsAtLaunch() {
    BackgroundJob::call([] { scanInterruptedOperations(); }, nullptr, AfterCancel::deliver, nullptr,
                        QualityOfService::utility);
}

void RecoveryCenterWindowController::scanInterruptedOperations() {
    const RecoveryLaunchCheck check = RecoveryLaunchCheck::scan(SafeCopyStore::shared());
    switch (check.outcome) {
        case RecoveryLaunchCheck::Outcome::nothing: return;
        case RecoveryLaunchCheck::Outcome::alert:
            // The result is captured by value, because this function has returned by the time the
            // main queue runs the block.
            Dispatch::main().async([check] { showAlert(check.message, check.informativeText, AlertStyle::warning); });
            return;
        case RecoveryLaunchCheck::Outcome::openRecoveryCenter:
            // Nothing is handed over: the window reads the journal itself when it appears.
            Dispatch::main().async([] { presentRecoveryCenter(); });
            return;
    }
}

std::shared_ptr<RecoveryCenterWindowController> RecoveryCenterWindowController::current() { return instance(); }

void RecoveryCenterWindowController::resetForTesting() {
    // The local pointer keeps the controller alive while its window closes, and current() already
    // answers null during that close.
    std::shared_ptr<RecoveryCenterWindowController> controller = std::move(instance());
    instance().reset();
    if (controller && controller->window()) controller->window()->close();
}

RecoveryCenterWindowController::RecoveryCenterWindowController()
    : ToolWindowController(QStringLiteral("Skerro Recovery Center"), QSize(980, 760)) {
    setFixedHelpTopic("safecopy");
    view_ = new RecoveryCenterView(RecoveryCenterModel::make());
    installRootView(view_);
}

void RecoveryCenterWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    if (view_) view_->applyTheme();
}

void RecoveryCenterWindowController::present() {
    if (window() && window()->isVisible()) {
        applyTheme();
        window()->raise();
        window()->activateWindow();
        return;
    }
    // Read before the base class presents, since that call may place the window again. On the
    // first presentation placed_ is false, so the base's placement stands; later ones move back to
    // this point.
    const QPoint position = window() ? window()->pos() : QPoint();
    ToolWindowController::present();
    if (placed_ && window()) window()->move(position);
    placed_ = true;
}

}  // namespace skerro
