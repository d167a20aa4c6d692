#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "search/ChecksumFile.h"

namespace skerro {

class OperationControl;
class TransferQueue;

// What a finished job shows in a report window.
struct ChecksumReport {
    std::string heading;
    std::string text;
    friend bool operator==(const ChecksumReport&, const ChecksumReport&) = default;
};

// Receives the name of the file being hashed, on the job's worker thread.
using ChecksumFileHandler = std::function<void(const std::string& name)>;

// The create job's body: the SHA-256 of every file, then the list written durably (with the mode a
// new file gets) in one step, so a failed or cancelled run leaves an existing list as it was. Only
// regular files are read; anything else fails the run naming it, as does a name the list cannot hold.
class ChecksumFileWriter {
public:
    ChecksumFileWriter(std::vector<FileItem> files, std::filesystem::path checksumFile);
    // Throws the first error (DuvaneError; cancelled when the control was cancelled).
    void run(OperationControl& control, const ChecksumFileHandler& onFile = {}) const;

private:
    std::vector<FileItem> files_;
    std::filesystem::path checksumFile_;
};

// The verify job's body: every listed file checked, the outcome as a report.
class ChecksumVerifier {
public:
    explicit ChecksumVerifier(std::filesystem::path checksumFile);
    // Throws what Checksum::verifyChecksums throws.
    ChecksumReport run(OperationControl& control) const;

private:
    std::filesystem::path checksumFile_;
};

// "✓ name", "✗ name – checksum differs", "? name – missing", "! name – unreadable". A control character
// in a name is shown as its escape ("\n", "\r", "\x1B"), so one result stays one line.
std::string checksumResultLine(const Checksum::VerifyResult& result);
// "All %ld files are OK." or "%ld of %ld files failed." over the results, and their lines.
ChecksumReport checksumReport(const std::vector<Checksum::VerifyResult>& results);
// The list's name: the one file's name plus ".sha256"; for several, the folder's name (or
// "checksums") plus ".sha256".
std::string checksumFileName(const std::vector<FileItem>& files, const std::filesystem::path& folder);

// What the checksum commands show and ask; the window layer gives the real ones, tests answer as told.
// Main thread only.
class ChecksumCommandUI {
public:
    virtual ~ChecksumCommandUI() = default;
    virtual void showAlert(const std::string& message, const std::string& informativeText, bool informational) = 0;
    // The non-destructive question: true only for the confirming button.
    virtual bool confirm(const std::string& message, const std::string& informativeText,
                         const std::string& confirmTitle) = 0;
    virtual void reloadPanels() = 0;
    virtual void showReport(const std::string& title, const std::string& heading, const std::string& text) = 0;
};

// The "Create Checksums (SHA-256)" and "Verify Checksums" commands: they check what the panel offers,
// ask what they must and run the work as a job of the transfer queue. When the job ends, the panels
// reload, then a failure is shown as "%@ failed" or the report in its window; a cancel shows nothing.
class ChecksumCommands {
public:
    // A null queue is the shared one.
    explicit ChecksumCommands(std::shared_ptr<ChecksumCommandUI> ui, TransferQueue* queue = nullptr);

    // `selected`: what the active panel works on; `folder`: its current folder.
    void createChecksums(const std::vector<FileItem>& selected, const std::filesystem::path& folder);
    // `cursor`: the active panel's item under the cursor.
    void verifyChecksums(const std::optional<FileItem>& cursor);

private:
    using Work =
        std::function<std::optional<ChecksumReport>(OperationControl& control, const ChecksumFileHandler& onFile)>;
    // Queues the work on `file` (the list written or read) with its progress window after a second;
    // stands in for the main window's shared command-job runner.
    void enqueueCommandJob(const std::string& title, const std::filesystem::path& file, Work work);

    std::shared_ptr<ChecksumCommandUI> ui_;
    TransferQueue& queue_;
};

}  // namespace skerro
