#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

namespace skerro {

// The two file panels side by side with a thick divider between them. It does not arrange the panels
// itself: the workspace places them from the split ratio, and the split view moves them only while
// the user drags the divider, reporting to the main window through its callbacks. A band around the
// divider (at least 18 points wide, reaching into both panels) takes the mouse and shows the resize
// cursor; a double click in it asks for an even split.
class SkerroPanelSplitView : public QWidget {
    Q_OBJECT

public:
    explicit SkerroPanelSplitView(QWidget* parent = nullptr);

    std::function<void()> onDividerDoubleClick;
    std::function<void()> onDividerDragEnded;
    std::function<void(double position)> onDividerPositionChanged;

    bool isTrackingDivider() const { return isTrackingDivider_; }

    // The panels, left first; they become children of the split view.
    void setPanes(QWidget* left, QWidget* right);
    QWidget* leftPane() const { return left_; }
    QWidget* rightPane() const { return right_; }
    bool hasTwoPanes() const { return left_ && right_; }

    double dividerThickness() const;
    // Width minus the divider.
    double availableWidth() const { return width() - dividerThickness(); }
    // Gives the panels their frames for a divider at `position` (the left panel's width).
    void setDividerPosition(double position);
    // The panels' frames as the workspace computes them.
    void setPaneFrames(const QRect& left, const QRect& right);
    // The band that takes the mouse, in the split view's coordinates; empty without panels.
    QRect dividerHitRect() const;
    // The divider itself, between the panels.
    QRectF dividerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class DividerHandle;
    friend class DividerHandle;

    void placeHandle();
    void beginTracking();
    void dragTo(double x);
    void endTracking();

    QPointer<QWidget> left_;
    QPointer<QWidget> right_;
    DividerHandle* handle_ = nullptr;
    bool isTrackingDivider_ = false;
};

}  // namespace skerro
