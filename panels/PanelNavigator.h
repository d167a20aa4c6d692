#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "panels/PanelTab.h"

namespace skerro {

class FileProvider;
class OperationControl;
class PanelTabs;

// Where a panel's tab goes and how it gets there: the navigation in flight (begun, then finished by
// its listing's outcome or dropped), the back and forward history it fills, and where parent, root,
// home, back and forward lead (out of an archive to the folder that holds it, out of a result list
// back or home), and where opening an item leads (into folders, into archives read in the background,
// server and archive files through a local copy). The listing itself is the owner's: the navigator
// asks it through `go`. Main thread only; background work holds the navigator weakly.
class PanelNavigator {
public:
    enum class HistoryStack { back, forward };

    // A place to show in the current tab. `provider` none: the tab's own.
    struct Destination {
        std::filesystem::path directory;
        std::shared_ptr<FileProvider> provider;
        std::optional<std::string> selecting;
        bool recordHistory = true;
    };

    // What the owner does for the navigator; every hook may be empty.
    struct Hooks {
        // Shows the destination in the current tab: the owner begins a navigation and lists there.
        std::function<void(const Destination& destination)> go;
        // Providers left behind, to give up when nothing holds them any more.
        std::function<void(std::vector<std::shared_ptr<FileProvider>> providers)> release;
        // A background read for an item began (true) or ended (false): the busy indicator runs meanwhile.
        std::function<void(bool fetching)> fetching;
    };

    explicit PanelNavigator(PanelTabs& tabs);
    ~PanelNavigator();
    PanelNavigator(const PanelNavigator&) = delete;
    PanelNavigator& operator=(const PanelNavigator&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // ---- Commands ----------------------------------------------------------------------------------
    // Out of an archive's root to the folder that holds it, with the archive under the cursor; out of
    // a result list one step back, else home; elsewhere the folder above with the folder left under
    // the cursor. Nothing at "/".
    void goToParent();
    // The root of the volume a local folder is on; "/" of an archive or server.
    void goToRoot();
    void goHome();
    void goBack() { step(HistoryStack::back); }
    void goForward() { step(HistoryStack::forward); }
    // Moves to the newest entry of `from`. The entry leaves its stack, and the place left joins the
    // other one, only once the listing there succeeded; a second step before that goes one entry
    // further. A locked tab's stacks stay as they are (the step opens in a new tab).
    void step(HistoryStack from);

    // ---- Opening items ---------------------------------------------------------------------------
    // Opens an item of the current tab: the parent entry goes up; a local volume's root and a folder
    // open in the tab (a result list's folder as itself, on the local provider); a file of a server or
    // an archive is fetched into a local copy and opened with the desktop's application; a local
    // archive opens as a folder when `archivesAsFolders` says so; any other file opens with the
    // desktop's application.
    void open(const FileItem& item, bool archivesAsFolders);
    // Stops the reading of an archive being opened as a folder (a newer navigation, the tab shown
    // closing); the reading then ends without a word.
    void cancelArchiveReading();

    // ---- The navigation in flight ----------------------------------------------------------------
    // The tab moves to `target` (on `provider`, none: its own) now, before its listing; the place it
    // left, with the name under its cursor there, is where a failure returns. A navigation of the same
    // tab still in flight keeps its own return place: this one never showed its folder. Gives whether
    // the tab went from a local provider to a local one (the rows shown may stay until the listing).
    bool begin(const std::shared_ptr<PanelTab>& tab, const std::filesystem::path& target,
               std::shared_ptr<FileProvider> provider, bool recordHistory, std::optional<std::string> cursorName);

    // Where a failed navigation went back to.
    struct Failure {
        std::optional<std::string> cursorName;  // the name under the cursor where the tab is back
        std::filesystem::path target;           // the folder that could not be listed
        bool remote = false;                    // the provider it was tried on is not local
    };
    // The listing of the navigation in flight came back. Success records the history (the place left
    // joins the back stack, the forward stack empties) or moves a history step's entries; a failure
    // puts the tab back where it was and says so. Nothing in flight: nothing happens.
    std::optional<Failure> finish(std::exception_ptr error);

    // A navigation whose listing was replaced never completes: the tab stays on its new folder and
    // the place it came from is given up (a history step's entries move as if it had succeeded).
    void drop();

    bool isInFlight() const { return inFlight_ != nullptr; }
    // Whether a navigation of this tab is in flight (its rows are still those of the place it left).
    bool isInFlight(const PanelTab& tab) const { return inFlight_ && inFlight_->tab.get() == &tab; }
    // Whether the place a navigation in flight would return to is on the provider.
    bool returnPlaceHolds(const FileProvider& provider) const;

private:
    // A navigation whose listing has not arrived yet: where a failure returns to, and the providers to
    // give up once it is decided.
    struct InFlight {
        std::shared_ptr<PanelTab> tab;
        HistoryEntry previous;
        std::optional<std::string> oldCursorName;
        std::filesystem::path target;
        bool newProviderNotLocal = false;
        bool recordHistory = true;
        std::vector<std::shared_ptr<FileProvider>> releaseCandidates;
        // A history step: which stack it takes from and how many entries deep its target lies.
        struct HistoryStep {
            HistoryStack from = HistoryStack::back;
            std::size_t depth = 1;
            HistoryEntry target;
        };
        std::optional<HistoryStep> step;
    };

    void go(Destination destination);
    void openArchive(const FileItem& item);
    void openRemoteFile(const FileItem& item);
    void fetching(bool fetching);
    void release(std::vector<std::shared_ptr<FileProvider>> providers);
    static void applyHistoryStep(const InFlight& navigation, std::vector<std::shared_ptr<FileProvider>>& candidates);

    PanelTabs& tabs_;
    Hooks hooks_;
    std::unique_ptr<InFlight> inFlight_;
    // The reading of an archive being opened as a folder.
    std::shared_ptr<OperationControl> archiveReading_;
    // The fetches of server and archive files being opened, cancelled when the navigator goes.
    std::shared_ptr<OperationControl> fileFetching_;
    // What background work holds instead of the navigator: empty once it is gone.
    std::shared_ptr<PanelNavigator*> anchor_;
};

}  // namespace skerro
