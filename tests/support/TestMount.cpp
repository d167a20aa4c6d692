/*
 * Each maker calls mount(2) and builds a TestMount only once that has worked, so an existing
 * object owns a real mount, plus a loop device when one was attached. Empty strings in folder_ and
 * loopDevice_ mean there is nothing to release; the move constructor, reattach and unmount all
 * keep to that convention. The makers report failure as nullopt, while fillFileSystem, which works
 * on any folder, throws when it cannot create its file.
 */
#include "support/TestMount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace skerro::test {

std::optional<TestMount> TestMount::tmpfs(const std::filesystem::path& folder, const std::string& options,
                                          bool readOnly) {
    unsigned long flags = readOnly ? MS_RDONLY : 0;
    // A tmpfs has no source device, so the first argument is only a label in the mount table.
    if (::mount("skerro-test", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) return std::nullopt;
    return TestMount(folder);
}

std::optional<TestMount> TestMount::bind(const std::filesystem::path& source, const std::filesystem::path& folder) {
    if (::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::nullopt;
    return TestMount(folder);
}

namespace {

// The image attached to a free loop device: the device's path, or nothing.
std::optional<std::string> attachLoop(const std::filesystem::path& image) {
    const std::string attach = "losetup -f --show '" + image.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(attach.c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // The pipe is closed on both outcomes, so the shell is reaped; a device counts only when
    // losetup printed a line and ended with 0.
    if (::pclose(pipe) != 0 || !read) return std::nullopt;
    std::string device(line);
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
    return device;
}

void detachLoop(const std::string& device) {
    if (std::system(("losetup -d '" + device + "' 2>/dev/null").c_str()) != 0) {
        // Still busy: the kernel lets it go with its last user.
    }
}

}  // namespace

std::optional<TestMount> TestMount::loopImage(const std::filesystem::path& image, const std::filesystem::path& folder,
                                              int megabytes) {
    if (::geteuid() != 0) return std::nullopt;
    // An existing image is attached as it is: its contents survive and `megabytes` has no effect.
    if (!std::filesystem::exists(image)) {
        const std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image.string() +
                                 "' && mkfs.ext4 -q -F '" + image.string() + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return std::nullopt;
    }
    const std::optional<std::string> device = attachLoop(image);
    if (!device) return std::nullopt;
    if (::mount(device->c_str(), folder.c_str(), "ext4", 0, nullptr) != 0) {
        // No TestMount exists yet whose destructor would release the device, so it is done by
        // hand.
        detachLoop(*device);
        return std::nullopt;
    }
    return TestMount(folder, *device, image);
}

std::optional<dev_t> TestMount::reattach() {
    // With flags 0 a busy file system refuses to unmount; nothing has changed then and the object
    // still owns everything.
    if (loopDevice_.empty() || ::umount2(folder_.c_str(), 0) != 0) return std::nullopt;
    // Attached while the old device still holds its number, so the new one gets another.
    const std::optional<std::string> device = attachLoop(image_);
    detachLoop(loopDevice_);
    // Cleared before the check, so after a failed attach unmount() does not detach the old device
    // again.
    loopDevice_.clear();
    if (!device) return std::nullopt;
    loopDevice_ = *device;
    if (::mount(device->c_str(), folder_.c_str(), "ext4", 0, nullptr) != 0) return std::nullopt;
    struct stat status {};
    if (::stat(folder_.c_str(), &status) != 0) return std::nullopt;
    return status.st_dev;
}

TestMount::TestMount(TestMount&& other) noexcept
    : folder_(std::move(other.folder_)), loopDevice_(std::move(other.loopDevice_)), image_(std::move(other.image_)) {
    // A moved-from path may keep its value, and the source's destructor would then unmount what
    // the new owner holds. image_ can stay, since unmount() does not look at it.
    other.folder_.clear();
    other.loopDevice_.clear();
}

TestMount::~TestMount() { unmount(); }

bool TestMount::setReadOnly(bool readOnly) const {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) == 0;
}

void TestMount::unmount() {
    if (!folder_.empty()) ::umount2(folder_.c_str(), loopDevice_.empty() ? MNT_DETACH : 0);
    if (!loopDevice_.empty()) detachLoop(loopDevice_);
    // Makes a second call, or the destructor after an explicit call, do nothing.
    folder_.clear();
    loopDevice_.clear();
}

void fillFileSystem(const std::filesystem::path& folder) {
    const std::filesystem::path filler = folder / "filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + filler.string());
    const std::string block(4096, 'f');
    for (;;) {
        ssize_t written = ::write(fd, block.data(), block.size());
        if (written < 0 && errno == EINTR) continue;
        // A short write is progress and the loop goes on; a full file system then shows as an
        // error on a later write. The file stays, so the space remains taken.
        if (written <= 0) break;
    }
    ::close(fd);
}

}  // namespace skerro::test
