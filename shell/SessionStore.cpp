/*
 * Stores the open tabs as JSON bytes in the user defaults and turns them back into tabs at the
 * next start. save() writes one inner list per panel in the order given, load() parses that text
 * into snapshots, and restoredTabs() builds the tabs of one side from them. Text that cannot be
 * decoded is logged and gives an empty result, which restoredTabs() answers with a single tab on
 * the side's default folder.
 */
#include "shell/SessionStore.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "engine/LocalFileProvider.h"
#include "platform/Log.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"

namespace skerro {

namespace {

const Log sessionLog("Session");

bool isFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void SessionStore::save(const std::vector<std::vector<std::shared_ptr<PanelTab>>>& panels, double splitRatio) {
    nlohmann::json lists = nlohmann::json::array();
    for (const auto& tabs : panels) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& tab : tabs)
            if (std::optional<PanelTab::Snapshot> snapshot = tab->snapshot()) list.push_back(*snapshot);
        // The list is added even when it is empty: a panel without storable tabs keeps its place,
        // and the count stays at the two lists restoredTabs() asks for.
        lists.push_back(std::move(list));
    }
    UserDefaults::BatchWrite batch(defaults_);
    try {
        // File names are plain bytes on Linux, and dump() throws on text that is not valid UTF-8,
        // hence the try block.
        const std::string text = lists.dump();
        defaults_.setData(tabsKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::exception& error) {
        // The tabs stay as they were stored last; the ratio is written all the same.
        sessionLog.error("The tabs could not be saved: %@", {LogArg::publicValue(error.what())});
    }
    defaults_.setDouble(splitRatioKey, splitRatio);
}

SessionStore::PanelSnapshots SessionStore::load() const {
    const std::optional<std::vector<std::uint8_t>> data = defaults_.data(tabsKey);
    if (!data) return {};
    try {
        return nlohmann::json::parse(data->begin(), data->end()).get<PanelSnapshots>();
    } catch (const std::exception& error) {
        sessionLog.error("The saved tabs could not be read: %@", {LogArg::publicValue(error.what())});
        return {};
    }
}

std::filesystem::path SessionStore::defaultFolder(int side) {
    return side == 0 ? StandardPaths::home() : StandardPaths::userDirectory("DOWNLOAD");
}

std::filesystem::path SessionStore::nearestExistingFolder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return StandardPaths::home();
    std::filesystem::path candidate = folder.lexically_normal();
    // Each turn drops the last component: if just "/a" is left of "/a/b/c", the loop tries
    // "/a/b/c", "/a/b" and then returns "/a".
    for (;;) {
        if (isFolder(candidate)) return candidate;
        if (candidate == candidate.root_path()) return StandardPaths::home();
        std::filesystem::path parent = candidate.parent_path();
        // "/a/b/" normalises with an empty last component; its parent is "/a/b" itself.
        if (parent == candidate) return StandardPaths::home();
        candidate = std::move(parent);
    }
}

std::vector<std::shared_ptr<PanelTab>> SessionStore::restoredTabs(const PanelSnapshots& stored, int side) {
    std::vector<std::shared_ptr<PanelTab>> tabs;
    // The size is tested first, so indexing with side 0 or 1 stays in range.
    if (stored.size() == 2 && !stored[static_cast<std::size_t>(side)].empty()) {
        for (PanelTab::Snapshot snapshot : stored[static_cast<std::size_t>(side)]) {
            snapshot.path = nearestExistingFolder(snapshot.path);
            tabs.push_back(PanelTab::fromSnapshot(snapshot));
            if (tabs.size() == largestTabCount) break;
        }
        return tabs;
    }
    tabs.push_back(std::make_shared<PanelTab>(LocalFileProvider::shared(), defaultFolder(side)));
    return tabs;
}

}  // namespace skerro
