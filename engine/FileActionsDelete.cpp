// Permanent deletion: every tree is planned as a tree of identities first, then removed entry by
// entry, each one checked against the plan right before it goes, through the held folder it is in.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/Job.h"
#include "engine/OpenDescriptor.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

constexpr int deepestLevel = 511;

// The mount an entry belongs to, where the kernel says. A bind mount of a folder of the same file
// system has the same device number as its surroundings; only its mount tells it apart.
std::optional<std::uint64_t> mountOf(int folderFd, const char* name, int flags) {
    struct statx status {};
    if (::statx(folderFd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0 ||
        !(status.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return status.stx_mnt_id;
}

// The folder entry `name` of `parent`, entered only while it is exactly the planned folder.
HeldFolder enterPlanned(const HeldFolder& parent, const std::string& name, const SafeFileIdentity& identity) {
    std::optional<HeldFolder> folder = parent.enter(name, identity);
    if (!folder || folder->identity() != identity) throw sourceChangedError();
    return std::move(*folder);
}

SafeFileIdentity identityNow(const HeldFolder& folder) { return SafeFileIdentity::fromStatus(folder.current()); }

// The folder holding an item to delete, opened from "/" without following a link on the way.
HeldFolder openParentNoFollow(const fs::path& folder) {
    return HeldFolder::adopt(OpenDescriptor(FileActions::openDirectoryNoFollow(folder)), folder);
}

}  // namespace

FileActions::DeletePlan FileActions::planDeletion(const HeldFolder& parent, const std::string& name,
                                                  std::uint64_t rootDevice, std::optional<std::uint64_t> rootMount,
                                                  int level, OperationControl& control, bool allowNonEmpty) {
    control.checkpoint();
    if (level > deepestLevel) throw DuvaneError::general(localized("Folder nesting is too deep."));
    SafeFileIdentity identity;
    try {
        identity = identityOfEntry(parent.fd(), name);
    } catch (const std::system_error& error) {
        // Named by its whole path, with the kind its errno gives.
        throw DuvaneError::fromErrno(parent.path() / name, error.code().value());
    }
    std::optional<std::uint64_t> mount = rootMount ? mountOf(parent.fd(), name.c_str(), 0) : std::nullopt;
    if (identity.device != rootDevice || (rootMount && mount && *mount != *rootMount))
        throw DuvaneError::general(localized("Deleting mounted volumes is not supported."));
    if (!identity.isDirectory()) return DeletePlan{name, identity, {}};

    const HeldFolder folder = enterPlanned(parent, name, identity);
    const std::vector<std::string> names = childNames(folder.fd());
    if (!names.empty() && !allowNonEmpty)
        throw DuvaneError::general(localized("Deleting non-empty folders requires confirmation."));
    DeletePlan plan{name, identity, {}};
    plan.children.reserve(names.size());
    for (const std::string& child : names)
        plan.children.push_back(planDeletion(folder, child, rootDevice, rootMount, level + 1, control, allowNonEmpty));
    if (identityNow(folder) != identity) throw sourceChangedError();
    return plan;
}

void FileActions::executeDeletion(const HeldFolder& parent, const DeletePlan& plan, OperationControl& control,
                                  std::int64_t& removed, NodeSet& removedNodes, const DeleteProgress& progress) {
    control.checkpoint();
    const SafeFileIdentity current = identityOfEntry(parent.fd(), plan.name);
    // Removing another name of the same node (a hard link elsewhere in the plan) gave it a new change
    // time; it is still the planned item when everything else agrees.
    const bool otherNameRemoved =
        !plan.identity.isDirectory() && removedNodes.count({plan.identity.device, plan.identity.inode}) > 0;
    if (otherNameRemoved ? !current.sameItem(plan.identity) : current != plan.identity) throw sourceChangedError();

    if (plan.identity.isDirectory()) {
        const HeldFolder folder = enterPlanned(parent, plan.name, plan.identity);
        const std::vector<std::string> names = childNames(folder.fd());
        if (names.size() != plan.children.size()) throw sourceChangedError();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] != plan.children[i].name) throw sourceChangedError();
        for (const DeletePlan& child : plan.children)
            executeDeletion(folder, child, control, removed, removedNodes, progress);
        control.checkpoint();
        if (!identityOfEntry(parent.fd(), plan.name).sameNode(plan.identity)) throw sourceChangedError();
        if (!childNames(folder.fd()).empty()) throw sourceChangedError();
        parent.removeFolder(plan.name);
    } else {
        // A link is removed itself; its target is never touched.
        parent.removeFile(plan.name);
        removedNodes.insert({plan.identity.device, plan.identity.inode});
    }
    ++removed;
    if (progress) progress(removed, plan.name);
}

std::vector<TransferFailure> FileActions::deletePermanently(const std::vector<fs::path>& items, bool allowNonEmpty,
                                                            OperationControl& control, SafeCopyStore& store,
                                                            const DeleteProgress& progress, bool waitForLock,
                                                            JobContext* context) {
    auto held =
        waitForLock ? protectedOperationLock().acquireWaiting(&control) : protectedOperationLock().acquireOnce();

    std::vector<DeleteTarget> targets;
    targets.reserve(items.size());
    for (const fs::path& given : items) {
        const fs::path item = standardizedPath(given);
        store.assertOutsideStorage({item});
        store.assertNoUnfinishedOverlap(item, item);
        const HeldFolder parent = openParentNoFollow(item.parent_path());
        const SafeFileIdentity parentIdentity = parent.identity();
        const std::optional<std::uint64_t> parentMount = mountOf(parent.fd(), "", AT_EMPTY_PATH);
        DeletePlan plan = planDeletion(parent, item.filename().string(), parentIdentity.device, parentMount, 0, control,
                                       allowNonEmpty);
        targets.push_back(DeleteTarget{item.parent_path(), parentIdentity, std::move(plan)});
    }

    NodeSet removedNodes;
    std::int64_t count = 0;
    std::vector<TransferFailure> failures;
    for (const DeleteTarget& target : targets) {
        const auto deleteOne = [&] {
            const HeldFolder parent = openParentNoFollow(target.parent);
            if (!parent.identity().sameNode(target.parentIdentity)) throw sourceChangedError();
            executeDeletion(parent, target.plan, control, count, removedNodes, progress);
        };
        if (context != nullptr) {
            context->perform(target.parent / target.plan.name, deleteOne);
            continue;
        }
        try {
            deleteOne();
        } catch (const DuvaneError& error) {
            if (error.isCancelled()) throw;
            failures.push_back(TransferFailure::of((target.parent / target.plan.name).string(), error));
        } catch (...) {
            failures.push_back(
                TransferFailure::of((target.parent / target.plan.name).string(), std::current_exception()));
        }
    }
    return failures;
}

}  // namespace skerro
