#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/SafeFileIdentity.h"
#include "sync/SyncModel.h"

namespace skerro {

class SafeCopyStore;

namespace SyncEngine {

// A reviewed comparison frozen for one run: the copies, the items to move to the Trash, the reviewed
// entry of every item the run may touch (by the item's path, once per side) and the compared folders'
// identities when the plan was made.
struct ExecutionPlan {
    struct Copy {
        std::filesystem::path source;
        std::filesystem::path destinationDirectory;
        friend bool operator==(const Copy&, const Copy&) = default;
    };

    std::vector<Copy> copies;
    std::vector<std::filesystem::path> deletions;
    std::map<std::string, SyncEntry> expected;
    std::map<std::filesystem::path, SafeFileIdentity> roots;
    std::optional<SyncOptions> studioOptions;
    std::optional<std::filesystem::path> leftRoot;
    std::optional<std::string> profileName;
};

// Never fails: a root whose identity cannot be read simply has none. Deletions survive only for regular
// files reviewed as present on the deleted side and absent on the kept side, in the one-way "mirror" mode
// with deletions allowed; folders, packages and links are never deleted by a synchronisation.
ExecutionPlan makeExecutionPlan(const std::vector<SyncEntry>& entries, const std::filesystem::path& left,
                                const std::filesystem::path& right, bool allowDeletions, const SyncOptions& options,
                                const std::string& profileName);

// Refuses ("Devu Zazazi: unsafe path.") an item outside both compared folders, inside the recovery store,
// under a compared folder that was replaced, or below a link or non-folder between it and its root.
void assertInsideRoots(const std::filesystem::path& item, const ExecutionPlan& plan, const SafeCopyStore& store);

// The reviewed identity of an item on one side, or none.
std::optional<SafeFileIdentity> expectedIdentity(const std::filesystem::path& item, bool onLeft,
                                                 const ExecutionPlan& plan);

// A deletion goes ahead only while the kept side still has nothing at the same relative path.
void assertCounterpartAbsent(const std::filesystem::path& deletion, const ExecutionPlan& plan,
                             const SafeCopyStore& store);

void assertReviewedPaths(const std::filesystem::path& source, const std::filesystem::path& target,
                         const ExecutionPlan& plan, const SafeCopyStore& store);

}  // namespace SyncEngine

}  // namespace skerro
