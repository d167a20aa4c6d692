/*
 * Looks up resource files in one folder and the build's version facts in a map. A resource is
 * found as folder, name, dot and extension, and is read up to a fixed size.
 */
#include "platform/ResourceBundle.h"

#include <cerrno>
#include <system_error>

#include "platform/BoundedRead.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Resources are small texts; anything larger is not one of ours.
constexpr std::size_t largestResource = 4 * 1024 * 1024;

}  // namespace

FolderResourceBundle::FolderResourceBundle(fs::path folder, std::vector<std::string> localizations,
                                           std::map<std::string, std::string> info)
    : folder_(std::move(folder)), localizations_(std::move(localizations)), info_(std::move(info)) {}

std::optional<std::string> FolderResourceBundle::resourceData(const std::string& name,
                                                              const std::string& extension) const {
    const fs::path file = folder_ / (name + "." + extension);
    std::error_code error;
    // The link itself is examined, not its target, so a dangling link counts as present and goes
    // on to readOwnFile() instead of being reported as absent.
    if (!fs::exists(fs::symlink_status(file, error))) return std::nullopt;
    return readOwnFile(file, largestResource);
}

std::optional<std::string> FolderResourceBundle::infoString(const std::string& key) const {
    // Looked up with find, since the map is const and a missing key must not add an entry.
    const auto found = info_.find(key);
    if (found == info_.end()) return std::nullopt;
    return found->second;
}

std::string appVersionString(const ResourceBundle& bundle) {
    // The fallback covers a missing key; an empty value is returned as it stands.
    return bundle.infoString("CFBundleShortVersionString").value_or(localized("Unknown"));
}

std::string appBuildString(const ResourceBundle& bundle) {
    return bundle.infoString("CFBundleVersion").value_or(localized("Unknown"));
}

}  // namespace skerro
