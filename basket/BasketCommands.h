#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "basket/BasketUI.h"
#include "basket/SkerroBasket.h"
#include "engine/FileTransferJob.h"

namespace skerro {

class FileCommandHost;
class QueueJob;
class TransferQueue;

// The basket's commands of the main window: collect the active panel's selection, and send every
// collected item into the active panel's folder as one protected copy or move, or pack them into one
// new ZIP there. The destination is always the active panel's folder when the command is given. Each
// check refuses before anything changes; the job then runs on the transfer queue and, when it ends,
// the entries it transferred leave the basket if the matching setting (read at that moment) says so.
// Main thread; the jobs hold these commands weakly.
class BasketCommands : public std::enable_shared_from_this<BasketCommands> {
public:
    // A null queue is the shared one.
    static std::shared_ptr<BasketCommands> make(FileCommandHost& host, std::shared_ptr<BasketUI> ui,
                                                std::shared_ptr<SkerroBasket> basket, TransferQueue* queue = nullptr);
    BasketCommands(const BasketCommands&) = delete;
    BasketCommands& operator=(const BasketCommands&) = delete;

    const std::shared_ptr<SkerroBasket>& basket() const { return basket_; }

    // The active panel's selection (local items only) into the basket; turns the sidebar on.
    void collectSelectionIntoBasket();
    // Local files from elsewhere (the item context menu), with the model's filtering; turns the
    // sidebar on as collecting does.
    void addToBasket(const std::vector<std::filesystem::path>& items);
    void transferBasketItems(FileTransferJob::Kind kind);
    void createBasketZIP();

private:
    BasketCommands(FileCommandHost& host, std::shared_ptr<BasketUI> ui, std::shared_ptr<SkerroBasket> basket,
                   TransferQueue& queue);

    // Steps shared by copy, move and ZIP: not busy, something collected, a writable local folder that
    // is a folder. The destination, or none after the beep or alert.
    std::optional<std::filesystem::path> checkedDestination();
    void showSidebar();
    void reloadAllPanels();
    // Ends a running copy, move or ZIP: the basket is free again, the `transferred` items (none when null)
    // leave it as `clear` says, and both panels show the new state.
    void finishOperation(const std::vector<DropStackModel::Entry>& snapshot,
                         const std::set<std::filesystem::path>* transferred, bool clear);
    void enqueue(const std::shared_ptr<QueueJob>& job);

    FileCommandHost& host_;
    std::shared_ptr<BasketUI> ui_;
    std::shared_ptr<SkerroBasket> basket_;
    TransferQueue& queue_;
};

}  // namespace skerro
