#pragma once

#include <cstdint>
#include <filesystem>

namespace skerro {

// The identity of the file a hex editor has open, as lstat sees it at one moment. Opening compares
// two of them around the read; every paged read, paged search and save compares a fresh one with
// the one the bytes were read under.
struct HexFileStamp {
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::int64_t changedSeconds = 0;  // modification time, to the nanosecond
    std::int64_t changedNanos = 0;
    std::int64_t links = 0;

    // lstat of the path: a link describes itself. Anything but a regular file throws
    // DuvaneError::general "Only regular local files can be opened in the hex editor."; a failing
    // lstat throws posixError(path).
    static HexFileStamp capture(const std::filesystem::path& path);

    friend bool operator==(const HexFileStamp&, const HexFileStamp&) = default;
};

// The main executable of an application bundle: the file Contents/Info.plist names under
// CFBundleExecutable, in Contents/MacOS, reached without any link and lying inside the bundle.
// Every refusal throws DuvaneError::general "No readable main executable was found in this
// application bundle.".
std::filesystem::path resolveHexEditorTarget(const std::filesystem::path& bundle);

}  // namespace skerro
