/*
 * Sends key clicks to two fields of a shown window and counts how often its delegate is asked and
 * told, so Escape and close() are seen to make the same pair of calls. The counters run through
 * the whole test, so each expected number rests on the steps before it.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "settings/ui/EscapeClosingWindow.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

struct RecordingDelegate : EscapeClosingWindow::Delegate {
    bool allow = true;
    int asked = 0;
    int closed = 0;
    bool windowShouldClose(EscapeClosingWindow&) override {
        ++asked;
        return allow;
    }
    void windowWillClose(EscapeClosingWindow&) override { ++closed; }
};

// A field that uses Escape itself, as an editor cancelling its edit does.
class CancellingField : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            // An accepted key event is not passed on to the parent widget, so the window never
            // sees this Escape.
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

}  // namespace

TEST(EscapeClosingWindowTest, EscapeClosesLikeTheCloseButtonUnlessSomethingUsesIt) {
    EscapeClosingWindow window;
    RecordingDelegate delegate;
    window.setDelegate(&delegate);
    auto* field = new QLineEdit(&window);
    auto* cancelling = new CancellingField();
    cancelling->setParent(&window);
    window.show();

    QTest::keyClick(cancelling, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible()) << "a child that used Escape keeps the window open";
    QTest::keyClick(field, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_TRUE(window.isVisible()) << "Ctrl+Escape is another shortcut";

    // A refusal leaves the window visible. The count of 1 also shows that the two key clicks above
    // never reached the delegate.
    delegate.allow = false;
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_EQ(delegate.closed, 0);

    delegate.allow = true;
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_EQ(delegate.closed, 1);

    // The close button (a close request from the window system) takes the same road.
    window.show();
    // Third question, second close: the earlier refusal raised only the first counter.
    window.close();
    EXPECT_EQ(delegate.asked, 3);
    EXPECT_EQ(delegate.closed, 2);
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose)) << "closing hides; the controller owns the window";
}
