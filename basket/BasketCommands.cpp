/*
 * Turns the basket's commands into jobs on the transfer queue. A copy, move or ZIP gets its folder
 * from checkedDestination(), passes the BasketRules checks and the user's confirmation, then takes
 * a snapshot of the entries, sets operationInProgress and enqueues the job. The job's completion
 * calls finishOperation(), which clears the flag, removes what was transferred and reloads the
 * panels. While the flag is set, another copy, move or ZIP is turned away.
 */
#include "basket/BasketCommands.h"

#include "basket/BasketRules.h"
#include "basket/BasketZIPJob.h"
#include "commands/FileCommandHost.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/LocalTransferRequest.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/TransferQueue.h"
#include "panels/PanelController.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;

std::shared_ptr<BasketCommands> BasketCommands::make(FileCommandHost& host, std::shared_ptr<BasketUI> ui,
                                                     std::shared_ptr<SkerroBasket> basket, TransferQueue* queue) {
    // The constructor is private, so std::make_shared cannot reach it. The object must still
    // belong to a shared_ptr, because the job completions call weak_from_this().
    return std::shared_ptr<BasketCommands>(
        new BasketCommands(host, std::move(ui), std::move(basket), queue ? *queue : TransferQueue::shared()));
}

BasketCommands::BasketCommands(FileCommandHost& host, std::shared_ptr<BasketUI> ui,
                               std::shared_ptr<SkerroBasket> basket, TransferQueue& queue)
    : host_(host), ui_(std::move(ui)), basket_(std::move(basket)), queue_(queue) {}

// ---- Collecting ----

void BasketCommands::collectSelectionIntoBasket() {
    PanelController* panel = host_.panel(host_.activeIndex());
    if (panel == nullptr) return;
    if (!panel->tabs().current().provider->isLocal()) {
        ui_->showAlert(localized("Only local files can be collected in this version."),
                       localized("Remote files require a separate download step."), false);
        return;
    }
    std::vector<fs::path> urls;
    for (const FileItem& item : panel->selectedItems()) urls.push_back(item.url);
    if (urls.empty()) {
        ui_->beep();
        return;
    }
    basket_->model.add(urls);
    showSidebar();
}

void BasketCommands::addToBasket(const std::vector<fs::path>& items) {
    if (items.empty()) return;
    basket_->model.add(items);
    showSidebar();
}

void BasketCommands::showSidebar() {
    AppSettings& settings = host_.settings();
    // A sidebar that is already on needs no change, so the settings are not saved again.
    if (settings.showSidebar()) return;
    settings.setShowSidebar(true);
    settings.saveAll();
}

std::optional<fs::path> BasketCommands::checkedDestination() {
    // A busy or empty basket only beeps, while an unsuitable panel is explained in an alert. Since
    // this test comes first, a running job hides any problem with the destination.
    if (basket_->operationInProgress || basket_->model.entries.empty()) {
        ui_->beep();
        return std::nullopt;
    }
    PanelController* panel = host_.panel(host_.activeIndex());
    if (panel == nullptr || !panel->tabs().current().provider->isLocal() ||
        !panel->tabs().current().provider->isWritable()) {
        ui_->showAlert(localized("Choose a writable local destination in the active pane."),
                       localized("The source list is not changed."), false);
        return std::nullopt;
    }
    // Standardized once here, so that the folder check, the later rules and the job all work with
    // the same spelling of the path.
    const fs::path destination = DropStackModel::standardized(panel->tabs().current().directory);
    if (std::optional<BasketRefusal> refusal = BasketRules::checkDestination(destination)) {
        ui_->showAlert(refusal->message, refusal->informativeText, false);
        return std::nullopt;
    }
    return destination;
}

void BasketCommands::reloadAllPanels() {
    // Both panels reload because a move changes the folder it takes from as well as the one it
    // fills, and either panel may be showing one of them.
    for (int index = 0; index < 2; ++index)
        if (PanelController* panel = host_.panel(index)) panel->reloadListing(std::nullopt, true, false);
}

void BasketCommands::finishOperation(const std::vector<DropStackModel::Entry>& snapshot,
                                     const std::set<fs::path>* transferred, bool clear) {
    SkerroBasket& basket = *basket_;
    // The flag is cleared before refresh(), so whatever refresh() updates already finds the basket
    // free.
    basket.operationInProgress = false;
    basket.refresh();
    if (transferred != nullptr) {
        // The animation choice applies to this one removal: it is set just before and reset right
        // after, so later changes to the model do not inherit it.
        basket.automaticRemovalAnimation = host_.settings().basketAnimateRemoval();
        // The snapshot holds the entries as they stood when the job began. addToBasket() does not
        // look at operationInProgress, so the model may have gained entries since.
        basket.model.removeTransferred(snapshot, *transferred, clear);
        basket.automaticRemovalAnimation.reset();
    }
    reloadAllPanels();
}

void BasketCommands::enqueue(const std::shared_ptr<QueueJob>& job) {
    queue_.enqueue(job);
    showProgressWindow(job, progressWindowDelay);
}

// ---- Copy and move ----

void BasketCommands::transferBasketItems(Kind kind) {
    std::optional<fs::path> destination = checkedDestination();
    if (!destination) return;
    // Copied once, so the list that is checked, shown in the confirmation and handed to the job
    // stays the same even if the basket changes meanwhile.
    const std::vector<fs::path> sources = basket_->model.urls();
    if (std::optional<BasketRefusal> refusal = BasketRules::checkTransfer(sources, *destination)) {
        ui_->showAlert(refusal->message, refusal->informativeText, false);
        return;
    }
    const bool move = kind == Kind::move;
    // The flag is tested again after the dialog, because checkedDestination() looked at it before
    // the question was asked and another job may have started since. In that case the command ends
    // without a message.
    if (!ui_->confirm(BasketRules::transferConfirmationMessage(move, sources.size()),
                      BasketRules::transferConfirmationText(*destination, sources),
                      localized(move ? "Move" : translatable("Copy")), move) ||
        basket_->operationInProgress)
        return;

    const std::vector<DropStackModel::Entry> snapshot = basket_->model.entries;
    basket_->operationInProgress = true;
    basket_->refresh();

    LocalTransferRequest request;
    request.kind = kind;
    request.sources = sources;
    request.destinationDirectory = *destination;
    request.title = localized(move ? "Move" : translatable("Copy"));
    auto job = std::make_shared<QueueJob>(
        localized(move ? "Skerro Basket – Move" : translatable("Skerro Basket – Copy")),
        std::make_shared<OperationControl>(), move ? FileActionSound::move : FileActionSound::copy,
        std::make_unique<LocalTransferJob>(std::move(request)));
    // The snapshot is captured by value, since this function has returned by the time the job
    // ends. If the commands are gone by then, neither the basket nor the panels are touched.
    job->completion = [weak = weak_from_this(), snapshot, move](const TransferResult& result) {
        auto commands = weak.lock();
        if (!commands) return;
        AppSettings& settings = commands->host_.settings();
        // Read now: the user may have changed it while the job ran.
        const bool clear = move ? settings.basketClearAfterMove() : settings.basketClearAfterCopy();
        // This also runs after a cancelled or partly failed job. If three of five sources
        // succeeded, only those three are offered for removal and the other two stay collected. It
        // comes before the summary, so the basket is already free when that appears.
        commands->finishOperation(snapshot, &result.successfulSources, clear);
        if (!result.cancelled && !result.failures.empty())
            commands->ui_->showFailureSummary(result.failures, localized("Some collected items were not transferred."));
    };
    enqueue(job);
}

// ---- ZIP ----

void BasketCommands::createBasketZIP() {
    std::optional<fs::path> destination = checkedDestination();
    if (!destination) return;
    // No value means the question was cancelled, which ends the command silently; a typed but
    // unusable name goes on to zipTarget() and gets an alert.
    const std::optional<std::string> typed =
        ui_->askZIPName(localized("Skerro Basket – Create ZIP"),
                        localized("ZIP destination: active pane. Original files remain unchanged."),
                        localized("Skerro Basket") + ".zip");
    if (!typed) return;
    const BasketRules::ZIPTarget target = BasketRules::zipTarget(*destination, *typed);
    if (target.refusal) {
        ui_->showAlert(target.refusal->message, target.refusal->informativeText, false);
        return;
    }
    // zipTarget() fills either the refusal or the archive, so after the return above the archive
    // is present.
    const fs::path archive = *target.archive;
    const std::vector<fs::path> items = basket_->model.urls();
    if (!ui_->confirm(BasketRules::zipConfirmationMessage(items.size()),
                      BasketRules::zipConfirmationText(archive, items), localized("Create ZIP"), false) ||
        basket_->operationInProgress)
        return;

    const std::vector<DropStackModel::Entry> snapshot = basket_->model.entries;
    basket_->operationInProgress = true;
    basket_->refresh();

    const std::string title = localized("Skerro Basket – Create ZIP");
    // The empty third argument stands where copy and move pass their sound.
    auto job = std::make_shared<QueueJob>(title, std::make_shared<OperationControl>(), std::nullopt,
                                          std::make_unique<BasketZIPJob>(title, archive, items, *destination));
    job->completion = [weak = weak_from_this(), snapshot, archive](const TransferResult& result) {
        auto commands = weak.lock();
        if (!commands) return;
        // Unlike a copy or move, a ZIP removes entries only as a whole: with nine items packed and
        // one skipped this is false, null is passed below, and all ten stay in the basket.
        const bool complete = !result.cancelled && result.failures.empty() && result.skipped == 0;
        commands->finishOperation(snapshot, complete ? &result.successfulSources : nullptr,
                                  commands->host_.settings().basketClearAfterZIP());
        // Returns only after finishOperation(), so a cancelled job still frees the basket although
        // no message follows.
        if (result.cancelled) return;
        if (!result.failures.empty())
            commands->ui_->showFailureSummary(result.failures, localized("ZIP archive could not be created."));
        else
            commands->ui_->showAlert(localized("ZIP archive created."), sanitizedUTF8(archive.native()), true);
    };
    enqueue(job);
}

}  // namespace skerro
