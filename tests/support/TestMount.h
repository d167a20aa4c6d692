#pragma once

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

    TestMount(TestMount&& other) noexcept;
    TestMount& operator=(TestMount&&) = delete;
    TestMount(const TestMount&) = delete;
    ~TestMount();

    const std::filesystem::path& folder() const { return folder_; }

private:
    explicit TestMount(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

// Fills the file system that holds `folder` with one file until no byte more fits.
void fillFileSystem(const std::filesystem::path& folder);

}  // namespace skerro::test
