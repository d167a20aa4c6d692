#pragma once

// The fake main window and the providers the panel tests drive a PanelController with. The providers
// list real folders; what they add is what a local folder cannot do on demand: stand for a server or
// an archive, hold a listing until the test lets it go, fail on request, and count closes.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/LocalListing.h"
#include "engine/LocalFileProvider.h"
#include "engine/RenameEngine.h"
#include "panels/PanelAlert.h"
#include "panels/PanelController.h"
#include "panels/PanelHost.h"
#include "platform/AccessGrants.h"
#include "platform/Dispatch.h"
#include "platform/Launcher.h"
#include "settings/AppSettings.h"

namespace skerro::test {

// Records what the panel asks of its window; answers alerts and folder choices as told.
class FakeHost : public PanelHost {
public:
    explicit FakeHost(AppSettings& settings = AppSettings::shared()) : settings_(settings) {}

    void panelDidBecomeActive(PanelController&) override { ++activations; }
    void panelSelectionDidChange(PanelController&) override { ++selectionChanges; }
    void saveSession() override { ++sessionSaves; }
    // Commands go to `dispatchTo` as the main window's dispatcher would hand the panel's own commands.
    void perform(CommandID command) override {
        performed.push_back(command);
        if (dispatchTo != nullptr) dispatchTo->performPanelCommand(command);
    }
    void appendToCommandLine(const std::string& text) override { commandLine += text; }
    void openFavorite(const Favorite&) override {}
    void showContextMenu(const std::vector<FileItem>& items, PanelController&) override {
        contextMenus.push_back(items);
    }
    struct Transfer {
        std::vector<std::filesystem::path> files;
        std::filesystem::path destination;
        DropTransferKind kind;
    };
    void transferDroppedItems(const std::vector<std::filesystem::path>& files, PanelController&,
                              const std::filesystem::path& destination, DropTransferKind kind) override {
        transfers.push_back({files, destination, kind});
    }
    void showFolderError(const FolderErrorAlert& alert, std::function<void(FolderErrorAlert::Button)> answer) override {
        alerts.push_back(alert);
        answer(alertAnswer);
    }
    void chooseFolder(const std::string& title, const std::filesystem::path& directory,
                      std::function<void(std::optional<std::filesystem::path>)> chosen) override {
        folderChoices.emplace_back(title, directory);
        chosen(chosenFolder);
    }
    AppSettings& settings() override { return settings_; }

    PanelController* dispatchTo = nullptr;
    int activations = 0;
    int selectionChanges = 0;
    int sessionSaves = 0;
    std::vector<CommandID> performed;
    std::string commandLine;
    std::vector<std::vector<FileItem>> contextMenus;
    std::vector<Transfer> transfers;
    std::vector<FolderErrorAlert> alerts;
    FolderErrorAlert::Button alertAnswer = FolderErrorAlert::Button::ok;
    std::vector<std::pair<std::string, std::filesystem::path>> folderChoices;
    std::optional<std::filesystem::path> chosenFolder;

private:
    AppSettings& settings_;
};

// A provider over real local folders that plays a server (not local), an archive or a local
// provider of another kind. Listings may be held at a gate, and folders may be made to fail.
class TestProvider : public FileProvider {
public:
    enum class Kind { server, archive, otherLocal };

    explicit TestProvider(Kind kind = Kind::server, std::string title = "sftp://user@host")
        : kind_(kind), title_(std::move(title)) {}

    std::string identifier() const override { return "test"; }
    std::string title() const override { return title_; }
    bool isLocal() const override { return kind_ == Kind::otherLocal; }
    bool isWritable() const override { return writable; }
    std::filesystem::path rootURL() const override { return root; }

    std::vector<FileItem> listItems(const std::filesystem::path& folder, bool showHidden, OperationControl*) override {
        ++listings;
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            arrived_.notify_all();
            opened_.wait(lock, [&] { return !gated_ || passes_ > 0; });
            if (gated_) --passes_;
            --waiting_;
        }
        if (auto failure = failures.find(folder.string()); failure != failures.end()) throw failure->second;
        std::vector<FileItem> items = listLocalDirectory(local(folder), showHidden);
        if (mountedAt) {
            for (FileItem& item : items) item.url = folder / item.name;
        }
        return items;
    }

    // With `mountedAt` set the provider's paths are inside that local folder: "/" is the folder itself,
    // as an archive's or a server's paths are.
    std::filesystem::path local(const std::filesystem::path& path) const {
        if (!mountedAt) return path;
        return *mountedAt / path.relative_path();
    }
    std::string displayPath(const std::filesystem::path& url) const override { return title_ + url.string(); }
    void createFolder(const std::string&, const std::filesystem::path&) override {}
    void deleteItems(const std::vector<FileItem>&, OperationControl*) override {}
    // Renames the local entry without replacing anything, after `renameGate` (when set) let it through.
    void rename(const FileItem& item, const std::string& newName) override {
        {
            std::unique_lock lock(mutex_);
            ++renamesWaiting_;
            arrived_.notify_all();
            opened_.wait(lock, [&] { return !renameGated_; });
            --renamesWaiting_;
        }
        if (renameFailure) throw *renameFailure;
        const std::filesystem::path from = local(item.url);
        exclusiveRename(from, from.parent_path() / newName);
        ++renames;
    }
    void gateRenames(bool gated) {
        std::lock_guard lock(mutex_);
        renameGated_ = gated;
        opened_.notify_all();
    }
    bool waitForRenameWaiting() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return renamesWaiting_ > 0; });
    }
    using FileProvider::fetchLocalCopies;
    using FileProvider::upload;
    // Copies each item's file, mode included, into a new staging folder, as servers and archives do.
    std::vector<std::filesystem::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl*,
                                                        const ItemHandler&) override {
        if (fetchFailure) throw *fetchFailure;
        const std::filesystem::path staging = makeStagingFolder();
        std::vector<std::filesystem::path> copies;
        for (const FileItem& item : items) {
            const std::filesystem::path copy = staging / item.name;
            std::filesystem::copy(local(item.url), copy, std::filesystem::copy_options::copy_symlinks);
            copies.push_back(copy);
        }
        fetched += static_cast<int>(items.size());
        return copies;
    }
    void upload(const std::vector<std::filesystem::path>&, const std::filesystem::path&, OperationControl*,
                const ItemHandler&) override {}
    void close() override { ++closes; }

    std::optional<std::filesystem::path> archiveURL() const override {
        if (kind_ == Kind::archive) return archiveFile;
        return std::nullopt;
    }
    bool hasAdministrativeAccess() const override { return administrative; }
    std::shared_ptr<FileProvider> makeStandardAccessProvider() const override {
        if (!administrative) return nullptr;
        auto standard = std::make_shared<TestProvider>(kind_, title_);
        standard->root = root;
        madeStandard.push_back(standard);
        return standard;
    }
    std::optional<std::string> relistFailureStatus() const override { return relistStatus; }

    // Holds every listing until let through, one at a time.
    void gate() {
        std::lock_guard lock(mutex_);
        gated_ = true;
    }
    void letThrough(int count = 1) {
        std::lock_guard lock(mutex_);
        passes_ += count;
        opened_.notify_all();
    }
    void openGate() {
        std::lock_guard lock(mutex_);
        gated_ = false;
        opened_.notify_all();
    }
    // Waits (without pumping the main queue) until `count` listings wait at the gate.
    bool waitForWaiting(int count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= count; });
    }

    std::filesystem::path root = "/";
    std::optional<std::filesystem::path> mountedAt;
    std::atomic<bool> writable{true};
    std::filesystem::path archiveFile = "/data/Backup.zip";
    std::optional<DuvaneError> fetchFailure;
    std::optional<DuvaneError> renameFailure;
    std::atomic<int> fetched{0};
    std::atomic<int> renames{0};
    bool administrative = false;
    std::optional<std::string> relistStatus;
    std::map<std::string, DuvaneError> failures;  // folder path to the error its listing throws
    std::atomic<int> listings{0};
    int closes = 0;
    mutable std::vector<std::shared_ptr<TestProvider>> madeStandard;

private:
    Kind kind_;
    std::string title_;
    std::mutex mutex_;
    std::condition_variable opened_;
    std::condition_variable arrived_;
    bool gated_ = false;
    int passes_ = 0;
    int waiting_ = 0;
    bool renameGated_ = false;
    int renamesWaiting_ = 0;
};

// Shows no alert: records each one and answers with the next of `answers`, or keeps the question
// open (in `open`) for the test to answer when none is left. Counts beeps.
class RecordingPresenter : public PanelPresenter {
public:
    void showAlert(const PanelAlert& alert, Answer answer) override {
        alerts.push_back(alert);
        if (answers.empty()) {
            open.push_back(std::move(answer));
            return;
        }
        const int button = answers.front();
        answers.pop_front();
        if (answer) answer(button);
    }
    void beep() override { ++beeps; }

    // Answers the oldest open question.
    void answer(int button) {
        ASSERT_FALSE(open.empty()) << "no question is open";
        Answer pending = std::move(open.front());
        open.pop_front();
        if (pending) pending(button);
    }

    std::vector<PanelAlert> alerts;
    std::deque<int> answers;
    std::deque<Answer> open;
    int beeps = 0;
};

// Records what it is asked to open instead of starting the desktop's opener.
class RecordingLauncher : public Launcher {
public:
    void open(const std::filesystem::path& file) override {
        std::lock_guard lock(mutex);
        if (failure) throw Launcher::Failure(*failure);
        opened.push_back(file);
    }
    std::mutex mutex;
    std::vector<std::filesystem::path> opened;
    std::optional<std::string> failure;
};

// Installs a recording presenter and launcher for one test and restores the silent and system ones.
class ScopedRecorders {
public:
    ScopedRecorders() {
        PanelPresenter::setCurrent(presenter);
        Launcher::setCurrent(launcher);
    }
    ~ScopedRecorders() {
        PanelPresenter::setCurrent(nullptr);
        Launcher::setCurrent(nullptr);
    }
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};

// Grants as a platform that has them would give them: a bookmark is the folder's path.
class RecordingAccessGrants : public AccessGrants {
public:
    bool isAvailable() const override { return true; }
    std::optional<std::vector<std::uint8_t>> makeBookmark(const std::filesystem::path& folder) override {
        const std::string text = folder.string();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::optional<ResolvedGrant> resolve(const std::vector<std::uint8_t>& bookmark) override {
        std::string text(bookmark.begin(), bookmark.end());
        if (unresolvable.count(text) != 0) return std::nullopt;
        return ResolvedGrant{text, stale.count(text) != 0};
    }
    bool startAccessing(const std::filesystem::path& folder) override {
        started.push_back(folder);
        return true;
    }
    void stopAccessing(const std::filesystem::path& folder) override { stopped.push_back(folder); }
    void openSystemSettings() override { ++settingsOpened; }

    std::set<std::string> stale;
    std::set<std::string> unresolvable;
    std::vector<std::filesystem::path> started;
    std::vector<std::filesystem::path> stopped;
    int settingsOpened = 0;
};

// Installs grants for one test and restores the system's afterwards.
class ScopedAccessGrants {
public:
    explicit ScopedAccessGrants(std::shared_ptr<AccessGrants> grants) { AccessGrants::setCurrent(std::move(grants)); }
    ~ScopedAccessGrants() { AccessGrants::setCurrent(nullptr); }
};

// Pumps the main queue until the panel's newest listing has been handled.
inline bool waitForListing(const PanelController& panel, double seconds = 10) {
    return Dispatch::main().runUntil([&] { return !panel.isLoadingListing(); }, seconds);
}

// The row of a name, or -1.
inline int rowNamed(const PanelController& panel, const std::string& name) {
    const std::optional<std::size_t> row = panel.listing().rowNamed(name);
    return row ? static_cast<int>(*row) : -1;
}

// The names of the panel's rows, in row order.
inline std::vector<std::string> rowNames(const PanelController& panel) {
    std::vector<std::string> names;
    for (std::size_t row = 0; row < panel.listing().rowCount(); ++row) names.push_back(panel.listing().item(row).name);
    return names;
}

inline std::vector<std::string> markedNames(const PanelController& panel) {
    std::vector<std::string> names;
    for (const FileItem& item : panel.listing().markedItems(panel.selection().marks())) names.push_back(item.name);
    return names;
}

// Moves the cursor onto the row of a name; fails the test when no row has it.
inline void cursorOn(PanelController& panel, const std::string& name) {
    const std::vector<std::string> names = rowNames(panel);
    const auto found = std::find(names.begin(), names.end(), name);
    ASSERT_NE(found, names.end()) << name;
    panel.moveCursor(static_cast<int>(found - names.begin()));
}

// A panel with one tab on a local folder, its host set, listed and ready.
inline std::unique_ptr<PanelController> makeListedPanel(const std::filesystem::path& folder, PanelHost* host,
                                                        int side = 0) {
    auto panel = std::make_unique<PanelController>(
        side, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(LocalFileProvider::shared(), folder)});
    panel->setHost(host);
    panel->reloadListing();
    waitForListing(*panel);
    return panel;
}

// What every panel controller test starts from: hidden files hidden, the parent entry shown, and a
// host that records what the panel asks of its window.
// The settings are set before the fixture's members make their panels, so no panel lists twice.
class PanelControllerFixture : public ::testing::Test {
protected:
    PanelControllerFixture() {
        AppSettings::shared().setShowHidden(false);
        AppSettings::shared().setShowParentEntry(true);
    }

    // A panel with one tab on a folder of any provider, listed and ready.
    std::unique_ptr<PanelController> panelOn(std::shared_ptr<FileProvider> provider,
                                             const std::filesystem::path& folder, int side = 0) {
        auto panel = std::make_unique<PanelController>(
            side, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(std::move(provider), folder)});
        panel->setHost(&host);
        panel->reloadListing();
        waitForListing(*panel);
        return panel;
    }

    FakeHost host;
};

}  // namespace skerro::test
