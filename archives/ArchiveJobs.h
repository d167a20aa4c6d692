#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archives/ArchiveService.h"
#include "core/FileItem.h"
#include "engine/FileTransferJob.h"

namespace skerro {

class OperationControl;
class QueueJob;

// What a command job shows when it succeeds: a heading and a body, in a report window.
struct CommandReport {
    std::string heading;
    std::string body;
    friend bool operator==(const CommandReport&, const CommandReport&) = default;
};

// The body of a command job: it may throw; cancellation is DuvaneError::cancelled.
using CommandWork = std::function<std::optional<CommandReport>(OperationControl& control)>;

// A queue job around one piece of command work (pack, unpack, test): no sound, a running snapshot
// first, then the work; success fills `report` (read by the completion afterwards), cancellation
// ends it as cancelled, any other error as one failure whose path is the title.
std::shared_ptr<QueueJob> makeCommandJob(const std::string& title, CommandWork work,
                                         std::shared_ptr<std::optional<CommandReport>> report);

// Unpack: each archive into a new subfolder of the destination, or straight into it through the
// protected move with its conflict questions.
class UnpackJob {
public:
    UnpackJob(std::vector<std::filesystem::path> archives, bool ownSubfolders, std::filesystem::path destination);

    // The move's questions (the window's prompts); the defaults skip.
    FileTransferJob::ConflictHandler conflictHandler;
    FileTransferJob::ErrorHandler errorHandler;
    std::optional<Uuid> queueJobID;

    // Throws the first error; archives before it stay unpacked, those after it are not touched.
    void run(const std::shared_ptr<OperationControl>& control);

    // The subfolder name for an archive: its name without ".zip", ".tgz", ".tar.gz", ...; a counter
    // " (2)", " (3)", ... when something is there already.
    static std::string subfolderName(const std::filesystem::path& archive, const std::filesystem::path& destination);

private:
    void unpackIntoSubfolder(const std::filesystem::path& archive, const std::shared_ptr<OperationControl>& control);
    void unpackStraight(const std::filesystem::path& archive, const std::shared_ptr<OperationControl>& control);

    std::vector<std::filesystem::path> archives_;
    bool ownSubfolders_;
    std::filesystem::path destination_;
};

// Test Archive: reads everything through; the report names the archive.
class TestArchiveJob {
public:
    explicit TestArchiveJob(FileItem item) : item_(std::move(item)) {}
    CommandReport run(OperationControl& control) const;

private:
    FileItem item_;
};

// Pack: the sources into a new archive of the chosen format (".DS_Store" files left out of ZIPs).
class PackJob {
public:
    PackJob(std::filesystem::path target, std::vector<std::filesystem::path> sources, ArchiveService::Format format)
        : target_(std::move(target)), sources_(std::move(sources)), format_(format) {}
    void run(OperationControl& control) const;

private:
    std::filesystem::path target_;
    std::vector<std::filesystem::path> sources_;
    ArchiveService::Format format_;
};

// The pack dialog's rules.
namespace PackNaming {
// The formats the dialog offers, in its pop-up's order, with their suffixes.
struct Choice {
    std::string title;
    ArchiveService::Format format;
    std::string suffix;
};
const std::vector<Choice>& choices();
// The default base name: one item's name without its extension (a folder keeps its whole name), or
// the current folder's name for several items.
std::string defaultBaseName(const std::vector<FileItem>& items, const std::filesystem::path& currentFolder);
// The typed name with its old suffix (".tar.gz", ".zip" or ".tar", any letter case) replaced by the
// suffix of the chosen format.
std::string renamedForChoice(const std::string& text, int index);
}  // namespace PackNaming

// Whether an item is something Unpack and Test Archive work on.
bool isArchiveItem(const FileItem& item);

}  // namespace skerro
