#include "archives/ArchiveJobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "archives/ArchiveService.h"
#include "archives/ArchiveSupport.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/HeldFolder.h"
#include "engine/QueueJob.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Uuid.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

// "name (3)" gives "name"; anything else stays.
std::string withoutCounter(const std::string& stem) {
    if (stem.empty() || stem.back() != ')') return stem;
    const std::size_t open = stem.rfind(" (");
    if (open == std::string::npos || open + 3 > stem.size() - 1) return stem;
    for (std::size_t i = open + 2; i + 1 < stem.size(); ++i)
        if (stem[i] < '0' || stem[i] > '9') return stem;
    return stem.substr(0, open);
}

// The subfolder name for `archive` among the names `taken` tells of.
std::string freeSubfolderName(const fs::path& archive, const std::function<bool(const std::string&)>& taken) {
    fs::path base = archive.filename();
    base.replace_extension();
    if (lowercased(base.extension().string()) == ".tar") base.replace_extension();
    const std::string name = base.filename().string();
    if (!taken(name)) return name;
    const bool hasExtension = name.find('.') != std::string::npos && name.rfind('.') != 0;
    const std::string extension = hasExtension ? name.substr(name.rfind('.') + 1) : "";
    const std::string stem = withoutCounter(hasExtension ? name.substr(0, name.rfind('.')) : name);
    for (long k = 2;; ++k) {
        std::string candidate = stem + " (" + std::to_string(k) + ")";
        if (hasExtension) candidate += "." + extension;
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace

TransferResult CommandJob::run(JobContext& context) {
    TransferProgress running = QueueJob::startingProgress(title_);
    running.phase = TransferProgress::Phase::running;
    context.report(running);
    TransferResult result;
    std::vector<TransferFailure> recorded;
    try {
        *report_ = work(context, recorded);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isCancellation(error))
            result.cancelled = true;
        else
            context.recordFailure(title_, error);
    }
    result.failures = std::move(recorded);
    result.failures.insert(result.failures.end(), context.failures().begin(), context.failures().end());
    if (!result.cancelled && result.failures.empty()) result.processedFiles = 1;
    return result;
}

UnpackJob::UnpackJob(std::string title, std::vector<fs::path> archives, bool ownSubfolders, fs::path destination)
    : CommandJob(std::move(title)),
      archives_(std::move(archives)),
      ownSubfolders_(ownSubfolders),
      destination_(std::move(destination)) {}

std::string UnpackJob::subfolderName(const fs::path& archive, const HeldFolder& destination) {
    return freeSubfolderName(archive,
                             [&](const std::string& candidate) { return destination.entry(candidate).has_value(); });
}

std::optional<CommandReport> UnpackJob::work(JobContext& context, std::vector<TransferFailure>& failures) {
    // The subfolders are made in the folder as it was when the job began, through its descriptor.
    std::optional<HeldFolder> destination;
    if (ownSubfolders_) destination.emplace(HeldFolder::open(destination_));
    for (const fs::path& archive : archives_) {
        context.control().checkpoint();
        if (destination)
            unpackIntoSubfolder(archive, *destination, context);
        else if (!unpackStraight(archive, context, failures))
            break;
    }
    return std::nullopt;
}

void UnpackJob::unpackIntoSubfolder(const fs::path& archive, const HeldFolder& destination, JobContext& context) {
    ArchiveService::unpackArchiveIntoNewFolder(archive, destination, subfolderName(archive, destination),
                                               &context.control(), {&SafeCopyStore::shared(), context.queueJobID});
}

bool UnpackJob::unpackStraight(const fs::path& archive, JobContext& context, std::vector<TransferFailure>& failures) {
    // Extracted whole into a hidden folder of its own on the destination's volume (its free space is
    // what bounds the extraction), then moved out through the protected move. The unpack's record
    // names the hidden folder from before it is made until it is gone, so the recovery check of a
    // crash at any point finishes the move or removes the folder. The folder is held from the moment
    // it is made: the move lists and takes its items through it, never by its name, which the owner
    // of the destination can give to anything meanwhile.
    SafeCopyStore& store = SafeCopyStore::shared();
    const HeldFolder destination = HeldFolder::open(destination_);
    const std::string name = ".SkerroDuvane-Staging-" + Uuid::random().uuidString();
    std::optional<ArchiveService::HiddenUnpack> hidden = ArchiveService::unpackArchiveIntoNewFolder(
        archive, destination, name, &context.control(), {&store, context.queueJobID, true});
    if (!hidden) throw DuvaneError::general(localized("Recovery requires manual review."));
    const HeldFolder& folder = hidden->folder;
    const fs::path staging = folder.path();
    bool moved = true;
    std::exception_ptr error;
    try {
        std::vector<fs::path> staged;
        for (const std::string& item : folder.names()) staged.push_back(folder.pathOf(item));
        std::sort(staged.begin(), staged.end());
        FileTransferJob::Options options;
        options.queueJobID = context.queueJobID;
        options.withinRecord = hidden->record.id;
        options.sourceFolder = &folder;
        FileTransferJob move(FileTransferJob::Kind::move, staged, destination_, context.sharedControl(), options);
        // Asked through this job's prompt; its progress is not this job's.
        JobContext moving = context.child();
        moving.progressHandler = {};
        // The question names the item as the user knows it, the archive's entry, never the hidden
        // staging folder it waits in.
        const auto asEntry = [staging, archive](const fs::path& item) {
            const fs::path inside = item.lexically_relative(staging);
            return inside.empty() || *inside.begin() == ".." ? item : archive / inside;
        };
        if (moving.conflictHandler)
            moving.conflictHandler = [ask = moving.conflictHandler, asEntry](const ConflictRequest& request) {
                ConflictRequest shown = request;
                shown.source = asEntry(request.source);
                return ask(shown);
            };
        if (moving.errorHandler)
            moving.errorHandler = [ask = moving.errorHandler, asEntry](const std::exception_ptr& error,
                                                                       const fs::path& item) {
                return ask(error, asEntry(item));
            };
        const TransferResult result = move.run(moving);
        if (result.cancelled) throw DuvaneError::cancelled();
        if (!result.failures.empty()) {
            failures.insert(failures.end(), result.failures.begin(), result.failures.end());
            moved = false;
        } else if (result.skipped > 0) {
            throw DuvaneError::general(
                localized("Some items were not transferred. The original archive remains unchanged."));
        }
    } catch (...) {
        error = std::current_exception();
    }
    removeHiddenFolder(destination, folder, hidden->record, error);
    if (error) std::rethrow_exception(error);
    return moved;
}

void UnpackJob::removeHiddenFolder(const HeldFolder& destination, const HeldFolder& hidden, SafeCopyRecord& record,
                                   const std::exception_ptr& error) {
    SafeCopyStore& store = SafeCopyStore::shared();
    // Moved away from its name, it is no longer where its record says: left as it is, with what the
    // move had not taken, for the recovery check to finish once it is back, or for review.
    if (!hidden.inPlace()) throw DuvaneError::general(localized("Recovery requires manual review."));
    // Stored before what is left goes, so a crash meanwhile is never taken for items still to move.
    record.setState(SafeCopyRecord::State::sourceRemovalPending);
    store.write(record);
    if (!destination.removeEntered(hidden)) throw DuvaneError::general(localized("Recovery requires manual review."));
    destination.flush();
    if (!error)
        record.setState(SafeCopyRecord::State::completed);
    else if (isCancellation(error))
        record.setState(SafeCopyRecord::State::cancelled);
    else
        record.setState(SafeCopyRecord::State::failed, errorDescription(error));
    // Stored as a job's write (keeping the journal's spares), which the crash tests can stop halfway:
    // between the folder's removal and this state.
    store.writeAlong({&record}, {});
    store.discardIfFinished(record);
    store.dropSpares();
}

std::optional<CommandReport> TestArchiveJob::work(JobContext& context, std::vector<TransferFailure>&) {
    ArchiveService::testArchive(item_.url, &context.control());
    return CommandReport{localizedFormat("“%@” is OK.", {item_.name}), localized("No errors found.")};
}

std::optional<CommandReport> PackJob::work(JobContext& context, std::vector<TransferFailure>&) {
    ArchiveService::packArchive(target_, sources_, format_, &context.control(), false);
    return std::nullopt;
}

namespace PackNaming {

const std::vector<Choice>& choices() {
    static const std::vector<Choice> table = {
        {"ZIP (.zip)", ArchiveService::Format::zip, ".zip"},
        {"TAR.GZ (.tar.gz)", ArchiveService::Format::tarGz, ".tar.gz"},
        {"TAR (.tar)", ArchiveService::Format::tar, ".tar"},
    };
    return table;
}

std::string defaultBaseName(const std::vector<FileItem>& items, const fs::path& currentFolder) {
    if (items.size() != 1) return currentFolder.filename().string();
    const FileItem& item = items.front();
    const std::string extension = item.fileExtension();
    if (extension.empty()) return item.name;
    return item.name.substr(0, item.name.size() - extension.size() - 1);
}

std::string renamedForChoice(const std::string& text, int index) {
    const std::string lower = lowercasedKeepingInvalidBytes(text);
    std::string base = text;
    for (const char* suffix : {".tar.gz", ".zip", ".tar"}) {
        const std::string s(suffix);
        if (lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0) {
            base = text.substr(0, text.size() - s.size());
            break;
        }
    }
    const auto& table = choices();
    const std::size_t row = index < 0 || static_cast<std::size_t>(index) >= table.size() ? 0 : std::size_t(index);
    return base + table[row].suffix;
}

}  // namespace PackNaming

bool isArchiveItem(const FileItem& item) {
    return !item.isParentLink && ArchiveService::archiveKind(item.url).has_value();
}

}  // namespace skerro
