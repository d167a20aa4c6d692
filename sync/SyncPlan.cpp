/*
 * Turns reviewed entries into a list of copies and deletions, and checks paths against that plan
 * later. makeExecutionPlan stores the identities of both roots and the reviewed entries next to
 * the work itself. The assert functions compare this with the disk and throw a refusal on a
 * mismatch, with assertInsideRoots as the base of the other two. They hold nothing open, so an
 * answer describes only the moment of the call.
 */
#include "sync/SyncPlan.h"

#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "core/PathRoutines.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"
#include "sync/SyncRefusal.h"

namespace skerro::SyncEngine {

namespace fs = std::filesystem;
using Action = SyncEntry::Action;

namespace {

DuvaneError unsafePlanPath() { return syncRefusal(SyncRefusal::unsafePath); }

// The relative path must not start with a slash: "/L" and "a/b" give "/L/a/b", but an absolute
// second part would replace the root.
fs::path itemPath(const fs::path& root, const std::string& relativePath) { return root / fs::path(relativePath); }

bool reviewedAsRegularFile(const std::optional<SafeFileIdentity>& identity) {
    return identity && identity->isRegularFile();
}

// lstat does not follow links, so a symbolic link to a directory gives false, as does a path that
// cannot be examined.
bool lstatsAsDirectory(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

ExecutionPlan makeExecutionPlan(const std::vector<SyncEntry>& entries, const fs::path& left, const fs::path& right,
                                bool allowDeletions, const SyncOptions& options, const std::string& profileName) {
    ExecutionPlan plan;
    plan.studioOptions = options;
    plan.leftRoot = left;
    plan.profileName = profileName;
    // Two equal roots share one map key, and assertInsideRoots then refuses every item because it
    // requires exactly two.
    for (const fs::path& root : {left, right}) {
        try {
            if (const auto identity = SafeFileIdentity::capture(root)) plan.roots[root] = *identity;
        } catch (...) {
            // A root that cannot be examined gets no identity; the path checks then refuse its items.
        }
    }
    // An absent mode differs from compare and passes this line; it can still plan copies, but
    // deletions need mirror.
    if (options.studioMode == SyncMode::compare) return plan;
    const bool mirrorDeletes = options.deleteOrphans && options.studioMode == SyncMode::mirror && allowDeletions;
    for (const SyncEntry& entry : entries) {
        // Blocked entries are not recorded in expected either, so a later lookup of their paths
        // finds nothing.
        if (entry.blocked) continue;
        const fs::path leftItem = itemPath(left, entry.relativePath);
        const fs::path rightItem = itemPath(right, entry.relativePath);
        // Both absolute paths lead to the same entry, so later checks can start from either side.
        // Entries without an action are recorded too.
        plan.expected[leftItem.string()] = entry;
        plan.expected[rightItem.string()] = entry;
        const bool deletable = mirrorDeletes && !entry.isDirectory && !entry.isPackage;
        switch (entry.action) {
            case Action::none: break;
            // A copy names the source item and the folder that receives it: "docs/a.txt" gives
            // "/L/docs/a.txt" and "/R/docs".
            case Action::copyToRight: plan.copies.push_back({leftItem, rightItem.parent_path()}); break;
            case Action::copyToLeft: plan.copies.push_back({rightItem, leftItem.parent_path()}); break;
            case Action::deleteRight:
                // The action alone is not enough: the review must have seen a regular file on the
                // right and nothing on the left, in a left-to-right mirror with deletions allowed.
                // Otherwise the entry is passed over without an error, for instance when the
                // direction is both.
                if (deletable && !entry.leftIdentity && reviewedAsRegularFile(entry.rightIdentity) &&
                    options.direction == SyncOptions::Direction::leftToRight) {
                    plan.deletions.push_back(rightItem);
                }
                break;
            case Action::deleteLeft:
                if (deletable && !entry.rightIdentity && reviewedAsRegularFile(entry.leftIdentity) &&
                    options.direction == SyncOptions::Direction::rightToLeft) {
                    plan.deletions.push_back(leftItem);
                }
                break;
        }
    }
    return plan;
}

// Checks the root and the folders between it and the item, not the item itself, which may be
// absent.
void assertInsideRoots(const fs::path& item, const ExecutionPlan& plan, const SafeCopyStore& store) {
    // Comes first so that the copy store's own files are refused even when the store lies inside a
    // root.
    if (isSameOrDescendant(item, store.root())) throw unsafePlanPath();
    if (plan.roots.size() != 2) throw unsafePlanPath();
    const fs::path* root = nullptr;
    for (const auto& [folder, identity] : plan.roots) {
        if (isSameOrDescendant(item, folder)) {
            root = &folder;
            break;
        }
    }
    if (!root) throw unsafePlanPath();
    if (!lstatsAsDirectory(*root)) throw unsafePlanPath();
    const SafeFileIdentity& recorded = plan.roots.at(*root);
    const auto current = SafeFileIdentity::capture(*root);
    // The path alone does not prove it is the same folder; another one may have taken its place
    // since the plan was made.
    if (!current || !current->sameNode(recorded)) throw unsafePlanPath();
    fs::path folder = item.parent_path();
    while (true) {
        // For "/L/a/b/f" under "/L" the walk checks "/L/a/b" and "/L/a", then returns. The root
        // itself as item starts above this point and ends in the refusal below.
        if (folder.string() == root->string()) return;
        if (const auto identity = SafeFileIdentity::capture(folder)) {
            // A link among the folders could lead the operation out of the root. Folders without
            // an identity are passed over, so a target's parents need not exist yet.
            if (identity->isSymbolicLink() || !lstatsAsDirectory(folder)) throw unsafePlanPath();
        }
        const fs::path parent = folder.parent_path();
        // The parent of "/" is "/" again, which would otherwise keep the loop running forever.
        if (parent.string() == folder.string()) throw unsafePlanPath();
        folder = parent;
    }
}

// An empty result has two meanings: the path is not in the plan, or the review saw no item on that
// side.
std::optional<SafeFileIdentity> expectedIdentity(const fs::path& item, bool onLeft, const ExecutionPlan& plan) {
    const auto found = plan.expected.find(item.string());
    if (found == plan.expected.end()) return std::nullopt;
    return onLeft ? found->second.leftIdentity : found->second.rightIdentity;
}

// Finds the root that does not contain the deletion and rebuilds the same relative path there:
// "/R/x" leads to "/L/x".
void assertCounterpartAbsent(const fs::path& deletion, const ExecutionPlan& plan, const SafeCopyStore& store) {
    const auto found = plan.expected.find(deletion.string());
    if (found == plan.expected.end()) throw unsafePlanPath();
    const fs::path* other = nullptr;
    for (const auto& [folder, identity] : plan.roots) {
        if (!isSameOrDescendant(deletion, folder)) {
            other = &folder;
            break;
        }
    }
    if (!other) throw unsafePlanPath();
    const fs::path counterpart = itemPath(*other, found->second.relativePath);
    assertInsideRoots(counterpart, plan, store);
    // The deletion was planned because the other side had no such item; if one has appeared since,
    // that reason is gone.
    if (SafeFileIdentity::capture(counterpart)) {
        throw syncRefusal(SyncRefusal::targetChanged);
    }
}

void assertReviewedPaths(const fs::path& source, const fs::path& target, const ExecutionPlan& plan,
                         const SafeCopyStore& store) {
    // Source and target each have to pass; the first refusal ends the check.
    assertInsideRoots(source, plan, store);
    assertInsideRoots(target, plan, store);
}

}  // namespace skerro::SyncEngine
