/*
 * Tests a TabBarView with real mouse, context menu and drag events and compares what its handlers
 * report. The fixture turns each handler call into a string in one shared list, so a single
 * comparison checks the kind, the arguments and the order of the calls. Further tests read chip
 * geometry, colours and painted pixels, which depend on the current theme and on layout having
 * run.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "panels/ui/NavigationDrop.h"
#include "panels/ui/TabBarView.h"
#include "panels/ui/TabBarViewTestAccess.h"
#include "panels/ui/TabItemViewTestAccess.h"
#include "settings/ui/ThemePalette.h"
#include "support/DragEvents.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;
using Destination = DropNavigationPolicy::Destination;

namespace {

class TabBarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUi();
        bar.resize(600, 28);
        bar.onSelect = [this](int index) { events.push_back("select " + std::to_string(index)); };
        bar.onClose = [this](int index) { events.push_back("close " + std::to_string(index)); };
        bar.onNew = [this] { events.push_back("new"); };
        // Writes a drop as the folder, then the selected name in brackets if there is one, then
        // the tab index; an empty index stands for the plus button.
        bar.onNavigationDrop = [this](const Destination& destination, std::optional<int> index) {
            events.push_back("drop " + destination.directory.string() +
                             (destination.selection ? " [" + *destination.selection + "]" : "") + " on " +
                             (index ? std::to_string(*index) : "plus"));
            return true;
        };
        // The handlers are already set here and the click test compares the list from its start,
        // so filling the bar must not report a selection.
        bar.setTabs({{"Home", false}, {"Projects", true}, {"tmp", false}}, 1);
        bar.show();
        // Pending layout has to run before the tests read chip positions and sizes.
        pumpEvents();
    }
    void TearDown() override { resetUi(); }

    // geometry() is relative to the parent, so for a direct child of the bar this is a point in
    // bar coordinates, as the drag calls on the bar need.
    QPoint centre(QWidget* widget) const { return widget->geometry().center(); }

    TabBarView bar;
    std::vector<std::string> events;
};

}  // namespace

TEST_F(TabBarViewTest, ChipsShowTitlesLocksAndCloseButtons) {
    ASSERT_EQ(bar.chips().size(), 3u);
    EXPECT_EQ(TabItemViewTestAccess::label(*bar.chips()[0])->text().toStdString(), "Home");
    EXPECT_EQ(TabItemViewTestAccess::label(*bar.chips()[1])->text().toStdString(), "*Projects");
    // The star of a locked tab belongs to the label only; the accessible name and the tooltip keep
    // the bare title.
    EXPECT_EQ(bar.chips()[1]->accessibleName().toStdString(), "Projects");
    EXPECT_EQ(bar.chips()[1]->toolTip().toStdString(), "Projects\nDrop a folder or file here to open its location");
    EXPECT_TRUE(bar.chips()[1]->selected());
    EXPECT_FALSE(bar.chips()[0]->selected());
    for (TabItemView* chip : bar.chips()) {
        EXPECT_NE(TabItemViewTestAccess::closeButton(*chip), nullptr);
        // Three chips of at most 180 pixels take up to 540 of the bar's 600, which leaves room for
        // the plus button.
        EXPECT_GE(chip->width(), 60);
        EXPECT_LE(chip->width(), 180);
    }
    EXPECT_EQ(bar.height(), 28);

    bar.setTabs({{"Home", false}}, 0);
    pumpEvents();
    ASSERT_EQ(bar.chips().size(), 1u);
    EXPECT_EQ(TabItemViewTestAccess::closeButton(*bar.chips()[0]), nullptr) << "a single tab cannot be closed";
    // QRect::right() is the last pixel inside, one less than left plus width. In a chip 100 pixels
    // wide the label ends at pixel 89, leaving pixels 90 to 99 free.
    EXPECT_EQ(TabItemViewTestAccess::label(*bar.chips()[0])->geometry().right(), bar.chips()[0]->width() - 11)
        << "the label reaches to 10 pixels from the chip's edge";
}

TEST_F(TabBarViewTest, ClicksSelectCloseAndOpenTabs) {
    QTest::mouseClick(bar.chips()[2], Qt::LeftButton);
    // The handlers only record and remove no tab, so the indices stay as they were: after "close
    // 0" the middle chip still reports 1.
    QTest::mouseClick(bar.chips()[0], Qt::MiddleButton);
    QTest::mouseClick(TabItemViewTestAccess::closeButton(*bar.chips()[1]), Qt::LeftButton);
    QTest::mouseClick(TabBarViewTestAccess::addButton(bar), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"select 2", "close 0", "close 1", "new"}));

    events.clear();
    // A double click arrives as press, release, double-click press, release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event, so a release carries NoButton while
        // both presses carry the left button.
        QMouseEvent event(type, QPointF(5, 5), bar.chips()[2]->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar.chips()[2], &event);
    }
    EXPECT_EQ(events, std::vector<std::string>{"select 2"}) << "the second press of a double click does nothing";

    int asked = -1;
    // Returns no menu, so nothing pops up during the test; asked stays -1 if the provider is not
    // called.
    bar.menuProvider = [&](int index) {
        asked = index;
        return static_cast<QMenu*>(nullptr);
    };
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(5, 5), bar.chips()[2]->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bar.chips()[2], &context);
    EXPECT_EQ(asked, 2);
}

TEST_F(TabBarViewTest, ChipsLookAsTheirChromeStyleSays) {
    struct Case {
        const ColorTheme* theme;
        double radius;
        const char* selectedBackground;  // nothing: the chrome's raised colour
        double border;
        const char* borderColour;  // nothing: the chrome's border colour
    };
    for (const Case& c : std::initializer_list<Case>{
             {&ColorTheme::hell(), 2, nullptr, 1, nullptr},
             {&ColorTheme::kaleido(), 6, nullptr, 1, nullptr},
             {&ColorTheme::retro95(), 0, "#000080", 2, nullptr},
             {&ColorTheme::bea(), 0, "#EDCB4A", 1, "#4B4B45"},
             {&ColorTheme::linuxDesktop(), 4, "#DEF0FA", 1, nullptr},
             {&ColorTheme::retro31(), 0, "#000080", 2, nullptr},
         }) {
        SCOPED_TRACE(c.theme->name);
        // The theme goes first, so that setTabs and the chrome colours read below both see it.
        useTheme(*c.theme);
        bar.setTabs({{"One", false}, {"Two", false}}, 1);
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        const TabItemView::Appearance other = bar.chips()[0]->appearance();
        const TabItemView::Appearance selected = bar.chips()[1]->appearance();
        EXPECT_EQ(selected.cornerRadius, c.radius);
        EXPECT_EQ(selected.borderWidth, c.border);
        EXPECT_EQ(hexColorString(selected.background),
                  c.selectedBackground ? c.selectedBackground : hexColorString(chrome.raised));
        EXPECT_EQ(hexColorString(other.background), hexColorString(chrome.background)) << "unselected chips";
        // The border colour is checked on the unselected chip, whereas radius and border width are
        // checked on the selected one.
        EXPECT_EQ(hexColorString(other.borderColor), c.borderColour ? c.borderColour : hexColorString(chrome.border));
        const bool retro = c.theme->name == "Retro 95" || c.theme->name == "Retro 3.1";
        EXPECT_EQ(hexColorString(TabItemViewTestAccess::label(*bar.chips()[1])->palette().color(QPalette::WindowText)),
                  retro ? "#FFFFFF" : hexColorString(chrome.text));
        EXPECT_EQ(hexColorString(TabItemViewTestAccess::label(*bar.chips()[0])->palette().color(QPalette::WindowText)),
                  hexColorString(chrome.secondary));
        // The face is painted in the selected colour.
        pumpEvents();
        const QImage face = bar.chips()[1]->grab().toImage();
        // Row 4 lies below the widest border in the table, 2 pixels, so the sample hits the fill.
        EXPECT_TRUE(sameColor(face.pixelColor(face.width() / 2, 4), selected.background, 2));
    }
}

TEST_F(TabBarViewTest, OneDraggedFolderOrFileNavigatesATabOrANewTab) {
    TempTree tree;
    tree.build({{"Docs/", ""}, {"Docs/a.txt", "a"}});
    const Drag folder = Drag::ofFiles({tree.path("Docs")});
    const Drag file = Drag::ofFiles({tree.path("Docs/a.txt")});
    const Drag two = Drag::ofFiles({tree.path("Docs"), tree.path("Docs/a.txt")});
    // The allowed actions are what the drag source permits; the bar can only answer with one of
    // them or refuse.
    Drag moveOnly = Drag::ofFiles({tree.path("Docs")});
    moveOnly.allowed = Qt::MoveAction;

    // Two items: no hover, refused.
    EXPECT_EQ(two.enter(&bar, centre(bar.chips()[0])), Qt::IgnoreAction);
    EXPECT_FALSE(bar.chips()[0]->navigationHovered());
    EXPECT_FALSE(two.drop(&bar, centre(bar.chips()[0])));
    // Only movable: nothing offered, refused.
    EXPECT_EQ(moveOnly.enter(&bar, centre(bar.chips()[0])), Qt::IgnoreAction);
    EXPECT_FALSE(moveOnly.drop(&bar, centre(bar.chips()[0])));

    // One folder over a chip lights that chip with a green border.
    EXPECT_EQ(folder.enter(&bar, centre(bar.chips()[2])), Qt::CopyAction);
    EXPECT_TRUE(bar.chips()[2]->navigationHovered());
    EXPECT_FALSE(bar.chips()[0]->navigationHovered());
    EXPECT_EQ(bar.chips()[2]->appearance().borderWidth, 2);
    EXPECT_TRUE(sameColor(bar.chips()[2]->appearance().borderColor, NavigationDrop::hoverColor()));
    // Over the plus button: dimmed, no chip lit.
    EXPECT_EQ(folder.move(&bar, centre(TabBarViewTestAccess::addButton(bar))), Qt::CopyAction);
    EXPECT_DOUBLE_EQ(bar.addButtonOpacity(), 0.65);
    // No leave event comes between the two targets, so the move itself has to unlight chip 2.
    for (TabItemView* chip : bar.chips()) EXPECT_FALSE(chip->navigationHovered());
    // Beyond the last chip: nothing offered.
    EXPECT_EQ(folder.move(&bar, QPoint(bar.width() - 5, 14)), Qt::IgnoreAction);
    EXPECT_DOUBLE_EQ(bar.addButtonOpacity(), 1.0);
    // Goes back over the plus button first; from the previous point the opacity is already 1.0 and
    // the leave would prove nothing.
    folder.move(&bar, centre(TabBarViewTestAccess::addButton(bar)));
    folder.leave(&bar);
    EXPECT_DOUBLE_EQ(bar.addButtonOpacity(), 1.0) << "leaving the bar restores the button";

    Drag linkOnly = Drag::ofFiles({tree.path("Docs")});
    linkOnly.allowed = Qt::LinkAction;
    // With copy not permitted the bar falls back to link, while the move-only drag above gets
    // nothing.
    EXPECT_EQ(linkOnly.enter(&bar, centre(bar.chips()[0])), Qt::LinkAction);

    EXPECT_TRUE(folder.drop(&bar, centre(bar.chips()[2])));
    EXPECT_TRUE(file.drop(&bar, centre(TabBarViewTestAccess::addButton(bar))));
    EXPECT_FALSE(bar.chips()[2]->navigationHovered()) << "a drop clears the hover";
    const std::string docs = tree.path("Docs").string();
    // Both drops name the same folder: a dragged folder is the destination itself, a dragged file
    // gives its parent folder plus its own name as the selection. The list holds just these two
    // entries, so the refused drops above must not have reached the handler.
    EXPECT_EQ(events, (std::vector<std::string>{"drop " + docs + " on 2", "drop " + docs + " [a.txt] on plus"}));

    // Calling an empty std::function throws, so the bar has to check the handler before it uses
    // it.
    bar.onNavigationDrop = nullptr;
    EXPECT_FALSE(folder.drop(&bar, centre(bar.chips()[0]))) << "without a handler the drop fails";
}
