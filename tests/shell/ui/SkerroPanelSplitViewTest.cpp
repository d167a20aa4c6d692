/*
 * Sends mouse and key events to the divider of a split view and checks the pane widths, the three
 * divider callbacks and which widget gets a click. The fixture records the callbacks in a list and
 * two counters, and the panes count the presses that reach them. Events go to whatever childAt
 * finds at a point, so the tests also cover which widget lies on top there.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "shell/ui/SkerroPanelSplitView.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

// A pane that counts the clicks that reach it.
class Pane : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    // Double clicks are counted as well, so one that slips past the divider shows up in the same
    // number.
    void mouseDoubleClickEvent(QMouseEvent*) override { ++presses; }
};

class SkerroPanelSplitViewTest : public ::testing::Test {
protected:
    QWidget window;
    // The window owns the split view as its child. The split view in turn receives the panes in
    // SetUp, so the fixture deletes none of them.
    SkerroPanelSplitView* split = new SkerroPanelSplitView(&window);
    Pane* left = new Pane;
    Pane* right = new Pane;
    std::vector<double> positions;
    int dragEnds = 0;
    int doubleClicks = 0;

    void SetUp() override {
        // The width gives round numbers: 1407 less the 7-point divider leaves 700 for each pane.
        window.resize(1407, 400);
        split->setGeometry(0, 0, 1407, 400);
        split->setPanes(left, right);
        split->onDividerPositionChanged = [this](double position) { positions.push_back(position); };
        split->onDividerDragEnded = [this] { ++dragEnds; };
        split->onDividerDoubleClick = [this] { ++doubleClicks; };
        window.show();
        test::pumpEvents();
    }
    void TearDown() override { test::resetUi(); }

    QPoint dividerCentre() const { return split->dividerRect().center().toPoint(); }
    QWidget* handleAt(QPoint point) const { return split->childAt(point); }

    void drag(int toX, bool escape = false) {
        // The handle is looked up once, and press, move and release all go to it. Local points are
        // mapped afresh for each event because the handle may move with the divider.
        QWidget* handle = handleAt(dividerCentre());
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFrom(split, dividerCentre()));
        // Built by hand to state that the left button is held during the move, while no button
        // caused the event.
        QMouseEvent move(QEvent::MouseMove, handle->mapFrom(split, QPointF(toX, 200)),
                         handle->mapToGlobal(handle->mapFrom(split, QPointF(toX, 200))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        if (escape) {
            // No release follows, so the key alone has to end the drag.
            QTest::keyClick(handle, Qt::Key_Escape);
        } else {
            QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(split, QPoint(toX, 200)));
        }
    }
};

}  // namespace

TEST_F(SkerroPanelSplitViewTest, DraggingMovesThePanelsWithinLimitsAndReportsTheEnd) {
    EXPECT_EQ(left->width(), 700);
    drag(903);  // the divider's centre follows the pointer
    // Half of the 7-point divider is 3.5, so a pointer at 903 gives 899.5. The pane gets the whole
    // 899, and the right one starts at 899 + 7 = 906. The release adds no second position.
    EXPECT_EQ(positions, std::vector<double>{899.5});
    EXPECT_EQ(left->width(), 899);
    EXPECT_EQ(right->x(), 906);
    EXPECT_EQ(dragEnds, 1);
    EXPECT_FALSE(split->isTrackingDivider());

    // To the far left the left panel keeps 280 points.
    drag(5);
    // The pointer alone would give 5 - 3.5 = 1.5, which is raised to the minimum of 280.
    EXPECT_EQ(positions.back(), 280);
    EXPECT_EQ(left->width(), 280);
    EXPECT_EQ(dragEnds, 2);
}

TEST_F(SkerroPanelSplitViewTest, EscapeEndsTheDragWhereTheDividerIs) {
    drag(500, true);
    EXPECT_EQ(dragEnds, 1);
    EXPECT_FALSE(split->isTrackingDivider());
    // 500 - 3.5 = 496.5, cut to 496: Escape keeps the new place and does not return to 700.
    EXPECT_EQ(left->width(), 496);
}

TEST_F(SkerroPanelSplitViewTest, TheDividerBandTakesClicksThatWouldReachThePanels) {
    const QPoint centre = dividerCentre();
    // 5 points into the left panel is still the band (at least 18 points wide); 12 points is the panel.
    QTest::mouseClick(split->childAt(centre - QPoint(8, 0)), Qt::LeftButton, {},
                      split->childAt(centre - QPoint(8, 0))->mapFrom(split, centre - QPoint(8, 0)));
    EXPECT_EQ(left->presses, 0);
    // Half of an 18-point band is 9, so a point 8 from the centre hits the handle and one 13 away
    // hits the pane.
    QWidget* panel = split->childAt(centre - QPoint(13, 0));
    EXPECT_EQ(panel, left);
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->mapFrom(split, centre - QPoint(13, 0)));
    EXPECT_EQ(left->presses, 1);
    EXPECT_EQ(split->childAt(centre)->cursor().shape(), Qt::SplitHCursor);

    QWidget* handle = split->childAt(centre);
    QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->mapFrom(split, centre));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_FALSE(split->isTrackingDivider());
    // The one press is the earlier click on the left pane; the double click added none.
    EXPECT_EQ(left->presses + right->presses, 1);
}
