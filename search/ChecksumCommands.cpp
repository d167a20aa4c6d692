/*
 * Writes and checks SHA-256 lists for the files in a panel. A command filters its input on the
 * calling thread, asks about an overwrite where needed, and packs a writer or verifier into a
 * closure that owns copies of its data. That closure becomes the single step of a queued job, and
 * its outcome travels to the job's completion through a shared report slot that stays empty when
 * there is nothing to show. The job holds the UI weakly and never refers to the command object, so
 * both may go away while it runs.
 */
#include "search/ChecksumCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/SystemErrors.h"
#include "engine/OpenDescriptor.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/TransferQueue.h"
#include "platform/DurableWrite.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The process's umask without changing it (umask(2) can only be read by setting it, which races with
// other threads creating files).
mode_t currentUmask() {
    // The value is octal text after a tab: for "Umask:", a tab and "0022", substr(6) drops the
    // label, stoul skips the tab and base 8 gives 022. When the file cannot be read or has no such
    // line, 022 is assumed.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    return 022;
}

// Non-blocking, so a named pipe or a device in the selection cannot stall the queue's worker; only a
// regular file is read.
std::string digestOfRegularFile(const FileItem& item, OperationControl& control) {
    // Must come before the open, since the descriptor stays on whatever file the path named at
    // that moment.
    downloadCloudFiles({item.url}, &control);
    OpenDescriptor fd(::open(item.url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) throwSystemError(errno, item.url);
    // Asks the descriptor, not the path, so the file whose type is checked is the one that gets
    // hashed even if the path is replaced meanwhile. The open follows links, so a link to a
    // regular file is hashed by its content.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throwSystemError(errno, item.url);
    if (!S_ISREG(status.st_mode))
        throw DuvaneError::general(localizedFormat("“%@” is not a regular file.", {sanitizedUTF8(item.name)}));
    return Checksum::sha256OfOpenFile(fd.get(), item.url, &control);
}

std::string shownName(const std::string& name) { return escapedControlCharacters(name); }

}  // namespace

// ---- The job bodies ----

ChecksumFileWriter::ChecksumFileWriter(std::vector<FileItem> files, fs::path checksumFile)
    : files_(std::move(files)), checksumFile_(std::move(checksumFile)) {}

void ChecksumFileWriter::run(OperationControl& control, const ChecksumFileHandler& onFile) const {
    // A name the list cannot hold fails the run, naming it, before any file is read.
    std::vector<Checksum::Entry> names;
    // The digests are placeholders of the right length. formatChecksumFile examines names alone,
    // and its text is dropped here: the call is made for its exception.
    for (const FileItem& item : files_) names.emplace_back(item.name, std::string(64, '0'));
    Checksum::formatChecksumFile(names);

    std::vector<Checksum::Entry> entries;
    entries.reserve(files_.size());
    for (const FileItem& item : files_) {
        // A cancel takes effect between files here and, through the control passed on, inside the
        // hashing of a long one. The name is reported before the hashing so that the progress
        // shows the file being worked on.
        control.checkpoint();
        if (onFile) onFile(item.name);
        entries.emplace_back(item.name, digestOfRegularFile(item, control));
    }
    const std::string text = Checksum::formatChecksumFile(entries);
    // The last point where a cancel leaves the old list in place; the write that follows does not
    // look at the control.
    control.checkpoint();
    try {
        // The mode is worked out here rather than left to the system: a umask of 022 gives 0644,
        // and 077 gives 0600.
        writeFileDurably(checksumFile_, text, 0666 & ~currentUmask());
    } catch (...) {
        // Whatever the write threw goes through DuvaneError::fromErrno with the list's path, so
        // that the error names the list.
        std::rethrow_exception(DuvaneError::fromErrno(checksumFile_, std::current_exception()));
    }
}

ChecksumVerifier::ChecksumVerifier(fs::path checksumFile) : checksumFile_(std::move(checksumFile)) {}

// A file that differs or is missing is a line of the report, not an exception, so such a run still
// ends normally. An exception means that the list itself could not be read or that the run was
// cancelled.
ChecksumReport ChecksumVerifier::run(OperationControl& control) const {
    return checksumReport(Checksum::verifyChecksums(checksumFile_, &control));
}

// ---- Texts ----

std::string checksumResultLine(const Checksum::VerifyResult& result) {
    using State = Checksum::VerifyResult::State;
    const std::string name = shownName(result.name);
    switch (result.state) {
        case State::ok: return "✓ " + name;
        case State::mismatch: return "✗ " + name + " – " + localized("checksum differs");
        case State::missing: return "? " + name + " – " + localized("missing");
        case State::unreadable: return "! " + name + " – " + localized("unreadable");
    }
    // Reached only by a value outside the four states; the switch has no default.
    return name;
}

// Every state but ok counts as failed: one match, one mismatch and one missing file give "2 of 3
// files failed." Line feeds go between the results, with none after the last.
ChecksumReport checksumReport(const std::vector<Checksum::VerifyResult>& results) {
    std::size_t failed = 0;
    std::string text;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].state != Checksum::VerifyResult::State::ok) ++failed;
        if (i > 0) text += '\n';
        text += checksumResultLine(results[i]);
    }
    ChecksumReport report;
    report.heading = failed > 0 ? localizedFormat("%ld of %ld files failed.", {failed, results.size()})
                                : localizedFormat("All %ld files are OK.", {results.size()});
    report.text = std::move(text);
    return report;
}

// A single "a.txt" gives "a.txt.sha256", while several files in "/home/docs" give "docs.sha256".
// The root folder has no name in either attempt below and ends up as "checksums.sha256".
std::string checksumFileName(const std::vector<FileItem>& files, const fs::path& folder) {
    if (files.size() == 1) return files.front().name + ".sha256";
    std::string base = folder.filename().string();
    if (base.empty()) base = folder.parent_path().filename().string();  // "/a/b/" names b
    if (base.empty()) base = "checksums";
    return base + ".sha256";
}

// ---- The commands ----

ChecksumCommands::ChecksumCommands(std::shared_ptr<ChecksumCommandUI> ui, TransferQueue* queue)
    : ui_(std::move(ui)), queue_(queue != nullptr ? *queue : TransferQueue::shared()) {}

// Folders, packages and the parent link are dropped without a message, so a mixed selection still
// works on its files. The alert appears only when nothing is left.
void ChecksumCommands::createChecksums(const std::vector<FileItem>& selected, const fs::path& folder) {
    std::vector<FileItem> files;
    for (const FileItem& item : selected)
        if (!item.isDirectory && !item.isPackage && !item.isParentLink) files.push_back(item);
    if (files.empty()) {
        ui_->showAlert(localized("Select one or more files."), "", true);
        return;
    }
    // Has to be computed before the files are moved into the writer below, because the name
    // depends on them.
    const fs::path target = folder / checksumFileName(files, folder);
    struct stat status {};
    // lstat rather than stat, so a link whose target is gone still counts as something to
    // overwrite and brings up the question.
    if (::lstat(target.c_str(), &status) == 0 &&
        !ui_->confirm(localized("Overwrite checksum file?"), sanitizedUTF8(target.string()), localized("Overwrite")))
        return;
    ChecksumFileWriter writer(std::move(files), target);
    // The work returns an empty report, so a successful run reloads the panels and opens no
    // window.
    enqueueCommandJob(localized("Create Checksums (SHA-256)"), target,
                      [writer = std::move(writer)](OperationControl& control, const ChecksumFileHandler& onFile) {
                          writer.run(control, onFile);
                          return std::optional<ChecksumReport>();
                      });
}

void ChecksumCommands::verifyChecksums(const std::optional<FileItem>& cursor) {
    std::string extension = cursor ? cursor->fileExtension() : std::string();
    // Only ASCII letters are lowered, enough to accept "LIST.SHA256" without depending on the
    // locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The test for an absent cursor must stay first: the others dereference it.
    if (!cursor || cursor->isDirectory || cursor->isParentLink || extension != "sha256") {
        ui_->showAlert(localized("Put the cursor on a .sha256 file."), "", true);
        return;
    }
    ChecksumVerifier verifier(cursor->url);
    enqueueCommandJob(localized("Verify Checksums"), cursor->url,
                      [verifier = std::move(verifier)](OperationControl& control, const ChecksumFileHandler&) {
                          return std::optional<ChecksumReport>(verifier.run(control));
                      });
}

namespace {

// A checksum list written or checked as a queued job. The list is written in one step (so a failed
// run leaves an existing list as it was) and checked in one pass, so the work is the job's one step:
// when it fails the context asks Retry / Skip / Skip All / Cancel once, under the list's path.
class ChecksumJob : public Job {
public:
    using Work =
        std::function<std::optional<ChecksumReport>(OperationControl& control, const ChecksumFileHandler& onFile)>;

    ChecksumJob(std::string title, fs::path file, Work work, std::shared_ptr<std::optional<ChecksumReport>> report)
        : title_(std::move(title)), file_(std::move(file)), work_(std::move(work)), report_(std::move(report)) {}

    // The lambda refers to the local snapshot, so it may run only while performOnly is still on
    // the stack. The report is assigned after the work returns, so a throwing attempt stores
    // nothing. Another attempt starts again from the first file, which works because the writer
    // and verifier are const in run and use up none of their data.
    TransferResult run(JobContext& context) override {
        TransferProgress snapshot = QueueJob::startingProgress(title_);
        snapshot.phase = TransferProgress::Phase::running;
        context.report(snapshot);
        return context.performOnly(file_, 1, [&] {
            *report_ = work_(context.control(), [&](const std::string& name) {
                snapshot.currentFile = name;
                context.report(snapshot);
            });
        });
    }

private:
    std::string title_;
    fs::path file_;
    Work work_;
    std::shared_ptr<std::optional<ChecksumReport>> report_;
};

}  // namespace

void ChecksumCommands::enqueueCommandJob(const std::string& title, const fs::path& file, Work work) {
    // Written by the work before the job ends, read by the completion after it.
    auto report = std::make_shared<std::optional<ChecksumReport>>();
    auto job = std::make_shared<QueueJob>(title, std::make_shared<OperationControl>(), std::nullopt,
                                          std::make_unique<ChecksumJob>(title, file, std::move(work), report));
    // Set before the job is queued, since the worker may finish it at once. The panels reload
    // before any window opens, so a new list is already visible behind it. Failures are tested
    // first and therefore win over a cancel, and the report must be present as well as the run
    // uncancelled.
    job->completion = [title, report, weakUI = std::weak_ptr<ChecksumCommandUI>(ui_)](const TransferResult& result) {
        const std::shared_ptr<ChecksumCommandUI> ui = weakUI.lock();
        if (!ui) return;
        ui->reloadPanels();
        if (!result.failures.empty())
            ui->showAlert(localizedFormat("%@ failed", {title}), result.failures.front().message, false);
        else if (!result.cancelled && *report)
            ui->showReport(title, (*report)->heading, (*report)->text);
    };
    queue_.enqueue(job);
    showProgressWindow(job, slowProgressWindowDelay);
}

}  // namespace skerro
