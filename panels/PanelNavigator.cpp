/*
 * Turns commands and opened items into destinations and keeps a tab's place and history consistent
 * with how its listing ends. A command hands a destination to the owner's `go` hook; the owner
 * then calls begin(), which moves the tab at once and keeps the return place in `inFlight_`, and
 * later finish() or drop(). Providers that may have become unneeded gather in that record and
 * reach the `release` hook once the navigation is decided. Archives and remote files are read by
 * background jobs, whose completions find the navigator through `anchor_`.
 */
#include "panels/PanelNavigator.h"

#include <cstdlib>
#include <utility>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/VolumeInfo.h"
#include "engine/BackgroundJob.h"
#include "engine/LocalFileProvider.h"
#include "panels/ArchiveOpening.h"
#include "panels/PanelAlert.h"
#include "panels/PanelTabs.h"
#include "platform/Dispatch.h"
#include "platform/Launcher.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "settings/HistoryStore.h"
#include "tools/RemoteOpenJob.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// True for one or more slashes and nothing else, so "//" is a root too; an empty path is not.
bool isRootPath(const fs::path& directory) {
    const std::string text = directory.string();
    return !text.empty() && text.find_first_not_of('/') == std::string::npos;
}

}  // namespace

// `fileFetching_` is created once and shared by the remote file fetches, while `archiveReading_`
// stays null until an archive is opened.
PanelNavigator::PanelNavigator(PanelTabs& tabs)
    : tabs_(tabs),
      fileFetching_(std::make_shared<OperationControl>()),
      anchor_(std::make_shared<PanelNavigator*>(this)) {}

// The anchor goes first: a completion that runs from here on fails to lock its weak pointer and
// leaves without touching the navigator.
PanelNavigator::~PanelNavigator() {
    anchor_.reset();
    if (archiveReading_) archiveReading_->cancel();
    // Nothing would open what they fetch.
    fileFetching_->cancel();
}

void PanelNavigator::fetching(bool fetching) {
    if (hooks_.fetching) hooks_.fetching(fetching);
}

void PanelNavigator::go(Destination destination) {
    if (hooks_.go) hooks_.go(destination);
}

void PanelNavigator::release(std::vector<std::shared_ptr<FileProvider>> providers) {
    if (hooks_.release) hooks_.release(std::move(providers));
}

// Compares addresses, so another connection to the same place does not count.
bool PanelNavigator::returnPlaceHolds(const FileProvider& provider) const {
    return inFlight_ && inFlight_->previous.provider.get() == &provider;
}

// ---- Commands ------------------------------------------------------------------------------------

void PanelNavigator::goToParent() {
    const PanelTab& tab = tabs_.current();
    // Tested before the plain root check below, which would otherwise stop at the archive's own
    // "/". Deeper inside an archive this does not match, and the last line goes up within the same
    // provider.
    if (auto archive = tab.provider->archiveURL(); archive && isRootPath(tab.directory)) {
        go({folderAbove(*archive), LocalFileProvider::shared(), lastPathComponent(*archive), true});
        return;
    }
    if (tab.isResultList()) {
        if (!tab.back.empty()) {
            step(HistoryStack::back);
        } else {
            go({StandardPaths::home(), LocalFileProvider::shared(), std::nullopt, true});
        }
        return;
    }
    if (isRootPath(tab.directory)) return;
    go({folderAbove(tab.directory), tab.provider, lastPathComponent(tab.directory), true});
}

void PanelNavigator::goToRoot() {
    const PanelTab& tab = tabs_.current();
    // An archive's provider may call itself local, hence the second test: its root is its own "/",
    // not that of the volume the archive file lies on.
    if (tab.provider->isLocal() && !tab.provider->archiveURL()) {
        fs::path root = "/";
        if (auto volume = VolumeInfo::fromURL(tab.directory)) root = volume->url;
        go({root, LocalFileProvider::shared(), std::nullopt, true});
        return;
    }
    go({"/", tab.provider, std::nullopt, true});
}

void PanelNavigator::goHome() { go({StandardPaths::home(), LocalFileProvider::shared(), std::nullopt, true}); }

// Works out a signed distance from the place the tab would return to and picks the target there.
// With a back stack of A, B, C and the tab leaving D, the first Back gives depth 1 and C; a second
// Back before the listing arrives gives depth 2 and B; a Forward instead gives depth 0 and D
// again.
void PanelNavigator::step(HistoryStack from) {
    const std::shared_ptr<const PanelTab> tab = std::as_const(tabs_).currentPointer();
    if (tab->locked) {
        // The step opens in a new tab; the locked tab keeps its place and its stacks.
        const std::vector<HistoryEntry>& stack = from == HistoryStack::back ? tab->back : tab->forward;
        if (stack.empty()) return;
        // A copy, because the hook may change the stacks while the destination is being opened.
        const HistoryEntry entry = stack.back();
        go({entry.directory, entry.provider, std::nullopt, false});
        return;
    }
    // Steps still under way on this tab count: a second Back before the first listing arrived goes
    // one entry further. Depth is positive into the back stack, negative into the forward stack.
    long depth = 0;
    // Another kind of navigation in flight on this tab has no step, so counting then starts at
    // zero.
    const bool stepping = inFlight_ && inFlight_->tab == tab && inFlight_->step;
    if (stepping) {
        const auto& step = *inFlight_->step;
        depth = static_cast<long>(step.depth) * (step.from == HistoryStack::back ? 1 : -1);
    }
    depth += from == HistoryStack::back ? 1 : -1;
    HistoryEntry target;
    if (depth > 0) {
        if (tab->back.size() < static_cast<std::size_t>(depth)) return;
        // The newest entry is at the end of the stack: with three entries, depth 1 is index 2 and
        // depth 3 is index 0.
        target = tab->back[tab->back.size() - static_cast<std::size_t>(depth)];
    } else if (depth < 0) {
        if (tab->forward.size() < static_cast<std::size_t>(-depth)) return;
        target = tab->forward[tab->forward.size() - static_cast<std::size_t>(-depth)];
    } else {
        // Zero is reached only when this step cancels out one in flight, so `inFlight_` is set
        // here. The target is the place the tab set out from, which lies in neither stack.
        target = inFlight_->previous;
    }
    // History recording is off because applyHistoryStep() moves the entries instead; recording as
    // well would empty the forward stack.
    go({target.directory, target.provider, std::nullopt, false});
    // begin() builds its record without a step, so the step is added after the hook returns. This
    // relies on the owner calling begin() inside the hook.
    if (inFlight_ && inFlight_->tab == tab) {
        // The sign becomes the stack and the size the depth: -2 is stored as forward, 2. Depth 0
        // is stored as back, 0, which moves no entries later but still lets the next step count
        // from there.
        inFlight_->step = InFlight::HistoryStep{depth >= 0 ? HistoryStack::back : HistoryStack::forward,
                                                static_cast<std::size_t>(std::labs(depth)), std::move(target)};
    }
}

// ---- Opening items -------------------------------------------------------------------------------

void PanelNavigator::open(const FileItem& item, bool archivesAsFolders) {
    if (item.isParentLink) {
        goToParent();
        return;
    }
    const PanelTab& tab = tabs_.current();
    const std::shared_ptr<FileProvider> provider = tab.provider;
    const bool local = provider->isLocal();
    if (local) {
        if (auto volume = VolumeInfo::rootURL(item.url)) {
            go({*volume, LocalFileProvider::shared(), std::nullopt, true});
            return;
        }
    }
    const bool plainFolder = item.isDirectory && !item.isPackage;
    // A local folder named like an application bundle falls through to the launcher; on a server
    // or in an archive it opens as a folder, as there is no local copy to start.
    if (plainFolder && !(local && isApplicationBundleName(item.name))) {
        // The entries of a result list are real local places: a folder opens as itself, not as one
        // more copy of the list.
        go({item.url, tab.isResultList() ? LocalFileProvider::shared() : provider, std::nullopt, true});
        return;
    }
    if (!local) {
        openRemoteFile(item);
        return;
    }
    const ArchiveOpening archives = ArchiveOpening::current();
    // `makeProvider` is required here as well: without it openArchive() returns silently, whereas
    // a file not taken for an archive still goes to the launcher.
    const bool archive =
        !item.isDirectory && archives.isArchive && archives.makeProvider && archives.isArchive(item.url);
    if (archive && archivesAsFolders) {
        openArchive(item);
        return;
    }
    try {
        Launcher::current()->open(item.url);
    } catch (const std::exception& error) {
        alert(localized("The file cannot be opened."), error.what());
    }
}

void PanelNavigator::cancelArchiveReading() {
    // The member is emptied before the cancel, but the completion holds its own reference to the
    // control, so it still sees the cancellation and still ends the busy state.
    if (archiveReading_) std::exchange(archiveReading_, nullptr)->cancel();
}

void PanelNavigator::openArchive(const FileItem& item) {
    const ArchiveOpening archives = ArchiveOpening::current();
    if (!archives.makeProvider) return;
    fetching(true);
    std::weak_ptr<PanelNavigator*> weak = anchor_;
    // A newer archive replaces one still being read. The older completion checks its own control,
    // finds it cancelled and returns before it could reset the newer one or navigate.
    if (archiveReading_) archiveReading_->cancel();
    auto control = archiveReading_ = std::make_shared<OperationControl>();
    // A holder shared by the job and its completion: the job fills in the provider, and the
    // completion reads it after the job has ended.
    auto opened = std::make_shared<std::shared_ptr<FileProvider>>();
    auto job = std::make_shared<FunctionJob>([archives, url = item.url, opened](JobContext& context) {
        *opened = archives.makeProvider(url, &context.control());
        // A null provider must not pass for a finished reading: begin() takes null to mean the
        // tab's own provider, so the tab would land on "/" of the wrong one.
        if (!*opened) throw std::runtime_error(localized("The archive cannot be read."));
        TransferResult result;
        result.processedFiles = 1;
        return result;
    });
    BackgroundJob::run(job, control, QualityOfService::userInitiated, {},
                       [weak, opened, control](const TransferResult& result) {
                           auto anchor = weak.lock();
                           if (!anchor) return;
                           PanelNavigator* navigator = *anchor;
                           // Comes before the early returns so that a cancelled or failed reading
                           // also ends the busy state begun above.
                           navigator->fetching(false);
                           // A reading the user moved away from ends without a word.
                           if (control->isCancelled() || result.cancelled) return;
                           // The control was not cancelled, so it is still the current one: the
                           // code that replaces or clears `archiveReading_` also cancels what it
                           // held.
                           navigator->archiveReading_.reset();
                           if (!result.failures.empty()) {
                               alert(localized("The archive cannot be opened."), result.failures.front());
                               return;
                           }
                           navigator->go({"/", *opened, std::nullopt, true});
                       });
}

void PanelNavigator::openRemoteFile(const FileItem& item) {
    fetching(true);
    std::weak_ptr<PanelNavigator*> weak = anchor_;
    // The provider is taken now: a later navigation does not change which one is asked.
    auto job = std::make_shared<RemoteOpenJob>(tabs_.current().provider, item);
    // The fetches share one control, so opening a second file leaves the first one running. The
    // completion keeps the job alive to read its refusal and copy.
    BackgroundJob::run(job, fileFetching_, QualityOfService::userInitiated, {},
                       [weak, job](const TransferResult& result) {
                           auto anchor = weak.lock();
                           if (!anchor) return;
                           (*anchor)->fetching(false);
                           if (result.cancelled) return;
                           if (!result.failures.empty()) {
                               alert(localized("The operation could not be completed."), result.failures.front());
                               return;
                           }
                           // A refusal is a separate outcome from a failure: the job ended without
                           // failures but gives a reason for not opening the file.
                           if (job->refusal()) {
                               alert(localized("The file cannot be opened."), *job->refusal());
                               return;
                           }
                           if (!job->copy()) return;
                           try {
                               Launcher::current()->open(*job->copy());
                           } catch (const std::exception& error) {
                               alert(localized("The file cannot be opened."), error.what());
                           }
                       });
}

// ---- The navigation in flight --------------------------------------------------------------------

bool PanelNavigator::begin(const std::shared_ptr<PanelTab>& tab, const fs::path& target,
                           std::shared_ptr<FileProvider> provider, bool recordHistory,
                           std::optional<std::string> cursorName) {
    auto navigation = std::make_unique<InFlight>();
    navigation->tab = tab;
    // In this branch the new `cursorName` is ignored and the cursor memory left alone, since the
    // tab's directory is already one whose listing never arrived.
    if (inFlight_ && inFlight_->tab == tab) {
        // The navigation in flight never showed its folder: a failure of this one returns to where
        // that one started, with its cursor, and not to a folder that was never listed.
        navigation->previous = std::move(inFlight_->previous);
        navigation->oldCursorName = std::move(inFlight_->oldCursorName);
        // Candidates accumulate across replaced navigations: leaving provider A for B and then for
        // C before B is listed gives A, then B, so neither is forgotten. The old step is not
        // carried over.
        navigation->releaseCandidates = std::move(inFlight_->releaseCandidates);
        inFlight_.reset();
    } else {
        // There is one record for the whole panel, so a navigation of another tab has to be
        // settled before this one takes its place.
        drop();
        navigation->previous = HistoryEntry{tab->provider, tab->directory};
        // Administrative rights never stay behind in a history stack: a standard connection of the
        // same profile stands in for the place left, and the stacks of the privileged tab go.
        if (tab->provider->hasAdministrativeAccess() && provider && provider != tab->provider) {
            if (auto standard = tab->provider->makeStandardAccessProvider()) {
                // Read before `standard` is moved into the entry. The return place becomes the
                // root of the standard connection, not the folder shown with administrative
                // rights.
                fs::path root = standard->rootURL();
                navigation->previous = HistoryEntry{std::move(standard), std::move(root)};
            }
            for (auto* stack : {&tab->back, &tab->forward}) {
                for (const HistoryEntry& entry : *stack) navigation->releaseCandidates.push_back(entry.provider);
                stack->clear();
            }
        }
        // Keyed by the folder being left, so it has to run before `tab->directory` changes below.
        // Without a name the old entry is erased, so that no outdated one remains.
        if (cursorName) {
            tab->cursorMemory[tab->directory.string()] = *cursorName;
        } else {
            tab->cursorMemory.erase(tab->directory.string());
        }
        navigation->oldCursorName = std::move(cursorName);
    }
    // The provider left is given up only once the new listing succeeded, and only when nothing
    // holds it any more.
    navigation->releaseCandidates.push_back(tab->provider);
    navigation->target = target;
    navigation->recordHistory = recordHistory;

    // Taken before the provider is replaced, since the result needs both sides: going from a
    // server to a local folder gives false.
    const bool oldProviderLocal = tab->provider->isLocal();
    if (provider) tab->provider = std::move(provider);
    navigation->newProviderNotLocal = !tab->provider->isLocal();
    tab->directory = target;
    tab->filter.clear();
    inFlight_ = std::move(navigation);
    return oldProviderLocal && tab->provider->isLocal();
}

std::optional<PanelNavigator::Failure> PanelNavigator::finish(std::exception_ptr error) {
    // Taking the record out first means that hooks called from here see no navigation in flight,
    // and a second finish() does nothing.
    std::unique_ptr<InFlight> navigation = std::move(inFlight_);
    if (!navigation) return std::nullopt;
    PanelTab& tab = *navigation->tab;
    std::vector<std::shared_ptr<FileProvider>> candidates = std::move(navigation->releaseCandidates);

    if (error) {
        candidates.push_back(tab.provider);  // a new provider whose first listing failed
        tab.provider = navigation->previous.provider;
        tab.directory = navigation->previous.directory;
        Failure failure{navigation->oldCursorName, navigation->target, navigation->newProviderNotLocal};
        // The record holds references to providers itself, so it goes before the candidates are
        // handed over, or they would still look in use.
        navigation.reset();
        release(std::move(candidates));
        return failure;
    }

    if (navigation->step) {
        applyHistoryStep(*navigation, candidates);
    } else if (navigation->recordHistory) {
        const HistoryEntry& previous = navigation->previous;
        // Listing the same folder on the same provider again adds no back entry and keeps the
        // forward stack.
        if (!(previous.directory == navigation->target && previous.provider == tab.provider)) {
            tab.back.push_back(previous);
            // One entry was added, so removing the oldest one is enough to get back to the limit.
            if (tab.back.size() > PanelTab::maximumBackEntries) {
                candidates.push_back(tab.back.front().provider);
                tab.back.erase(tab.back.begin());
            }
            for (const HistoryEntry& entry : tab.forward) candidates.push_back(entry.provider);
            tab.forward.clear();
        }
        // Only the local provider's folders: an archive, a server or a result list is no place to return to.
        if (tab.provider == LocalFileProvider::shared() && !tab.provider->hasAdministrativeAccess())
            HistoryStore::shared().record(navigation->target);
    }
    // Without recording, the place left was not put on the back stack here. After a history step
    // it may still sit in the other stack, so a candidate is not necessarily unused.
    if (!navigation->recordHistory) candidates.push_back(navigation->previous.provider);
    navigation.reset();
    release(std::move(candidates));
    return std::nullopt;
}

// Unlike a failure, this leaves the tab's provider and folder alone; unlike a success, a plain
// navigation gains no back entry, so the place left is lost.
void PanelNavigator::drop() {
    std::unique_ptr<InFlight> navigation = std::move(inFlight_);
    if (!navigation) return;
    std::vector<std::shared_ptr<FileProvider>> candidates = std::move(navigation->releaseCandidates);
    // The tab stays where a history step took it, so the step's entries move as if it had succeeded.
    if (navigation->step) applyHistoryStep(*navigation, candidates);
    candidates.push_back(navigation->previous.provider);
    navigation.reset();
    release(std::move(candidates));
}

// The entries of a history step change stacks: the place left joins the other stack, followed by
// the entries stepped over, and the target leaves its stack. Nothing moves when the stack no longer
// holds the target where the step found it.
void PanelNavigator::applyHistoryStep(const InFlight& navigation,
                                      std::vector<std::shared_ptr<FileProvider>>& candidates) {
    const InFlight::HistoryStep& step = *navigation.step;
    PanelTab& tab = *navigation.tab;
    std::vector<HistoryEntry>& from = step.from == HistoryStack::back ? tab.back : tab.forward;
    std::vector<HistoryEntry>& to = step.from == HistoryStack::back ? tab.forward : tab.back;
    const std::size_t depth = step.depth;
    // Depth 0 is a step that came back to its starting place. A stack that is too short can result
    // from begin() clearing both stacks when administrative access is left.
    if (depth == 0 || from.size() < depth) return;
    const HistoryEntry& target = from[from.size() - depth];
    if (target.provider != step.target.provider || target.directory != step.target.directory) return;
    // With a back stack of A, B, C, the tab leaving D and depth 3, forward receives D, C, B and
    // back ends up empty; the next Forward from A then leads to B.
    to.push_back(navigation.previous);
    for (std::size_t moved = 1; moved < depth; ++moved) {
        to.push_back(std::move(from.back()));
        from.pop_back();
    }
    from.pop_back();
    // A forward step adds to the back stack, several entries at once if it is deep, so this is a
    // loop. The oldest entries go first.
    while (tab.back.size() > PanelTab::maximumBackEntries) {
        candidates.push_back(tab.back.front().provider);
        tab.back.erase(tab.back.begin());
    }
}

}  // namespace skerro
