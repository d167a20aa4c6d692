// The main window's sidebar column: the outline of folders, volumes and connections, and the Skerro
// Basket below it with its commands.
#include "basket/BasketCommands.h"
#include "basket/ui/BasketDialogs.h"
#include "basket/ui/SkerroBasketView.h"
#include "basket/ui/SkerroSidebarContainer.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "shell/ui/MainWindowController.h"
#include "sidebar/ui/SidebarController.h"

namespace skerro {

// Builds the sidebar column and carries the basket's commands. buildSidebar creates the sidebar,
// the basket view and the command object that works on that view's basket, then ties the view's
// four callbacks to methods of this controller. Those methods, like addToBasket, only forward to
// basketCommands_ and do nothing while it is unset, so a call made before buildSidebar is dropped.
QWidget* MainWindowController::buildSidebar() {
    sidebar_ = std::make_unique<SidebarController>(settings_);
    sidebar_->host = this;
    basketView_ = new SkerroBasketView();
    basketCommands_ = BasketCommands::make(*this, std::make_shared<BasketDialogs>(), basketView_->basket());
    std::weak_ptr<MainWindowController*> weak = anchor_;
    // Turns a command without arguments into a callback. The anchor shares only a pointer to the
    // controller, not the controller itself, so a failed lock means the window is gone and the
    // click does nothing.
    const auto later = [weak](void (MainWindowController::*command)()) {
        return [weak, command] {
            if (auto anchor = weak.lock()) ((*anchor)->*command)();
        };
    };
    basketView_->onAddSelection = later(&MainWindowController::collectSelectionIntoBasket);
    basketView_->onCreateZIP = later(&MainWindowController::createBasketZIP);
    // Copy and move pass a kind, so they cannot go through later.
    basketView_->onCopy = [weak] {
        if (auto anchor = weak.lock()) (*anchor)->transferBasketItems(FileTransferJob::Kind::copy);
    };
    basketView_->onMove = [weak] {
        if (auto anchor = weak.lock()) (*anchor)->transferBasketItems(FileTransferJob::Kind::move);
    };
    return new SkerroSidebarContainer(sidebar_->view(), basketView_);
}

void MainWindowController::openConnection(const ConnectionProfile& profile) {
    ConnectionsWindowController::connect(profile, *this);
}

void MainWindowController::addToBasket(const std::vector<std::filesystem::path>& items) {
    if (basketCommands_) basketCommands_->addToBasket(items);
}

void MainWindowController::collectSelectionIntoBasket() {
    if (basketCommands_) basketCommands_->collectSelectionIntoBasket();
}

void MainWindowController::transferBasketItems(FileTransferJob::Kind kind) {
    if (basketCommands_) basketCommands_->transferBasketItems(kind);
}

void MainWindowController::createBasketZIP() {
    if (basketCommands_) basketCommands_->createBasketZIP();
}

}  // namespace skerro
