/*
 * Builds throwaway directory trees on the real file system and removes them when their owner goes.
 * Constructors make a unique root with mkdtemp, the building and reading methods resolve their
 * names against it through path(), and the destructor gives permissions back before deleting. The
 * free functions below take full paths and also serve files outside a tree.
 */
#include "support/TempTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/StandardPaths.h"

namespace skerro::test {

namespace fs = std::filesystem;

namespace {

void makeRemovable(const fs::path& root) {
    // Tests take permissions away; give them back so the tree can be deleted.
    std::error_code ignored;
    ::chmod(root.c_str(), 0755);
    // A folder is visited before the walk opens it, so the chmod in the body comes in time for the
    // descent into a folder that had no permissions. An error ends the walk instead of throwing
    // out of the destructor.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // chmod follows links and would change the target, which may lie outside the tree.
        if (it->is_symlink(ignored)) continue;
        if (it->is_directory(ignored)) ::chmod(it->path().c_str(), 0755);
    }
}

}  // namespace

TempTree::TempTree() : TempTree(StandardPaths::temporaryDirectory(), 0) {}

TempTree::TempTree(const fs::path& base, int) {
    fs::create_directories(base);
    std::string pattern = (base / "tree-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated buffer. It
    // creates the folder as 0700; the chmod below lets other users list and enter it.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed under " + base.string());
    root_ = fs::path(buffer.data());
    ::chmod(root_.c_str(), 0755);
}

// Once the delegated constructor has finished, the destructor runs even if build throws, so a
// half-built tree is still removed.
TempTree::TempTree(std::initializer_list<Entry> entries) : TempTree() { build(entries); }

TempTree TempTree::under(const fs::path& base) { return TempTree(base, 0); }

// An empty root_ tells the destructor to do nothing; without the clear, the moved-from object
// could delete the new owner's tree.
TempTree::TempTree(TempTree&& other) noexcept : root_(std::move(other.root_)) { other.root_.clear(); }

TempTree::~TempTree() {
    if (root_.empty()) return;
    makeRemovable(root_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// The name must not start with a slash: joining an absolute path would discard root_.
fs::path TempTree::path(std::string_view relative) const {
    return relative.empty() ? root_ : root_ / fs::path(std::string(relative));
}

void TempTree::build(std::initializer_list<Entry> entries) {
    for (const auto& entry : entries) {
        // The arrow is tested first, so "a/l -> b/" becomes a link a/l with the target "b/", not a
        // folder. The 4 skips the arrow and its two spaces.
        auto arrow = entry.path.find(" -> ");
        if (arrow != std::string::npos) {
            symlink(entry.path.substr(0, arrow), entry.path.substr(arrow + 4));
        } else if (!entry.path.empty() && entry.path.back() == '/') {
            folder(entry.path.substr(0, entry.path.size() - 1));
        } else {
            file(entry.path, entry.contents);
        }
    }
}

fs::path TempTree::file(std::string_view relative, std::string_view contents, mode_t mode) {
    fs::path target = path(relative);
    fs::create_directories(target.parent_path());
    writeFile(target, contents, mode);
    return target;
}

// The mode applies to the last folder only; missing parents get default permissions.
fs::path TempTree::folder(std::string_view relative, mode_t mode) {
    fs::path target = path(relative);
    fs::create_directories(target);
    ::chmod(target.c_str(), mode);
    return target;
}

fs::path TempTree::symlink(std::string_view relative, const fs::path& target) {
    fs::path link = path(relative);
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    return link;
}

void TempTree::setModified(std::string_view relative, std::int64_t seconds) const {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    // Sets both access and modification time, and on a link changes the link itself.
    if (::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the times of " + path(relative).string());
}

std::string TempTree::read(std::string_view relative) const { return readFile(path(relative)); }

bool TempTree::exists(std::string_view relative) const {
    struct stat info {};
    // lstat makes a dangling link count as existing.
    return ::lstat(path(relative).c_str(), &info) == 0;
}

std::string TempTree::listing() const {
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: fs::relative would resolve a link to its target and list the target's name.
        std::string relative = it->path().lexically_relative(root_).string();
        // Must come before the folder test, since is_directory follows links and would report a
        // link to a folder as a folder.
        if (it->is_symlink()) {
            lines.push_back(relative + " -> " + fs::read_symlink(it->path()).string());
        } else if (it->is_directory()) {
            lines.push_back(relative + "/");
        } else {
            lines.push_back(relative);
        }
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The umask can narrow the mode given to open, and an existing file keeps its old one, so the
// final chmod sets it exactly. A read-only mode works too, because access is checked at open.
void writeFile(const fs::path& path, std::string_view contents, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string());
        }
        // A write may take fewer bytes than asked; the next round continues from there.
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// Works one level at a time through descriptors, so the chain can grow deeper than the longest
// path a system call accepts; the returned path may then be unusable in one. Two levels give
// base/d/d.
fs::path makeFolderChain(const fs::path& base, int levels) {
    int current = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) throw std::runtime_error("cannot open " + base.string());
    fs::path innermost = base;
    for (int level = 0; level < levels; ++level, innermost /= "d") {
        // An existing "d" makes mkdirat fail, so the chain must not be there yet. Closing the old
        // descriptor right after keeps the number of open ones independent of the depth.
        int next = ::mkdirat(current, "d", 0755) == 0 ? ::openat(current, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(current);
        if (next < 0) throw std::runtime_error("cannot make folder level " + std::to_string(level + 1));
        current = next;
    }
    ::close(current);
    return innermost;
}

void removeFolderChain(const fs::path& base) {
    int current = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return;
    int depth = 0;
    // Goes down to the innermost folder, counting levels; O_NOFOLLOW stops at a link named "d".
    for (int next; (next = ::openat(current, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0; ++depth) {
        ::close(current);
        current = next;
    }
    // Climbs back through "..", removing the folder just left: with depth 2, base/d/d goes first,
    // then base/d, while base stays. Only empty folders can be removed this way.
    for (; depth > 0; --depth) {
        int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        current = parent;
        ::unlinkat(current, "d", AT_REMOVEDIR);
    }
    ::close(current);
}

struct stat lstatOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot lstat " + path.string());
    return status;
}

std::vector<std::string> sortedNamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace skerro::test
