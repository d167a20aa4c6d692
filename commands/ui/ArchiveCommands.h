#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>

#include "archives/ArchiveJobs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace skerro {

class FileCommandHost;
class QueueJob;
class TransferQueue;

// The pack dialog: the archive's full path and its format. "Pack" (default) and "Cancel".
class PackDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* objectNameForTests = "PackDialog";
    PackDialog(const std::string& message, const std::string& path, QWidget* parent = nullptr);
    // The typed path, "~" expanded; the chosen format.
    std::filesystem::path target() const;
    ArchiveService::Format format() const;

private:
    // Tests reach the widgets through tests/commands/ui/PackDialogTestAccess.h.
    friend struct PackDialogTestAccess;
    std::string proposed_;  // the proposed path's bytes; the field shows them as text
    QLineEdit* field_ = nullptr;
    QComboBox* formats_ = nullptr;
    QPushButton* pack_ = nullptr;
};

// The unpack dialog: the destination and whether each archive gets its own subfolder.
class UnpackDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* objectNameForTests = "UnpackDialog";
    UnpackDialog(const std::string& message, const std::string& informativeText, QWidget* parent = nullptr);
    QCheckBox* ownSubfolders() const { return ownSubfolders_; }

private:
    QCheckBox* ownSubfolders_ = nullptr;
    QPushButton* unpack_ = nullptr;
};

// Pack…, Unpack… and Test Archive of the main window: each asks what it must and runs its work as a
// queue job (pausable, cancellable, in the progress window after a second); when the job ends both
// panels reload, then a failure alert ("Pack failed") or the work's report shows. The window owns
// the one object; jobs hold it weakly.
class ArchiveCommands : public std::enable_shared_from_this<ArchiveCommands> {
public:
    // A null queue is the shared one.
    static std::shared_ptr<ArchiveCommands> make(FileCommandHost& host, TransferQueue* queue = nullptr);

    void pack();
    void unpack();
    void testArchive();

    // Queues the command under its title, its conflict and error questions asked on the main
    // thread; returns the queued job.
    std::shared_ptr<QueueJob> enqueueCommandJob(std::unique_ptr<CommandJob> body);

private:
    ArchiveCommands(FileCommandHost& host, TransferQueue* queue) : host_(host), queue_(queue) {}
    std::filesystem::path destinationFolder() const;

    FileCommandHost& host_;
    TransferQueue* queue_;
};

}  // namespace skerro
