// The basket's view, grip and container offscreen: what they show for the basket's state, drops, and
// the stored height and expansion.
#include "basket/ui/SkerroBasketView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "basket/BasketLayout.h"
#include "basket/ui/SkerroBasketGrip.h"
#include "basket/ui/SkerroBasketViewTestAccess.h"
#include "basket/ui/SkerroSidebarContainer.h"
#include "basket/ui/SkerroSidebarContainerTestAccess.h"
#include "platform/UserDefaults.h"
#include "support/DragEvents.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

class SkerroBasketViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        // The hook that answers whether motion is reduced is shared by all views. It is cleared
        // before and after each test, so that an answer set by one test does not switch off the
        // animations of the next.
        SkerroBasketView::reducedMotion() = nullptr;
        view.resize(260, 420);
        view.show();
        test::pumpEvents();
    }
    void TearDown() override {
        SkerroBasketView::reducedMotion() = nullptr;
        test::resetUi();
    }
    // Reads the names from the row widgets and not from the model, so the checks see what the user
    // sees.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (QWidget* row : view.rows()) result.push_back(row->findChild<QLabel*>("name")->text().toStdString());
        return result;
    }

    TempTree tree{{"one/a.txt", "a"}, {"two/b.txt", "b"}};
    SkerroBasketView view;
};

TEST_F(SkerroBasketViewTest, ShowsTheHintUntilSomethingIsCollected) {
    EXPECT_TRUE(SkerroBasketViewTestAccess::hintLabel(view)->isVisibleTo(&view));
    EXPECT_EQ(SkerroBasketViewTestAccess::countLabel(view)->text(), "0");
    EXPECT_FALSE(SkerroBasketViewTestAccess::clearButton(view)->isEnabled());
    for (QPushButton* button :
         {SkerroBasketViewTestAccess::copyButton(view), SkerroBasketViewTestAccess::moveButton(view),
          SkerroBasketViewTestAccess::zipButton(view)})
        EXPECT_FALSE(button->isEnabled());

    // Adding to the model is enough: hint, count, buttons and rows have to follow before the call
    // returns, as nothing is pumped in between.
    view.model().add({tree.path("one/a.txt")});
    EXPECT_FALSE(SkerroBasketViewTestAccess::hintLabel(view)->isVisibleTo(&view));
    EXPECT_EQ(SkerroBasketViewTestAccess::countLabel(view)->text(), "1");
    EXPECT_EQ(SkerroBasketViewTestAccess::countLabel(view)->toolTip(), "1 collected items");
    EXPECT_TRUE(SkerroBasketViewTestAccess::clearButton(view)->isEnabled());
    EXPECT_TRUE(SkerroBasketViewTestAccess::copyButton(view)->isEnabled());
    EXPECT_EQ(names(), std::vector<std::string>{"a.txt"});
    // The view keeps the keys of the animations it has started, which lets the test check them
    // without waiting for any to run.
    const auto& started = view.startedAnimations();
    EXPECT_NE(std::find(started.begin(), started.end(), "basket.count"), started.end());
    EXPECT_NE(std::find(started.begin(), started.end(), "basket.rows"), started.end());

    // A job runs: the transfers stay off while items come; clearing stays possible.
    view.basket()->operationInProgress = true;
    // The flag is set directly on the basket, so the view has to be told. The add() after it
    // refreshes the view once more and must not enable the transfer buttons just because there are
    // items.
    view.refresh();
    view.model().add({tree.path("two/b.txt")});
    for (QPushButton* button :
         {SkerroBasketViewTestAccess::copyButton(view), SkerroBasketViewTestAccess::moveButton(view),
          SkerroBasketViewTestAccess::zipButton(view)})
        EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(SkerroBasketViewTestAccess::clearButton(view)->isEnabled());
    QTest::mouseClick(SkerroBasketViewTestAccess::clearButton(view), Qt::LeftButton);
    EXPECT_TRUE(view.model().entries.empty());
    EXPECT_TRUE(SkerroBasketViewTestAccess::hintLabel(view)->isVisibleTo(&view));
}

// However short the user drags the basket, the empty basket's icon and hint never cover the
// destination line or the buttons below it: the icon gives way first, and the hint keeps room for its text.
TEST_F(SkerroBasketViewTest, TheEmptyHintNeverCoversTheDestination) {
    QLabel* hint = SkerroBasketViewTestAccess::hintLabel(view);
    QLabel* icon = SkerroBasketViewTestAccess::emptyIcon(view);
    QLabel* destination = SkerroBasketViewTestAccess::destinationLabel(view);
    // Runs from the smallest height a drag can give up to the fixture's own. 252 and 253 lie on
    // either side of the height from which the icon has to be shown.
    for (int height : {static_cast<int>(BasketLayout::minimumDraggedHeight), 200, 230, 252, 253, 300, 420}) {
        view.resize(260, height);
        test::pumpEvents();
        ASSERT_TRUE(hint->isVisibleTo(&view) && destination->isVisibleTo(&view)) << height;
        EXPECT_FALSE(hint->geometry().intersects(destination->geometry())) << "hint, height " << height;
        // Below 253 the icon may be hidden, but if it is shown it has to keep clear of both
        // labels.
        if (icon->isVisibleTo(&view)) {
            EXPECT_FALSE(icon->geometry().intersects(destination->geometry())) << "icon, height " << height;
            EXPECT_FALSE(icon->geometry().intersects(hint->geometry())) << "icon over hint, height " << height;
        }
        EXPECT_LT(hint->geometry().bottom(), destination->y()) << "hint above the destination, height " << height;
        // The hint is a wrapped text, so a height that merely avoids an overlap could still cut it
        // off. Two lines of its font are the least it may have.
        EXPECT_GE(hint->height(), 2 * hint->fontMetrics().height()) << "two lines of hint, height " << height;
        // Where there is room, the icon shows above the hint.
        if (height >= 253) {
            EXPECT_TRUE(icon->isVisibleTo(&view)) << height;
        }
    }
}

TEST_F(SkerroBasketViewTest, RemovesRowsByTheirButtonsAndAnimatesAsTheSettingsSay) {
    view.model().add({tree.path("one/a.txt"), tree.path("two/b.txt")});
    ASSERT_EQ(view.rows().size(), 2u);
    // With two rows the valid tags are 0 and 1. A tag of 5 can come from a row that is already
    // gone, so it has to be ignored instead of removing something else.
    view.removeItem(5);
    EXPECT_EQ(view.model().entries.size(), 2u) << "a tag past the list does nothing";
    // Clicks the button inside the row, so the link from the button to the right entry is tested
    // too. Removing an entry touches the list only, never the file.
    QTest::mouseClick(view.rows()[0]->findChild<QToolButton*>("remove"), Qt::LeftButton);
    test::pumpEvents();
    EXPECT_EQ(names(), std::vector<std::string>{"b.txt"});
    EXPECT_TRUE(fs::exists(tree.path("one/a.txt"))) << "the original stays";

    // The removal after a job: with animation on the whole view fades and no row fade runs.
    const auto count = [&](const char* key) {
        return std::count(view.startedAnimations().begin(), view.startedAnimations().end(), std::string(key));
    };
    // Rows have already faded in and out above, so the count is taken now and compared afterwards
    // instead of being expected to be zero.
    const auto rowsBefore = count("basket.rows");
    // The value is set only around the one change it is meant for and reset straight after,
    // otherwise later changes by hand would be animated as the end of a job.
    view.basket()->automaticRemovalAnimation = true;
    view.model().clear();
    view.basket()->automaticRemovalAnimation.reset();
    EXPECT_EQ(count("basket.completed"), 1);
    EXPECT_EQ(count("basket.rows"), rowsBefore);

    // Reduced motion: nothing animates.
    SkerroBasketView::reducedMotion() = [] { return true; };
    const std::size_t before = view.startedAnimations().size();
    view.model().add({tree.path("one/a.txt")});
    view.setExpanded(false);
    view.applyExpansion(true);
    EXPECT_EQ(view.startedAnimations().size(), before);
}

TEST_F(SkerroBasketViewTest, DropsAddOnlyLocalFiles) {
    const fs::path odd = tree.file(std::string("two/caf\xE9.txt"), "latin-1");
    int toggles = 0;
    // The view does not open itself: it calls this handler, and its owner changes the state. The
    // test stands in for the owner and counts the requests.
    view.onToggleExpansion = [&] {
        ++toggles;
        view.setExpanded(true);
        view.applyExpansion(false);
    };
    view.setExpanded(false);
    view.applyExpansion(false);

    test::Drag remote;
    // Neither URL is a local file: one is a web address, and the other is a file URL that names a
    // host. Such a drag must be ignored and must not open the collapsed basket.
    remote.data->setData("text/uri-list", "https://example.com/a.txt\r\nfile://server/share/b.txt\r\n");
    EXPECT_EQ(remote.enter(&view, {50, 50}), Qt::IgnoreAction);
    EXPECT_FALSE(view.hoveredForDrop());
    EXPECT_EQ(toggles, 0);

    test::Drag mixed = test::Drag::ofFiles({tree.path("one/a.txt"), odd});
    // One web address in front of two local files. The drag is accepted for the sake of the local
    // ones, and the drop below has to leave the web address out.
    mixed.data->setData("text/uri-list", "https://example.com/x.txt\r\n" + mixed.data->data("text/uri-list"));
    EXPECT_EQ(mixed.enter(&view, {50, 50}), Qt::CopyAction);
    EXPECT_TRUE(view.hoveredForDrop());
    // The basket opens as soon as the drag enters, before anything is dropped, and asks for it
    // once.
    EXPECT_EQ(toggles, 1) << "a collapsed basket opens under the drag";
    mixed.leave(&view);
    EXPECT_FALSE(view.hoveredForDrop());

    EXPECT_TRUE(mixed.drop(&view, {50, 50}));
    EXPECT_FALSE(view.hoveredForDrop());
    // The drop adds the local files in the order of the drag, and the odd name keeps its raw byte
    // although the row shows a replacement character.
    EXPECT_EQ(view.model().urls(), (std::vector<fs::path>{tree.path("one/a.txt"), odd}));
    ASSERT_EQ(view.rows().size(), 2u);
    EXPECT_EQ(view.rows()[1]->findChild<QLabel*>("name")->text(), QStringLiteral("caf\uFFFD.txt"));
}

// The view is only 120 wide, less than a row's minimum of 170, so the row keeps 170 and is wider
// than the view. Both labels get 170 - 75 = 95.
TEST_F(SkerroBasketViewTest, NarrowListsKeepRowsAtLeast170Wide) {
    view.resize(120, 420);
    test::pumpEvents();
    view.model().add({tree.path("one/a.txt")});
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0]->width(), 170);
    EXPECT_EQ(view.rows()[0]->findChild<QLabel*>("name")->width(), 95);
    EXPECT_EQ(view.rows()[0]->findChild<QLabel*>("folder")->width(), 95);
}

class SidebarContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        // The defaults are shared by all tests, so both keys are removed first. Without that, a
        // height or a collapsed state stored by one test would be the starting point of the next.
        defaults.remove(BasketLayout::heightKey);
        defaults.remove(BasketLayout::expandedKey);
    }
    void TearDown() override { test::resetUi(); }
    // Set the defaults before calling this, as the container takes its starting height and
    // expansion from them. At 240 by 400 the stacking has the same heights as the 400 case of the
    // layout test.
    std::unique_ptr<SkerroSidebarContainer> make() {
        auto container = std::make_unique<SkerroSidebarContainer>(new QWidget(), new SkerroBasketView(), &defaults);
        container->resize(240, 400);
        container->show();
        test::pumpEvents();
        return container;
    }
    UserDefaults& defaults = UserDefaults::standard();
};

// Follows the stored height and expansion through a drag, a double click and a toggle. After each
// step both the container and the defaults are checked, as the two have to stay in line.
TEST_F(SidebarContainerTest, StacksAndStoresTheBasket) {
    auto container = make();
    EXPECT_EQ(SkerroSidebarContainerTestAccess::tree(*container)->geometry(), QRect(0, 0, 240, 117));
    EXPECT_EQ(SkerroSidebarContainerTestAccess::grip(*container)->geometry(), QRect(0, 117, 240, 8));
    // The stored height is 300 but a column of 400 shows at most 275. The width is 240 less 4 on
    // each side.
    EXPECT_EQ(SkerroSidebarContainerTestAccess::basket(*container)->geometry(), QRect(4, 125, 232, 275));

    // Dragging the grip down by 40 from a capped 300: the stored height falls, never below 190.
    QTest::mousePress(SkerroSidebarContainerTestAccess::grip(*container), Qt::LeftButton, {}, QPoint(100, 4));
    // Built by hand with the left button held, as a move without it is no drag. From y = 4 to y =
    // 44 is 40 down, and the drag starts from the stored 300 and not from the 275 shown: 300 - 40
    // = 260, which is within the limit of 400 - 130 = 270.
    QMouseEvent moved(QEvent::MouseMove, QPointF(100, 44),
                      SkerroSidebarContainerTestAccess::grip(*container)->mapTo(container.get(), QPointF(100, 44)),
                      SkerroSidebarContainerTestAccess::grip(*container)->mapToGlobal(QPointF(100, 44)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers the event before it returns, so the new height can be read on the next
    // line.
    QApplication::sendEvent(SkerroSidebarContainerTestAccess::grip(*container), &moved);
    EXPECT_EQ(container->expandedHeight(), 260);
    EXPECT_EQ(defaults.object(BasketLayout::heightKey), nlohmann::json(260.0));
    // Downwards is negative here: 260 - 500 would be far below zero, and the floor of 190 holds.
    container->dragBasket(-500);
    EXPECT_EQ(container->expandedHeight(), 190);

    // A double click on the grip goes back to the default of 300 and stores it, although this
    // column cannot show that much.
    QTest::mouseDClick(SkerroSidebarContainerTestAccess::grip(*container), Qt::LeftButton);
    EXPECT_EQ(container->expandedHeight(), 300);
    EXPECT_EQ(defaults.object(BasketLayout::heightKey), nlohmann::json(300.0));

    container->toggleBasketExpansion();
    EXPECT_FALSE(SkerroSidebarContainerTestAccess::basket(*container)->isExpanded());
    EXPECT_EQ(defaults.object(BasketLayout::expandedKey), nlohmann::json(false));
    EXPECT_TRUE(SkerroSidebarContainerTestAccess::grip(*container)->isHidden());
    // Collapsed, the basket is 46 high at the bottom of the column, at 400 - 46 = 354, with no
    // space kept for the hidden grip.
    EXPECT_EQ(SkerroSidebarContainerTestAccess::basket(*container)->geometry(), QRect(4, 354, 232, 46));
    EXPECT_TRUE(
        SkerroBasketViewTestAccess::copyButton(*SkerroSidebarContainerTestAccess::basket(*container))->isHidden());

    // A drag on the grip of a collapsed basket expands it first.
    container->dragBasket(0);
    EXPECT_TRUE(container->isExpanded());
    EXPECT_EQ(defaults.object(BasketLayout::expandedKey), nlohmann::json(true));
}

// Valid values are taken over as they are. Text for the height and a number for the expansion are
// ignored, so the second container starts with the defaults, 300 and expanded, and not with the
// 220 and collapsed of the first.
TEST_F(SidebarContainerTest, ReadsTheStoredStateOnceAndIgnoresWrongTypes) {
    defaults.setDouble(BasketLayout::heightKey, 220);
    defaults.setBool(BasketLayout::expandedKey, false);
    auto collapsed = make();
    EXPECT_EQ(collapsed->expandedHeight(), 220);
    EXPECT_FALSE(SkerroSidebarContainerTestAccess::basket(*collapsed)->isExpanded());

    defaults.setObject(BasketLayout::heightKey, "tall");
    // The number 0 would pass for false in a loose reading; here it is not a boolean and leaves
    // the basket expanded.
    defaults.setObject(BasketLayout::expandedKey, 0);
    auto fallback = make();
    EXPECT_EQ(fallback->expandedHeight(), 300);
    EXPECT_TRUE(fallback->isExpanded());
}

}  // namespace
}  // namespace skerro
