#pragma once

#include <filesystem>
#include <optional>

#include <QPointer>

#include "platform/ui/Preview.h"

namespace skerro {

// Shows one extracted archive entry in the preview window and owns the private folder it lies in:
// the folder is deleted when the preview ends (Space, Escape, the window's close, a new preview,
// close()) and when the presenter goes.
class ArchiveQuickLookPresenter {
public:
    ArchiveQuickLookPresenter() = default;
    ~ArchiveQuickLookPresenter();
    ArchiveQuickLookPresenter(const ArchiveQuickLookPresenter&) = delete;
    ArchiveQuickLookPresenter& operator=(const ArchiveQuickLookPresenter&) = delete;

    void present(const std::filesystem::path& file, const std::filesystem::path& temporaryDirectory);
    // Ends the preview and cleans up.
    void close();
    // Forgets the file and deletes the folder (errors ignored).
    void cleanUp();

    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    const std::optional<std::filesystem::path>& temporaryDirectory() const { return temporaryDirectory_; }
    PreviewWindow* window() const { return window_; }

private:
    std::optional<std::filesystem::path> fileURL_;
    std::optional<std::filesystem::path> temporaryDirectory_;
    QPointer<PreviewWindow> window_;
};

}  // namespace skerro
