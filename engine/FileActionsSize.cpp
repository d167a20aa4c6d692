// Size measurement: a physical walk that never follows a link and keeps one folder open at a time,
// going back up through ".." checked against the folder it came from, so trees of any depth can be
// measured without running out of descriptors.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/FileSystemSupport.h"
#include "engine/OpenDescriptor.h"
#include "platform/Clock.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

constexpr int sizeFolderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
// The starting folder takes the first place on the stack, so a folder is refused once 1024 frames
// are held: the deepest one entered lies 1023 levels below the start.
constexpr std::size_t deepestFolder = 1023;
constexpr std::int64_t entriesPerCheck = 1024;
constexpr double reportInterval = 0.25;

struct Frame {
    // The names are read in one go when the folder is entered, so its descriptor need not stay
    // open while the walk is further down.
    std::vector<std::string> names;
    std::size_t next = 0;
    // The folder's identity, compared when the walk comes back up through "..".
    dev_t device = 0;
    ino_t inode = 0;
};

class SizeWalk {
public:
    SizeWalk(OperationControl* control, const FileActions::SizeProgress& progress)
        : control_(control), progress_(progress), lastReport_(monotonicSeconds()) {}

    SizeMeasurement result;

    // Walks depth first with an explicit stack instead of recursion. `current` is the open folder
    // that belongs to the top frame, and both must change together. The starting folder itself is
    // not counted in `result.folders`; only those below it are.
    void measureFolder(const fs::path& folder, const struct stat& status) {
        visit();
        OpenDescriptor current(::open(folder.c_str(), sizeFolderOpenFlags));
        std::optional<std::vector<std::string>> names;
        if (current) names = listing(current.get());
        if (!names) {
            ++result.issues;
            visit();
            return;
        }
        std::vector<Frame> stack;
        // Identities of the folders on the stack only. A hit therefore means that a folder lies
        // inside itself, while one met again after it was left is measured again.
        std::set<std::pair<dev_t, ino_t>> open;
        stack.push_back(Frame{std::move(*names), 0, status.st_dev, status.st_ino});
        open.insert({status.st_dev, status.st_ino});

        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.names.size()) {
                visit();  // the folder again, after its content
                open.erase({top.device, top.inode});
                stack.pop_back();
                if (stack.empty()) break;
                OpenDescriptor parent(::openat(current.get(), "..", sizeFolderOpenFlags & ~O_NOFOLLOW));
                struct stat parentStatus {};
                if (!parent || ::fstat(parent.get(), &parentStatus) != 0 ||
                    parentStatus.st_dev != stack.back().device || parentStatus.st_ino != stack.back().inode) {
                    // The folder moved while it was measured: its parent cannot be found again safely.
                    ++result.issues;
                    // Ends the whole walk: the remaining names of the folders above could only be
                    // looked up through a parent that is now lost. What was counted so far stays
                    // in the result.
                    return;
                }
                current = std::move(parent);
                continue;
            }
            // The index moves on before the entry is looked at, so each `continue` below goes on
            // with the next name.
            const std::string name = top.names[top.next++];
            visit();
            struct stat child {};
            if (::fstatat(current.get(), name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
                ++result.issues;
                continue;
            }
            // Links and special files count as files with their own size. Hard links are not
            // recognised: two names of one 10-byte file add 2 files and 20 bytes.
            if (!S_ISDIR(child.st_mode)) {
                ++result.files;
                result.bytes += child.st_size;
                continue;
            }
            if (stack.size() > deepestFolder || open.count({child.st_dev, child.st_ino}) > 0) {
                ++result.issues;  // too deep, or a folder containing itself
                continue;
            }
            OpenDescriptor childFd(::openat(current.get(), name.c_str(), sizeFolderOpenFlags));
            struct stat opened {};
            std::optional<std::vector<std::string>> childNames;
            if (childFd && ::fstat(childFd.get(), &opened) == 0 && opened.st_dev == child.st_dev &&
                opened.st_ino == child.st_ino)
                childNames = listing(childFd.get());
            // A folder counts as one even when its content cannot be read; that is an issue besides.
            ++result.folders;
            if (!childNames) {
                ++result.issues;  // unreadable, or replaced between the two looks
                continue;
            }
            current = std::move(childFd);
            // Adding a frame may move the others in memory, so `top` must not be used after this;
            // the next round fetches it again.
            stack.push_back(Frame{std::move(*childNames), 0, child.st_dev, child.st_ino});
            open.insert({child.st_dev, child.st_ino});
        }
    }

private:
    // Turns a failed listing into an empty optional, so that one unreadable folder becomes an
    // issue and does not end the measurement.
    static std::optional<std::vector<std::string>> listing(int fd) {
        try {
            return folderEntryNames(fd, "directory");
        } catch (const std::system_error&) {
            return std::nullopt;
        }
    }

    // The first 1023 calls only count; the 1024th reaches the checkpoint and the clock. Whatever
    // the checkpoint throws leaves the walk, and the partial result with it.
    void visit() {
        if (++entries_ % entriesPerCheck != 0) return;
        if (control_ != nullptr) control_->checkpoint();
        if (progress_ && monotonicSeconds() - lastReport_ >= reportInterval) {
            progress_(result);
            lastReport_ = monotonicSeconds();
        }
    }

    OperationControl* control_;
    // Held by reference, so the caller's function must outlive the walk.
    const FileActions::SizeProgress& progress_;
    double lastReport_;
    std::int64_t entries_ = 0;
};

}  // namespace

SizeMeasurement FileActions::measureSize(const fs::path& item, OperationControl* control,
                                         const SizeProgress& progress) {
    struct stat before {};
    if (::lstat(item.c_str(), &before) != 0)
        std::rethrow_exception(DuvaneError::fromErrno(item, std::make_exception_ptr(posixError(item))));
    SizeWalk walk(control, progress);
    if (!S_ISDIR(before.st_mode)) {
        walk.result = SizeMeasurement{before.st_size, 1, 0, 0};
    } else {
        walk.measureFolder(item, before);
    }
    struct stat after {};
    // A folder's change time moves when entries directly in it are added or removed, but not for
    // changes deeper down. A difference adds one issue, and the sizes measured are still returned.
    if (::lstat(item.c_str(), &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
        after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
        ++walk.result.issues;
    return walk.result;
}

}  // namespace skerro
