#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/NotificationCenter.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace skerro {

class QueueJob;

// One row of the queue pane: the job's title and current file, a bar, its status line, and buttons to
// pause or resume, cancel and open its progress window. It holds its job weakly: a job gone from the
// queue leaves the buttons without effect.
class JobCellView : public QWidget {
    Q_OBJECT

public:
    explicit JobCellView(QWidget* parent = nullptr);

    // Shows the job's state and progress (QueueRowState).
    void configure(const std::shared_ptr<QueueJob>& job);
    std::shared_ptr<QueueJob> job() const { return job_.lock(); }

    // The row's actions, on the shared queue.
    void togglePause();
    void cancelJob();
    void showDetails();

    // Called on a double click anywhere in the row but its buttons.
    std::function<void(JobCellView&)> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Tests reach the widgets through tests/engine/ui/JobCellViewTestAccess.h.
    friend struct JobCellViewTestAccess;
    QLabel* titleLabel_;
    QLabel* detail_;
    QProgressBar* bar_;
    QToolButton* details_;
    QToolButton* pause_;
    QToolButton* cancel_;
    std::weak_ptr<QueueJob> job_;
};

// The transfer queue pane: a header with the title, the count of active jobs and "Clear Finished",
// and one row per job of the shared queue, newest first. It keeps no state beyond its views and reads
// the queue at every change the queue announces, reconfiguring only the changed job's row when it can.
// The main window creates it, places view() and calls applyTheme() when the theme changes. Main
// thread only.
class TransferQueueViewController : public QObject {
    Q_OBJECT

public:
    explicit TransferQueueViewController(QObject* parent = nullptr);
    ~TransferQueueViewController() override;

    // The pane, built on first use; whoever places it owns it.
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    void applyTheme();
    // A change of the queue: reconfigures the named job's row when it is on screen and the rows are
    // still the queue's, else reloads every row; then the header count.
    void refresh(const QueueJob* changed);
    // The header button's action.
    void clearFinished();
    // The rows' double-click: the progress window of the row's job (nothing for an ended job or a row
    // beyond the list).
    void openProgress(int row);

    // The queue's jobs, newest first: the rows.
    static std::vector<std::shared_ptr<QueueJob>> rowJobs();

    JobCellView* cell(int row) const;

private:
    // Tests reach the widgets through tests/engine/ui/TransferQueueViewControllerTestAccess.h.
    friend struct TransferQueueViewControllerTestAccess;
    void build();
    void reloadTable();
    void updateSummary();

    QPointer<QWidget> view_;
    QTableWidget* table_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    std::optional<NotificationCenter::Observation> observer_;
};

}  // namespace skerro
