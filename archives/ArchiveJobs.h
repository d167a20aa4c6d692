#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archives/ArchiveService.h"
#include "core/FileItem.h"
#include "engine/Job.h"

namespace skerro {

class HeldFolder;
struct SafeCopyRecord;

// What a command job shows when it succeeds: a heading and a body, in a report window.
struct CommandReport {
    std::string heading;
    std::string body;
    friend bool operator==(const CommandReport&, const CommandReport&) = default;
};

// A command of the archive menu (pack, unpack, test) as a job: a running snapshot under the title
// first, then the work. Success counts one file processed and fills report(); a cancel ends it as
// cancelled; any other error the work throws is one failure under the title, with the error's kind
// and the system's code. No Retry / Skip is asked: the command ends at its first failure.
class CommandJob : public Job {
public:
    explicit CommandJob(std::string title) : title_(std::move(title)) {}
    TransferResult run(JobContext& context) final;

    const std::string& title() const { return title_; }
    // Filled when the work succeeded with a report; shared, so the queued job's completion reads it
    // after the queue let the job go.
    const std::shared_ptr<std::optional<CommandReport>>& report() const { return report_; }

protected:
    // The work, on the job's worker, honouring the context's control. Failures it records instead
    // of throwing (`failures`, in order) end the job as failed too.
    virtual std::optional<CommandReport> work(JobContext& context, std::vector<TransferFailure>& failures) = 0;

private:
    std::string title_;
    std::shared_ptr<std::optional<CommandReport>> report_ = std::make_shared<std::optional<CommandReport>>();
};

// Unpack: each archive into a new subfolder of the destination, or straight into it through the
// protected move with its conflict and error questions (the context's). The first failing archive
// ends the job; archives before it stay unpacked, those after it are not touched. A failure of the
// move keeps the move's own failures.
class UnpackJob : public CommandJob {
public:
    UnpackJob(std::string title, std::vector<std::filesystem::path> archives, bool ownSubfolders,
              std::filesystem::path destination);

    // The subfolder name for an archive: its name without ".zip", ".tgz", ".tar.gz", ...; a counter
    // " (2)", " (3)", ... when something is there already.
    static std::string subfolderName(const std::filesystem::path& archive, const HeldFolder& destination);

protected:
    std::optional<CommandReport> work(JobContext& context, std::vector<TransferFailure>& failures) override;

private:
    void unpackIntoSubfolder(const std::filesystem::path& archive, const HeldFolder& destination, JobContext& context);
    // False when the move failed; its failures are added.
    bool unpackStraight(const std::filesystem::path& archive, JobContext& context,
                        std::vector<TransferFailure>& failures);
    // The unpack's hidden folder with what is left in it goes, and its record closes; only while the
    // held folder is still at its name.
    static void removeHiddenFolder(const HeldFolder& destination, const HeldFolder& hidden, SafeCopyRecord& record,
                                   const std::exception_ptr& error);

    std::vector<std::filesystem::path> archives_;
    bool ownSubfolders_;
    std::filesystem::path destination_;
};

// Test Archive: reads everything through; the report names the archive.
class TestArchiveJob : public CommandJob {
public:
    TestArchiveJob(std::string title, FileItem item) : CommandJob(std::move(title)), item_(std::move(item)) {}

protected:
    std::optional<CommandReport> work(JobContext& context, std::vector<TransferFailure>& failures) override;

private:
    FileItem item_;
};

// Pack: the sources into a new archive of the chosen format (".DS_Store" files left out of ZIPs).
class PackJob : public CommandJob {
public:
    PackJob(std::string title, std::filesystem::path target, std::vector<std::filesystem::path> sources,
            ArchiveService::Format format)
        : CommandJob(std::move(title)), target_(std::move(target)), sources_(std::move(sources)), format_(format) {}

protected:
    std::optional<CommandReport> work(JobContext& context, std::vector<TransferFailure>& failures) override;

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
