#pragma once

// A main window without widgets for the dispatcher tests: two real panels on real folders, the
// window's side of the dispatcher recorded, and providers that play an SFTP server, a read-only
// archive and a search-result list.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "core/ProviderCapabilities.h"
#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "shell/CommandDispatcher.h"

namespace skerro::test {

// A server provider opened from a connection profile; of kind "sftp" it changes permissions on the
// server as an SFTP server does (it refuses every change).
class SFTPTestProvider : public TestProvider, public RemotePermissions {
public:
    explicit SFTPTestProvider(ServerConnectionProfile profile = {Uuid::random(), "sftp", "example.org", "user", {}},
                              bool writable = true)
        : TestProvider(Kind::server, "sftp://user@example.org"), profile_(std::move(profile)), writable_(writable) {}
    bool isWritable() const override { return writable_; }
    std::optional<ServerConnectionProfile> connectionProfile() const override { return profile_; }
    RemotePermissions* remotePermissions() override { return profile_.kind == "sftp" ? this : nullptr; }
    std::string connectionLabel() const override { return profile_.host + " \u00B7 SFTP"; }
    bool canChangePermissions(const FileItem&) const override { return false; }
    void setPermissions(int, const FileItem& item, OperationControl*) override {
        throw DuvaneError::fromErrno(item.url, EACCES);
    }

private:
    ServerConnectionProfile profile_;
    bool writable_;
};

// An archive opened like a folder: never local, never writable.
class ArchiveTestProvider : public TestProvider {
public:
    ArchiveTestProvider() : TestProvider(Kind::archive, "Backup.zip") {}
    bool isWritable() const override { return false; }
};

// The window side of the dispatcher, recorded; also the panels' host, so a panel that reports itself
// active becomes the active one.
class FakeCommandWindow : public CommandWindow, public FakeHost {
public:
    FakeCommandWindow() : dispatcher(*this) {}

    // Two panels with one tab each on the folders, listed.
    void makePanels(const std::filesystem::path& left, const std::filesystem::path& right) {
        leftPanel = makeListedPanel(left, this, 0);
        rightPanel = makeListedPanel(right, this, 1);
        active = 0;
    }

    std::vector<PanelController*> panels() const override {
        if (!leftPanel) return {};
        return {leftPanel.get(), rightPanel.get()};
    }
    int activeIndex() const override { return active; }
    AppSettings& settings() override { return FakeHost::settings(); }
    void activatePanel(int index, bool focus) override {
        active = index;
        activations.emplace_back(index, focus);
    }
    void refreshPreview() override { ++previewRefreshes; }
    void focusCommandLine() override { ++commandLineFocuses; }
    void copyLinesToPasteboard(const std::vector<std::string>& lines) override { pasteboard.push_back(lines); }
    void revealInFileManager(const std::vector<std::filesystem::path>& items) override { revealed.push_back(items); }
    void showInformation(const std::string& message) override { informations.push_back(message); }
    void runWindowCommand(CommandID command) override { windowCommands.push_back(command); }

    // PanelHost
    void panelDidBecomeActive(PanelController& panel) override {
        FakeHost::panelDidBecomeActive(panel);
        active = &panel == leftPanel.get() ? 0 : 1;
    }
    void perform(CommandID command) override { dispatcher.perform(command); }

    PanelController& activePanel() { return active == 0 ? *leftPanel : *rightPanel; }
    PanelController& otherPanel() { return active == 0 ? *rightPanel : *leftPanel; }

    CommandDispatcher dispatcher;
    std::unique_ptr<PanelController> leftPanel;
    std::unique_ptr<PanelController> rightPanel;
    int active = 0;
    std::vector<std::pair<int, bool>> activations;
    int previewRefreshes = 0;
    int commandLineFocuses = 0;
    std::vector<std::vector<std::string>> pasteboard;
    std::vector<std::vector<std::filesystem::path>> revealed;
    std::vector<std::string> informations;
    std::vector<CommandID> windowCommands;
};

// Points a panel's current tab at another provider and folder and lists it.
inline void showOnProvider(PanelController& panel, std::shared_ptr<FileProvider> provider,
                           const std::filesystem::path& folder) {
    panel.navigate(folder, std::move(provider), std::nullopt, true);
    waitForListing(panel);
}

}  // namespace skerro::test
