#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

// Where the program's own data files are looked up by name and extension, with the version facts
// of the build: the built-in resources in the program, a folder in tests.
class ResourceBundle {
public:
    virtual ~ResourceBundle() = default;

    // The localisations the user would see, best first ("de", "en"); may be empty.
    virtual std::vector<std::string> preferredLocalizations() const = 0;
    // The resource's bytes; nothing when there is none. Throws when one is there but cannot be read.
    virtual std::optional<std::string> resourceData(const std::string& name, const std::string& extension) const = 0;
    // An entry of the build's facts ("CFBundleShortVersionString", "CFBundleVersion"); nothing when absent.
    virtual std::optional<std::string> infoString(const std::string& key) const = 0;

    // The program's own resources, built into it.
    static const ResourceBundle& main();
};

// The resources of one folder ("<name>.<extension>"), read bounded; for tests and a folder of
// replacement texts.
class FolderResourceBundle : public ResourceBundle {
public:
    FolderResourceBundle(std::filesystem::path folder, std::vector<std::string> localizations,
                         std::map<std::string, std::string> info = {});

    std::vector<std::string> preferredLocalizations() const override { return localizations_; }
    std::optional<std::string> resourceData(const std::string& name, const std::string& extension) const override;
    std::optional<std::string> infoString(const std::string& key) const override;

private:
    std::filesystem::path folder_;
    std::vector<std::string> localizations_;
    std::map<std::string, std::string> info_;
};

// The program's version ("CFBundleShortVersionString") and build ("CFBundleVersion") as the
// bundle gives them, or the localized "Unknown".
std::string appVersionString(const ResourceBundle& bundle = ResourceBundle::main());
std::string appBuildString(const ResourceBundle& bundle = ResourceBundle::main());

}  // namespace skerro
