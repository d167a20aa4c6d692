#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace skerro {

class FileProvider;
class OperationControl;

// How panels recognise an archive file and open it like a read-only folder. The archive subsystem
// installs it; until then no file is an archive to the panels and every file opens with the desktop.
struct ArchiveOpening {
    // Whether the file is an archive the provider can read (by its name; main thread).
    std::function<bool(const std::filesystem::path& file)> isArchive;
    // A provider over the archive, its entry list read; throws when it cannot be read. Runs on a
    // background thread; the control cancels the reading (a newer navigation, a closed tab).
    std::function<std::shared_ptr<FileProvider>(const std::filesystem::path& file, OperationControl* control)>
        makeProvider;

    static ArchiveOpening current();
    // An empty value removes the installed one.
    static void install(ArchiveOpening opening);
};

}  // namespace skerro
