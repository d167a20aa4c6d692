#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace skerro::test {

// A file system mounted for one test and unmounted (lazily) when the object goes. Mounting needs
// root (CI runs as root); where it is not permitted the makers return nothing and the test skips
// (fails in CI, see MissingFixture.h):
//
//     auto mount = TestMount::tmpfs(tree.folder("volume"));
//     if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
//
// Declare it after the TempTree that holds its folder, so it is unmounted before the tree goes.
class TestMount {
public:
    // A fresh tmpfs at `folder` (which must exist); `options` as mount(8) takes them ("size=64k").
    static std::optional<TestMount> tmpfs(const std::filesystem::path& folder, const std::string& options = "size=4m",
                                          bool readOnly = false);
    // `source` mounted again at `folder`: the same file system and device number, another mount.
    static std::optional<TestMount> bind(const std::filesystem::path& source, const std::filesystem::path& folder);

    // A fresh ext4 image file `image` (made when missing, `megabytes` long) attached to a free loop
    // device and mounted at `folder`. Attaching the same image again after unmounting gives the same
    // file system under another device number, as a disk attached again after a restart.
    static std::optional<TestMount> loopImage(const std::filesystem::path& image, const std::filesystem::path& folder,
                                              int megabytes = 64);

    TestMount(TestMount&& other) noexcept;
    TestMount& operator=(TestMount&&) = delete;
    TestMount(const TestMount&) = delete;
    ~TestMount();

    const std::filesystem::path& folder() const { return folder_; }
    // Mounts it read-only or writable again in place; false when the kernel refuses.
    bool setReadOnly(bool readOnly) const;
    // Unmounts it now (and detaches its loop device); the object then owns nothing.
    void unmount();
    // A loop image's file system unmounted, its image attached again under another device number
    // (the old device is held until then) and mounted at the same folder: the volume as a restart
    // gives it back. The new device number, or nothing when that failed.
    std::optional<dev_t> reattach();

private:
    explicit TestMount(std::filesystem::path folder, std::string loopDevice = {}, std::filesystem::path image = {})
        : folder_(std::move(folder)), loopDevice_(std::move(loopDevice)), image_(std::move(image)) {}
    std::filesystem::path folder_;
    std::string loopDevice_;
    std::filesystem::path image_;
};

// Fills the file system that holds `folder` with one file until no byte more fits.
void fillFileSystem(const std::filesystem::path& folder);

}  // namespace skerro::test
