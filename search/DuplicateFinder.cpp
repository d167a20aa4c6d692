#include "search/DuplicateFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/OpenDescriptor.h"

namespace skerro::DuplicateFinder {

namespace fs = std::filesystem;

namespace {

using FilesBySize = std::unordered_map<std::int64_t, std::vector<fs::path>>;

// Reading and hashing many small files is bound by the processor when they are cached; a few more
// threads than a disk needs, and never more than the machine has.
constexpr std::size_t maximumHashingThreads = 8;

struct FolderIdentity {
    dev_t device;
    ino_t inode;
    friend auto operator<=>(const FolderIdentity&, const FolderIdentity&) = default;
};

struct Walk {
    OperationControl& control;
    bool includeHidden;
    std::int64_t minimumSize;
    FilesBySize& filesBySize;
    std::set<FolderIdentity> walked;
};

// `folder` is an open descriptor of the folder at `path`; it is closed here.
void collectFiles(OpenDescriptor folder, const fs::path& path, int depth, Walk& walk) {
    walk.control.checkpoint();
    if (depth > maximumDepth) return;
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) return;
    if (!walk.walked.insert({status.st_dev, status.st_ino}).second) return;

    DIR* stream = ::fdopendir(folder.get());
    if (stream == nullptr) return;
    const int fd = folder.release();
    std::vector<std::string> subfolders;
    while (dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!walk.includeHidden && name.front() == '.') continue;
        struct stat item {};
        if (::fstatat(fd, entry->d_name, &item, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(item.st_mode)) {
            subfolders.emplace_back(name);
        } else if (S_ISREG(item.st_mode) && item.st_size >= walk.minimumSize) {
            walk.filesBySize[item.st_size].push_back(path / name);
        }
    }
    // The stream's descriptor opens the subfolders, so it stays open while they are walked.
    for (const std::string& name : subfolders) {
        OpenDescriptor child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) continue;
        try {
            collectFiles(std::move(child), path / name, depth + 1, walk);
        } catch (...) {
            ::closedir(stream);
            throw;
        }
    }
    ::closedir(stream);
}

// Opens a file that must still be the regular file of `size` bytes that the walk saw. Non-blocking,
// so a file swapped for a named pipe since cannot stall the open; never through a link.
OpenDescriptor openCollectedFile(const fs::path& file, std::int64_t size) {
    OpenDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (!fd) return fd;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != size) return OpenDescriptor();
    return fd;
}

class PrefixHasher {
public:
    PrefixHasher() : context_(EVP_MD_CTX_new()), buffer_(new unsigned char[prefixLength]) {}
    ~PrefixHasher() { EVP_MD_CTX_free(context_); }
    PrefixHasher(const PrefixHasher&) = delete;
    PrefixHasher& operator=(const PrefixHasher&) = delete;

    // The digest of the file's first 64 KiB, or none when it cannot be opened or read.
    std::optional<std::string> digest(const fs::path& file, std::int64_t size) {
        OpenDescriptor fd = openCollectedFile(file, size);
        if (!fd) return std::nullopt;
        std::size_t have = 0;
        while (have < static_cast<std::size_t>(prefixLength)) {
            const ssize_t got = ::read(fd.get(), buffer_.get() + have, static_cast<std::size_t>(prefixLength) - have);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
        }
        unsigned char result[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (context_ == nullptr || EVP_DigestInit_ex(context_, Checksum::sha256Method(), nullptr) != 1 ||
            EVP_DigestUpdate(context_, buffer_.get(), have) != 1 || EVP_DigestFinal_ex(context_, result, &length) != 1)
            return std::nullopt;
        return Checksum::hexDigest(result);
    }

private:
    EVP_MD_CTX* context_;
    std::unique_ptr<unsigned char[]> buffer_;
};

// The whole content's digest, or none when the file cannot be read; a cancel is passed on.
std::optional<std::string> fullDigest(const fs::path& file, std::int64_t size, OperationControl& control) {
    OpenDescriptor fd = openCollectedFile(file, size);
    if (!fd) return std::nullopt;
    try {
        return Checksum::sha256OfOpenFile(fd.get(), file, &control);
    } catch (const DuvaneError& error) {
        if (error.isCancelled()) throw;
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<Group> findDuplicates(const std::vector<fs::path>& roots, std::int64_t minimumSize, bool includeHidden,
                                  OperationControl& control, const ProgressHandler& progress) {
    FilesBySize filesBySize;
    Walk walk{control, includeHidden, minimumSize, filesBySize, {}};
    for (const fs::path& root : roots) {
        control.checkpoint();
        // The root itself may be a link the user chose; below it no link is followed.
        OpenDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) collectFiles(std::move(folder), root, 0, walk);
    }

    // Prefix digests of every size shared by two files or more, on a few threads: reading and hashing
    // many small files is most of a search. Each worker takes whole sizes, checkpointing before each.
    struct SizeGroup {
        std::int64_t size;
        std::vector<fs::path>* files;
        std::vector<std::optional<std::string>> prefixes;
    };
    std::vector<SizeGroup> sizes;
    for (auto& [size, files] : filesBySize)
        if (files.size() >= 2) sizes.push_back({size, &files, {}});
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto hashPrefixes = [&] {
        PrefixHasher hasher;
        try {
            for (std::size_t i = next++; i < sizes.size(); i = next++) {
                control.checkpoint();
                SizeGroup& group = sizes[i];
                group.prefixes.reserve(group.files->size());
                for (const fs::path& file : *group.files) group.prefixes.push_back(hasher.digest(file, group.size));
            }
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
            next = sizes.size();
        }
    };
    const std::size_t threadCount =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), maximumHashingThreads, sizes.size()});
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threadCount; ++t) workers.emplace_back(hashPrefixes);
    hashPrefixes();
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);

    std::vector<Group> groups;
    for (SizeGroup& sizeGroup : sizes) {
        const std::int64_t size = sizeGroup.size;
        std::map<std::string, std::vector<fs::path>> byPrefix;
        for (std::size_t f = 0; f < sizeGroup.files->size(); ++f)
            if (sizeGroup.prefixes[f]) byPrefix[*sizeGroup.prefixes[f]].push_back(std::move((*sizeGroup.files)[f]));

        for (auto& [prefix, candidates] : byPrefix) {
            if (candidates.size() < 2) continue;
            std::map<std::string, std::vector<fs::path>> byContent;
            for (fs::path& file : candidates) {
                // Small files are compared by their prefix digest alone, without a read that would look
                // at the control: a cancel must still end the search here.
                control.checkpoint();
                if (progress) progress(file.filename().string());
                if (size <= prefixLength) {
                    byContent[prefix].push_back(std::move(file));
                } else if (std::optional<std::string> digest = fullDigest(file, size, control)) {
                    byContent[*digest].push_back(std::move(file));
                }
            }
            for (auto& [hash, same] : byContent) {
                if (same.size() < 2) continue;
                std::sort(same.begin(), same.end(),
                          [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
                groups.push_back({hash, size, std::move(same)});
            }
        }
    }
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.size != b.size) return a.size > b.size;
        return a.hash < b.hash;
    });
    return groups;
}

}  // namespace skerro::DuplicateFinder
