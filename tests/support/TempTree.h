#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace skerro::test {

// A fresh folder under TMPDIR, removed with everything inside when the object goes.
// build() makes entries from a list: "dir/" is a folder, "name -> target" a symbolic link,
// anything else a file with the given contents.
class TempTree {
public:
    struct Entry {
        std::string path;
        std::string contents = {};
    };

    TempTree();
    explicit TempTree(std::initializer_list<Entry> entries);
    // A tree on another file system (for cross-volume tests): under `base`, e.g. "/dev/shm".
    static TempTree under(const std::filesystem::path& base);
    TempTree(TempTree&& other) noexcept;
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const;

    void build(std::initializer_list<Entry> entries);
    std::filesystem::path file(std::string_view relative, std::string_view contents = {}, mode_t mode = 0644);
    std::filesystem::path folder(std::string_view relative, mode_t mode = 0755);
    std::filesystem::path symlink(std::string_view relative, const std::filesystem::path& target);
    // Sets an entry's access and modification times to `seconds` since 1970 (a link's own times).
    void setModified(std::string_view relative, std::int64_t seconds) const;

    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;  // lstat: a dangling link exists
    // Every entry below the root, relative, sorted; folders end in "/", links read "name -> target".
    std::string listing() const;

private:
    explicit TempTree(const std::filesystem::path& base, int);
    std::filesystem::path root_;
};

// Reads a whole file (throws std::runtime_error when it cannot).
std::string readFile(const std::filesystem::path& path);
// Writes a whole file, replacing it (throws std::runtime_error when it cannot).
void writeFile(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644);

// The lstat of `path` (a link's own): throws std::runtime_error when there is none.
struct stat lstatOf(const std::filesystem::path& path);

// Makes `levels` nested folders named "d" inside the existing folder `base` (base/d/d/...) by
// descriptor, so any depth works, and returns the innermost one's path. Throws when it cannot.
std::filesystem::path makeFolderChain(const std::filesystem::path& base, int levels);
// Removes every "d" chain folder below `base` from the bottom up, by descriptor (quick at any depth).
void removeFolderChain(const std::filesystem::path& base);

// The names of a folder's entries, sorted.
std::vector<std::string> sortedNamesIn(const std::filesystem::path& folder);

}  // namespace skerro::test
