#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace skerro {

class OperationControl;

// Groups of local files with identical content below one or more folders. Candidates narrow in three
// steps so that few files are read whole: equal size, equal SHA-256 of the first 64 KiB, equal SHA-256
// of the whole content. Only regular files are collected: a named pipe or a device can block a read
// or never end. A folder reached twice (a root given twice, a root and its subfolder, a folder
// mounted twice) is walked once, so no file is ever listed as a copy of itself; two hard links of one
// file are two names and do form a group.
namespace DuplicateFinder {

struct Group {
    std::string hash;                          // SHA-256 of every file's content, 64 lower-case hex digits
    std::int64_t size = 0;                     // the size of every file
    std::vector<std::filesystem::path> files;  // at least two, in byte order of their paths
    friend bool operator==(const Group&, const Group&) = default;
};

// Folders deeper than this below a root are not searched.
inline constexpr int maximumDepth = 255;
// The prefix that the second step hashes; files no larger are read once, in that step.
inline constexpr std::int64_t prefixLength = 65536;

// Receives the name of each file before its full digest is taken, on the calling thread.
using ProgressHandler = std::function<void(const std::string& name)>;

// Runs on the caller's thread, which hashes the first 64 KiB of the candidates with up to seven more
// threads; the progress handler is only called on the caller's thread. Groups come largest size
// first, equal sizes by digest text. Folders that cannot be listed and files that cannot be read are
// left out silently. The only failure is DuvaneError::cancelled(), and then nothing is returned.
std::vector<Group> findDuplicates(const std::vector<std::filesystem::path>& roots, std::int64_t minimumSize,
                                  bool includeHidden, OperationControl& control, const ProgressHandler& progress = {});

}  // namespace DuplicateFinder

}  // namespace skerro
