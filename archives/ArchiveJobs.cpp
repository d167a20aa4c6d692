#include "archives/ArchiveJobs.h"

#include <sys/stat.h>

#include "archives/ArchiveSupport.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/FileSystemSupport.h"
#include "engine/QueueJob.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

bool somethingAt(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// "name (3)" gives "name"; anything else stays.
std::string withoutCounter(const std::string& stem) {
    if (stem.empty() || stem.back() != ')') return stem;
    const std::size_t open = stem.rfind(" (");
    if (open == std::string::npos || open + 3 > stem.size() - 1) return stem;
    for (std::size_t i = open + 2; i + 1 < stem.size(); ++i)
        if (stem[i] < '0' || stem[i] > '9') return stem;
    return stem.substr(0, open);
}

}  // namespace

std::shared_ptr<QueueJob> makeCommandJob(const std::string& title, CommandWork work,
                                         std::shared_ptr<std::optional<CommandReport>> report) {
    return std::make_shared<QueueJob>(
        title, nullptr, std::nullopt,
        [title, work = std::move(work), report](QueueJob& job, const QueueJob::ProgressCallback& progress) {
            TransferProgress running = QueueJob::startingProgress(title);
            running.phase = TransferProgress::Phase::running;
            if (progress) progress(running);
            TransferResult result;
            try {
                *report = work(*job.control());
                result.processedFiles = 1;
            } catch (const DuvaneError& error) {
                if (error.isCancelled()) {
                    result.cancelled = true;
                } else {
                    result.failures.push_back(TransferFailure::of(title, error));
                }
            } catch (...) {
                result.failures.push_back(TransferFailure::of(title, std::current_exception()));
            }
            return result;
        });
}

UnpackJob::UnpackJob(std::vector<fs::path> archives, bool ownSubfolders, fs::path destination)
    : archives_(std::move(archives)), ownSubfolders_(ownSubfolders), destination_(std::move(destination)) {}

std::string UnpackJob::subfolderName(const fs::path& archive, const fs::path& destination) {
    fs::path base = archive.filename();
    base.replace_extension();
    if (lowercased(base.extension().string()) == ".tar") base.replace_extension();
    const std::string name = base.filename().string();
    if (!somethingAt(destination / name)) return name;
    const fs::path asPath(name);
    const bool hasExtension = name.find('.') != std::string::npos && name.rfind('.') != 0;
    const std::string extension = hasExtension ? name.substr(name.rfind('.') + 1) : "";
    const std::string stem = withoutCounter(hasExtension ? name.substr(0, name.rfind('.')) : name);
    for (long k = 2;; ++k) {
        std::string candidate = stem + " (" + std::to_string(k) + ")";
        if (hasExtension) candidate += "." + extension;
        if (!somethingAt(destination / candidate)) return candidate;
    }
}

void UnpackJob::run(const std::shared_ptr<OperationControl>& control) {
    for (const fs::path& archive : archives_) {
        control->checkpoint();
        if (ownSubfolders_)
            unpackIntoSubfolder(archive, control);
        else
            unpackStraight(archive, control);
    }
}

void UnpackJob::unpackIntoSubfolder(const fs::path& archive, const std::shared_ptr<OperationControl>& control) {
    const fs::path folder = destination_ / subfolderName(archive, destination_);
    if (::mkdir(folder.c_str(), 0777) != 0) throw posixError(folder);
    try {
        ArchiveService::unpackArchive(archive, folder, control.get(), {&SafeCopyStore::shared(), queueJobID});
    } catch (...) {
        // Only while it is still empty: nothing that was published is taken away.
        ::rmdir(folder.c_str());
        throw;
    }
}

void UnpackJob::unpackStraight(const fs::path& archive, const std::shared_ptr<OperationControl>& control) {
    // On the destination's own volume, so its free space is what bounds the extraction.
    const fs::path staging = makeStagingFolder(destination_);
    try {
        ArchiveService::unpackArchive(archive, staging, control.get());
        std::vector<fs::path> staged;
        for (const std::string& name : folderEntryNames(staging)) staged.push_back(staging / name);
        FileTransferJob::Options options;
        options.queueJobID = queueJobID;
        FileTransferJob move(FileTransferJob::Kind::move, staged, destination_, control, options);
        move.conflictHandler = conflictHandler;
        move.errorHandler = errorHandler;
        const TransferResult result = move.run(true);
        if (result.cancelled) throw DuvaneError::cancelled();
        if (!result.failures.empty()) throw DuvaneError::general(result.failures.front().message);
        if (result.skipped > 0)
            throw DuvaneError::general(
                localized("Some items were not transferred. The original archive remains unchanged."));
    } catch (...) {
        removeStagingFolder(staging);
        throw;
    }
    removeStagingFolder(staging);
}

CommandReport TestArchiveJob::run(OperationControl& control) const {
    ArchiveService::testArchive(item_.url, &control);
    return {localizedFormat("“%@” is OK.", {item_.name}), localized("No errors found.")};
}

void PackJob::run(OperationControl& control) const {
    ArchiveService::packArchive(target_, sources_, format_, &control, false);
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
