/*
 * Pairs the preview window with the temporary folder behind it: closing, replacing and destruction
 * all lead to cleanUp(), which empties the stored paths, so a repeated call finds nothing to
 * delete.
 */
#include "archives/ui/ArchiveQuickLookPresenter.h"

#include <system_error>

#include "platform/ui/Preview.h"

namespace fs = std::filesystem;

namespace skerro {

ArchiveQuickLookPresenter::~ArchiveQuickLookPresenter() {
    if (window_) {
        // Detached first, so that deleting the window cannot call back into a presenter that is
        // being destroyed.
        window_->onClosed = nullptr;
        delete window_.data();
    }
    cleanUp();
}

void ArchiveQuickLookPresenter::present(const fs::path& file, const fs::path& temporaryDirectory) {
    // The old preview ends before the new paths are stored; in the other order cleanUp() would
    // delete the new folder.
    close();
    fileURL_ = file;
    temporaryDirectory_ = temporaryDirectory;
    if (!window_) window_ = new PreviewWindow();
    window_->onClosed = [this] { cleanUp(); };
    window_->showFile(file);
}

void ArchiveQuickLookPresenter::close() {
    if (window_ && window_->isVisible()) window_->close();
    cleanUp();
}

void ArchiveQuickLookPresenter::cleanUp() {
    fileURL_.reset();
    if (std::optional<fs::path> folder = std::exchange(temporaryDirectory_, std::nullopt)) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
    }
}

}  // namespace skerro
