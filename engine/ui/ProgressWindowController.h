#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "engine/FileRateSampler.h"
#include "engine/JobFileLog.h"
#include "platform/NotificationCenter.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;

namespace skerro {

class FileListModel;
class ProgressWindow;
class QueueJob;

// Shows one queued job's progress in a small window of its own: the file being worked on, bytes and
// files with bars and percentages, speed, time left, the source and destination folders, and the list
// of files the job has touched. It follows the job through the queue's change notification and closes
// as soon as the job has ended; Pause/Resume, Cancel (Escape) and "Continue in Background" (Return,
// which closes the window and makes sure the queue pane shows) steer it. Everything it shows comes
// from the job's TransferProgress and file log; the texts are decided by ProgressWindowState.
//
// Callers enqueue their job and then ask for the window with show(job, progressWindowDelay) (through
// showProgressWindow when they do not know the user interface). Main thread only.
class ProgressWindowController : public QObject, public std::enable_shared_from_this<ProgressWindowController> {
    Q_OBJECT

public:
    // The user default that says whether the file list shows; a missing or non-Boolean value shows it.
    static constexpr const char* showsFileListKey = "ProgressWindowShowsFileList";

    // The controllers whose windows are open, in the order they opened. It keeps each alive while its
    // window is open.
    static std::vector<std::shared_ptr<ProgressWindowController>>& openWindows();

    // Opens a window for the job after the delay, unless the job has ended by then.
    static void show(const std::shared_ptr<QueueJob>& job, double afterSeconds);
    // Opens a window for the job now, unless it has ended. Another window of the same job may be open.
    static void show(const std::shared_ptr<QueueJob>& job);
    // The queue pane's way: nothing for an ended job; brings the job's open window to the front, or
    // else opens one.
    static void open(const std::shared_ptr<QueueJob>& job);
    // The window a question of the job belongs to: the job's open progress window, else the
    // program's main window, else none.
    static QWidget* questionParent(const std::shared_ptr<QueueJob>& job);

    // Builds the window and fills it from the job; show() presents it.
    explicit ProgressWindowController(std::shared_ptr<QueueJob> job);
    ~ProgressWindowController() override;
    ProgressWindowController(const ProgressWindowController&) = delete;
    ProgressWindowController& operator=(const ProgressWindowController&) = delete;

    const std::shared_ptr<QueueJob>& job() const { return job_; }

    // Shows the job's latest progress; closes the window once the job has ended.
    void update();
    // Copies the job's file log into the list when it changed (or when forced) and the list shows;
    // the list follows the newest file unless the user has scrolled up. The summary always updates.
    void refreshFileList(bool force);
    void applyTheme();

    // The window's actions.
    void toggleList();
    void togglePause();
    void cancelJob();
    void background();

    // The window's parts, for tests.
    const std::string& iconExtension() const { return iconExtension_; }
    const FileRateSampler& fileRate() const { return fileRate_; }

private:
    // Tests reach the widgets through tests/engine/ui/ProgressWindowControllerTestAccess.h.
    friend struct ProgressWindowControllerTestAccess;
    QWidget* window() const;
    friend class ProgressWindow;

    void buildContent();
    QWidget* makeHeader();
    QWidget* makeLeftRow();
    QWidget* makePlaces();
    QWidget* makeListHeader();
    void setUpFileTable();
    QWidget* makeButtons();
    QWidget* makeBlock(const QString& title, QProgressBar* bar, QLabel* value, QLabel* percent);
    void updateIcon(const std::string& extension);
    void windowWillClose();

    std::shared_ptr<QueueJob> job_;
    QPointer<ProgressWindow> window_;
    std::optional<NotificationCenter::Observation> observer_;
    std::optional<NotificationCenter::Observation> themeObserver_;

    QLabel* icon_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QProgressBar* bytesBar_ = nullptr;
    QProgressBar* filesBar_ = nullptr;
    QLabel* bytesValue_ = nullptr;
    QLabel* filesValue_ = nullptr;
    QLabel* bytesPercent_ = nullptr;
    QLabel* filesPercent_ = nullptr;
    QLabel* leftLabel_ = nullptr;
    QLabel* remainingLabel_ = nullptr;
    QLabel* fromLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QToolButton* listToggle_ = nullptr;
    QLabel* listSummary_ = nullptr;
    QTableView* table_ = nullptr;
    FileListModel* model_ = nullptr;
    QWidget* listScroll_ = nullptr;
    QWidget* bytesBlock_ = nullptr;
    QWidget* filesBlock_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* backgroundButton_ = nullptr;

    std::string iconExtension_;
    bool hasIcon_ = false;
    std::int64_t logRevision_ = -1;
    FileRateSampler fileRate_;
};

}  // namespace skerro
