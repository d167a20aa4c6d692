/*
 * Gives a tab its title, its copies and its stored form. Saving goes from snapshot through
 * to_json; restoring goes from from_json through fromSnapshot, which checks the folder on disk
 * because it may have gone meanwhile. A copy shares the provider object unless a standard one
 * replaces it.
 */
#include "panels/PanelTab.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "engine/LocalFileProvider.h"
#include "panels/SearchResultsProvider.h"
#include "platform/Base64.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The last component as a file URL gives it: "/a/b/" is "b"; "/" and "" give "".
bool isRoot(const fs::path& directory) { return directory.string() == "/"; }

// stat follows links, so a link to a folder counts as one; a path that can't be examined gives
// false.
bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string rawValue(PanelViewMode mode) {
    switch (mode) {
        case PanelViewMode::brief: return "brief";
        case PanelViewMode::full: return "full";
        case PanelViewMode::thumbnails: return "thumbnails";
    }
    return "full";
}

template <>
std::optional<PanelViewMode> fromRawValue<PanelViewMode>(std::string_view text) {
    // Compares with rawValue's own output, so both directions use the same names; the match is
    // case-sensitive.
    for (PanelViewMode mode : {PanelViewMode::brief, PanelViewMode::full, PanelViewMode::thumbnails})
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

PanelTab::PanelTab(std::shared_ptr<FileProvider> provider, fs::path directory)
    : provider(std::move(provider)), directory(std::move(directory)) {}

std::shared_ptr<PanelTab> PanelTab::duplicate() const {
    std::shared_ptr<PanelTab> copy;
    std::shared_ptr<FileProvider> standard =
        provider && provider->hasAdministrativeAccess() ? provider->makeStandardAccessProvider() : nullptr;
    if (standard) {
        // Taken while standard is still held, as the next line moves it away; the old folder isn't
        // carried over to the new connection.
        fs::path root = standard->rootURL();
        copy = std::make_shared<PanelTab>(std::move(standard), std::move(root));
    } else {
        copy = std::make_shared<PanelTab>(provider, directory);
    }
    copy->sort = sort;
    copy->viewMode = viewMode;
    return copy;
}

std::string PanelTab::title() const {
    if (provider) {
        // The archive test comes first, so /a/b.zip at its root is titled b.zip, and the folder
        // /docs inside it docs.
        if (auto archive = provider->archiveURL())
            return isRoot(directory) ? lastPathComponent(*archive) : lastPathComponent(directory);
        if (!provider->isLocal() && isRoot(directory)) return provider->title();
    }
    std::string last = lastPathComponent(directory);
    return last.empty() ? "/" : last;
}

// The cast gives null for another provider type and for a tab without a provider, so both answer
// false.
bool PanelTab::isResultList() const { return dynamic_cast<const SearchResultsProvider*>(provider.get()) != nullptr; }

std::optional<PanelTab::Snapshot> PanelTab::snapshot() const {
    if (!provider || !provider->isLocal() || isResultList()) return std::nullopt;
    return Snapshot{directory, sort, viewMode, locked};
}

std::shared_ptr<PanelTab> PanelTab::fromSnapshot(const Snapshot& snapshot) {
    fs::path folder = !snapshot.path.empty() && isFolder(snapshot.path) ? snapshot.path : StandardPaths::home();
    auto tab = std::make_shared<PanelTab>(LocalFileProvider::shared(), std::move(folder));
    tab->sort = snapshot.sort;
    tab->viewMode = snapshot.viewMode;
    tab->locked = snapshot.locked;
    return tab;
}

void to_json(nlohmann::json& json, const PanelTab::Snapshot& snapshot) {
    const std::string path = snapshot.path.string();
    json = nlohmann::json::object();
    // nlohmann throws by default when dumping a string that isn't valid UTF-8, so the readable
    // copy is sanitized first.
    json["path"] = isValidUTF8(path) ? path : sanitizedUTF8(path);
    if (!isValidUTF8(path))
        json["pathBytes"] = base64Encode(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    json["sort"] = snapshot.sort;
    json["viewMode"] = rawValue(snapshot.viewMode);
    json["locked"] = snapshot.locked;
}

// Every value is read and checked before snapshot is assigned, so a decoding exception leaves it
// as it was.
void from_json(const nlohmann::json& json, PanelTab::Snapshot& snapshot) {
    std::string path = json.at("path").get<std::string>();
    SortDescriptorSpec sort = json.at("sort").get<SortDescriptorSpec>();
    std::string mode = json.at("viewMode").get<std::string>();
    bool locked = json.at("locked").get<bool>();
    auto viewMode = fromRawValue<PanelViewMode>(mode);
    if (!viewMode) throw nlohmann::json::other_error::create(501, "unknown view mode \"" + mode + "\"", &json);
    // A missing, non-string or undecodable value here isn't an error: the readable path stays in
    // use.
    if (auto bytes = json.find("pathBytes"); bytes != json.end() && bytes->is_string()) {
        if (auto decoded = base64Decode(bytes->get<std::string>())) path.assign(decoded->begin(), decoded->end());
    }
    snapshot = PanelTab::Snapshot{path, sort, *viewMode, locked};
}

}  // namespace skerro
