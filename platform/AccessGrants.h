#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace skerro {

// Access to folders the system protects, granted once by the user choosing the folder and kept
// across launches as a stored grant (a bookmark). Linux has no such protection: the system backend
// offers no grants, makes no bookmarks, resolves none and opens nothing, so a folder that cannot be
// listed is simply reported. The rules over grants (BookmarkStore, the folder failure alert) stay
// written against this layer, so that the tests, and a platform that has grants, get the same handling.
class AccessGrants {
public:
    struct ResolvedGrant {
        std::filesystem::path url;
        bool isStale = false;  // the system would like the bookmark made again
    };

    virtual ~AccessGrants() = default;
    // Whether the user can grant access by choosing a folder (the folder failure alert offers it).
    virtual bool isAvailable() const = 0;
    // The stored form of a grant for a folder the user just chose; none when it cannot be made.
    virtual std::optional<std::vector<std::uint8_t>> makeBookmark(const std::filesystem::path& folder) = 0;
    // The folder of a stored grant, without asking the user and without mounting anything.
    virtual std::optional<ResolvedGrant> resolve(const std::vector<std::uint8_t>& bookmark) = 0;
    virtual bool startAccessing(const std::filesystem::path& folder) = 0;
    virtual void stopAccessing(const std::filesystem::path& folder) = 0;
    // Shows the system's own list of programs allowed into protected places.
    virtual void openSystemSettings() = 0;

    // The layer in use; setCurrent(nullptr) restores the system's. Any thread.
    static std::shared_ptr<AccessGrants> current();
    static void setCurrent(std::shared_ptr<AccessGrants> grants);
};

}  // namespace skerro
