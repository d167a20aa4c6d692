/*
 * Shared helpers for the hex editor tests: fakes for the clipboard and the save dialog, functions
 * that create and touch files, and a wait for background searches. The fakes keep what the model
 * hands them, and a test sets the dialog's answer before it asks for a copy.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hexeditor/HexEditorModel.h"
#include "platform/Dispatch.h"

namespace skerro::test {

// Tests compare these texts whole, so they have to match the model's messages to the letter.
inline const std::string changedExternallyText = "The file changed externally. Reopen it before editing.";
inline const std::string protectedText = "Original is protected or linked. Use Save a Copy.";

struct FakeClipboard : HexClipboard {
    std::optional<std::string> text;
    void setPlainText(const std::string& newText) override { text = newText; }
    std::optional<std::string> plainText() const override { return text; }
};

struct FakeSaveDialog : HexSaveDialog {
    std::optional<std::filesystem::path> answer;
    std::vector<std::string> proposed;
    std::optional<std::filesystem::path> chooseCopyDestination(const std::string& proposedName) override {
        proposed.push_back(proposedName);
        return answer;
    }
};

// A sparse file of `size` bytes (zeros) with `marker` written at `at`.
inline void makeSizedFile(const std::filesystem::path& path, std::int64_t size, const std::string& marker = {},
                          std::int64_t at = 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    // ftruncate sets the size without writing data, which keeps files above 64 MiB cheap. A marker
    // reaching past size would make the file longer, so callers keep it inside.
    if (::ftruncate(fd, size) != 0 ||
        (!marker.empty() && ::pwrite(fd, marker.data(), marker.size(), at) != static_cast<ssize_t>(marker.size()))) {
        ::close(fd);
        throw std::runtime_error("cannot fill " + path.string());
    }
    ::close(fd);
}

// Gives the file a new modification time (a second later than it had).
inline void touchLater(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    struct timespec times[2] = {{0, UTIME_OMIT}, {status.st_mtim.tv_sec + 1, status.st_mtim.tv_nsec}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Runs the main queue until the model's search has finished.
inline bool waitForSearch(const HexEditorModel& model) {
    // A search that fails or finds nothing also counts as finished, so callers check the message
    // or the selection afterwards.
    return Dispatch::main().runUntil([&] { return !model.searching(); }, 30);
}

}  // namespace skerro::test
