#pragma once

#include <QPointer>
#include <QWidget>

namespace skerro {

class SkerroPanelSplitView;

// The centre column: the panel split view on top and, below a 1-point line, either the transfer queue
// pane (when shown and there is room) or the archive inspector. Everything is placed by hand from
// MainWindowGeometry; the panels get their widths from preferredSplitRatio.
class PanelWorkspaceView : public QWidget {
    Q_OBJECT

public:
    explicit PanelWorkspaceView(QWidget* parent = nullptr);

    QPointer<SkerroPanelSplitView> panes;
    QPointer<QWidget> queue;
    QPointer<QWidget> archiveInspector;
    double preferredSplitRatio = 0.5;
    bool showsArchiveInspector = false;
    bool showsQueue = false;

    // The inspector is shown only while showsArchiveInspector; the queue only while showsQueue and no
    // inspector is shown. Both then lay out again.
    void updateAccessoryVisibility();
    void updateQueueVisibility();
    // Places the split view, its panels and the bottom slot now.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace skerro
