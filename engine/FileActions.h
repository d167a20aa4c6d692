#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeFileIdentity.h"
#include "engine/TransferResult.h"
#include "platform/Clock.h"

namespace skerro {

class HeldFolder;
class JobContext;
class OperationControl;
class SafeCopyStore;

// The totals of one measured item.
struct SizeMeasurement {
    std::int64_t bytes = 0;    // lstat sizes of everything that is not a folder (links with their own size)
    std::int64_t files = 0;    // entries that are not folders
    std::int64_t folders = 0;  // folders below the measured one
    std::int64_t issues = 0;   // unreadable entries, folders too deep, the item changing meanwhile
    friend bool operator==(const SizeMeasurement&, const SizeMeasurement&) = default;
};

// The single-item file operations: trash, permanent delete, creating folders, files and links,
// renaming, permissions, modification dates, size measurement and the protected save of edited
// contents. Each call runs on the caller's thread and blocks until it is done; none touches the user
// interface. Names and paths are bytes and need not be UTF-8.
//
// Trash, permanent delete, rename and permission changes are protected operations: they try
// protectedOperationLock once and fail with "Another protected file operation is running." when it
// is held. Everything that removes or changes an item takes the item's identity first and compares
// it again right before it acts, and works through folder descriptors opened without following links.
class FileActions {
public:
    FileActions() = delete;

    // ---- Trash and permanent delete ----

    struct TrashResult {
        std::vector<std::filesystem::path> trashed;  // the items' places inside the Trash, in order
        std::vector<TransferFailure> failures;
    };
    using TrashProgress = std::function<void(std::size_t index, const std::string& name)>;
    using DeleteProgress = std::function<void(std::int64_t removed, const std::string& name)>;

    // Moves each item to the Trash as a protected operation of its own, journalled as a "trash"
    // record and verified afterwards. Never throws: problems become failures; cancellation ends the
    // loop and returns what was done. With `waitForLock` a running protected operation is waited for
    // (pause and cancel of the control stay effective, a cancel while waiting trashes nothing and
    // fails nothing), as a queued job must; otherwise a busy lock fails every item.
    // With a job's `context`, each item runs through context->perform (a failing item asks Retry / Skip /
    // Skip All / Cancel, and its failure is recorded in the context, not in the result).
    static TrashResult moveToTrash(const std::vector<std::filesystem::path>& items, OperationControl* control,
                                   SafeCopyStore& store, const TrashProgress& onItem = {}, bool waitForLock = false,
                                   JobContext* context = nullptr);
    // The verified trash step of one item: it must still be `expected`; afterwards it must be gone
    // from its place and be the same node inside the Trash. Fills in the record's `trashPath` and
    // `temporaryIdentity`. Returns the item's place in the Trash.
    static std::filesystem::path trashItem(const std::filesystem::path& item, const SafeFileIdentity& expected,
                                           SafeCopyRecord& record);

    // Deletes each item with everything in it. The whole tree of every item is planned first as a
    // tree of identities (nothing is removed when planning fails); every removal then re-checks its
    // entry against the plan. Mounted volumes anywhere in a tree are refused. Returns the failed
    // items; throws when planning fails, on cancellation, and when the lock is held (with
    // `waitForLock`, a running protected operation is waited for while pause and cancel stay effective).
    // With a job's `context`, each item's removal runs through context->perform, as for the Trash.
    static std::vector<TransferFailure> deletePermanently(const std::vector<std::filesystem::path>& items,
                                                          bool allowNonEmpty, OperationControl& control,
                                                          SafeCopyStore& store, const DeleteProgress& progress = {},
                                                          bool waitForLock = false, JobContext* context = nullptr);

    // ---- Folder descriptors (read-only, no-follow, folder-only, close-on-exec) ----

    // Opens a folder component by component from "/", never following a link on the way; the
    // caller closes the descriptor.
    static int openDirectoryNoFollow(const std::filesystem::path& folder);
    static SafeFileIdentity identityOfDescriptor(int fd);
    static SafeFileIdentity identityOfEntry(int folderFd, const std::string& name);
    // The entry names ("." and ".." left out) in one fixed order: by their canonically composed
    // bytes, then by their own bytes; names that are not UTF-8 are listed like any other.
    static std::vector<std::string> childNames(int folderFd);

    // ---- Creating, renaming, links, permissions and dates ----

    // Creates the folders of a relative path typed by the user ("a/b/c") below `base`; existing
    // folders on the way are entered, an existing last one is an error. Returns the last folder.
    static std::filesystem::path createDirectory(const std::string& path, const std::filesystem::path& base);
    // Creates an empty file under the name or, when it is taken, "stem (1).ext", "stem (2).ext" ...
    static std::filesystem::path createFile(const std::string& name, const std::filesystem::path& folder);
    // Renames one item through the protected rename. Returns its new place.
    static std::filesystem::path rename(const std::filesystem::path& item, const std::string& newName,
                                        SafeCopyStore& store);
    // A symbolic link at `link` storing the path of `destination`; nothing may be at `link`.
    static void createSymbolicLink(const std::filesystem::path& link, const std::filesystem::path& destination);
    // Gives regular files and folders the permission bits; with `recursive` the children first. A
    // recursive change lists folders at most 511 levels below each item: a folder deeper than that
    // is left as it is and fails with "Folder nesting is too deep.".
    //
    // How a recursive change spreads the mode: `uniform` gives every entry the mode; `searchable` works
    // as chmod's X does (see spreadMode), so a tree stays enterable and documents do not become
    // programs. Selected files always get the mode exactly.
    enum class ModeSpread { uniform, searchable };
    static std::vector<TransferFailure> setPermissions(mode_t mode, const std::vector<std::filesystem::path>& items,
                                                       bool recursive, SafeCopyStore& store,
                                                       ModeSpread spread = ModeSpread::uniform);
    // The mode one entry gets under ModeSpread::searchable: a folder (selected or inside) gets the mode
    // with a search bit wherever it grants read; a selected file gets the mode; a file inside gets the
    // mode with the search bits added the same way when it had any execute bit, else the mode without
    // execute, set-user-ID and set-group-ID bits.
    static mode_t spreadMode(mode_t mode, mode_t current, bool isDirectory, bool selected);
    // Sets the modification date of each item (of a link itself, never of its target).
    static std::vector<TransferFailure> setModificationDates(const std::vector<std::filesystem::path>& items,
                                                             Date date);
    // The folder holding a selected item, held for a change of the item's attributes: every act on the
    // item is relative to it, so a folder above it swapped for a link afterwards cannot steer the change
    // elsewhere. With `listed` (the folder as the panel listed the item), only while the path still
    // leads to that very folder; another one there now fails as "source changed". Searching the path is
    // all it needs, as chmod by path needs no more. Throws DuvaneError.
    static HeldFolder holdItemFolder(const std::filesystem::path& item,
                                     const std::optional<SafeFileIdentity>& listed = std::nullopt);
    // The date change of one item, the entry of `folder` that `item` names; throws DuvaneError.
    static void changeModificationDate(const HeldFolder& folder, const std::filesystem::path& item, Date date);
    // One step of a change on `item` (opening an entry, listing a folder, changing a mode): runs `step`
    // and says whether it completed. The caller records a failure, or asks about it (a job's
    // JobContext::perform).
    using ItemAttempt = std::function<bool(const std::filesystem::path& item, const std::function<void()>& step)>;
    // The permission change of one item, the entry of `folder` that `item` names, as setPermissions makes
    // it (no lock taken, no store checked), each step of each entry through `attempt`: a folder whose
    // listing fails keeps its mode.
    static void changePermissions(const HeldFolder& folder, const std::filesystem::path& item, bool recursive,
                                  mode_t mode, ModeSpread spread, const ItemAttempt& attempt);

    // ---- Size measurement ----

    using SizeProgress = std::function<void(const SizeMeasurement&)>;
    // The size of a file, or the totals of a folder tree walked without following links. Progress is
    // reported at most four times a second; the control is looked at every 1024 entries.
    static SizeMeasurement measureSize(const std::filesystem::path& item, OperationControl* control = nullptr,
                                       const SizeProgress& progress = {});

    // ---- Protected save of edited contents ----

    // Writes `contents` over the file the way a copy job publishes (verified, the old contents backed
    // up as the policy says, journalled), staged in ".skerro-editor-<UUID>/edited" beside it. The file
    // must still be exactly `expected`, the identity the editor loaded; otherwise "The file changed
    // externally. Reopen it before editing.". Returns the saved file's identity, the expected one of
    // the next save.
    static SafeFileIdentity saveEditedFile(std::string_view contents, const std::filesystem::path& file,
                                           const SafeFileIdentity& expected, const SafeCopyPolicy& policy,
                                           SafeCopyStore& store);
    // The same with the contents handed on piece by piece (each passed to the sink in order), so that
    // a large text is never held whole in its bytes. What the source throws ends the save, the file
    // untouched.
    using ContentsSink = std::function<void(std::string_view)>;
    using ContentsSource = std::function<void(const ContentsSink&)>;
    static SafeFileIdentity saveEditedFile(const ContentsSource& contents, const std::filesystem::path& file,
                                           const SafeFileIdentity& expected, const SafeCopyPolicy& policy,
                                           SafeCopyStore& store);
    // Removes the staging folder unless an unfinished journal record still names the staged file
    // (the recovery check may need it). Never fails.
    static void removeStagingUnlessPending(SafeCopyStore& store, const std::filesystem::path& stagedFile,
                                           const std::filesystem::path& stagingFolder) noexcept;

private:
    struct DeletePlan {
        std::string name;
        SafeFileIdentity identity;
        std::vector<DeletePlan> children;
    };
    struct DeleteTarget {
        std::filesystem::path parent;
        SafeFileIdentity parentIdentity;
        DeletePlan plan;
    };

    static DeletePlan planDeletion(const HeldFolder& parent, const std::string& name, std::uint64_t rootDevice,
                                   std::optional<std::uint64_t> rootMount, int level, OperationControl& control,
                                   bool allowNonEmpty);
    // Device and inode of the non-folders removed so far in one call.
    using NodeSet = std::set<std::pair<std::uint64_t, std::uint64_t>>;
    static void executeDeletion(const HeldFolder& parent, const DeletePlan& plan, OperationControl& control,
                                std::int64_t& removed, NodeSet& removedNodes, const DeleteProgress& progress);
};

}  // namespace skerro
