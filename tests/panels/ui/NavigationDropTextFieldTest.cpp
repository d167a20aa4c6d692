/*
 * Sends simulated drags to a path field and records what it reports. One dragged file or folder
 * that may be copied counts as navigation: the field signals the hover, resolves the location and
 * passes it to the drop handler, whose answer becomes the result. Other drags are refused, and the
 * field's own text must never change.
 */
#include <gtest/gtest.h>

#include "panels/ui/NavigationDropTextField.h"
#include "support/DragEvents.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;
using Destination = DropNavigationPolicy::Destination;

namespace {

class NavigationDropTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUi();
        tree.build({{"Docs/", ""}, {"Docs/a.txt", "a"}, {"to-docs -> Docs"}});
        field.setText(QStringLiteral("/tmp/*.*"));
        field.onNavigationHover = [this](bool hovered) { hovers.push_back(hovered); };
        // Accepts every destination, so a refused drop in the tests comes from the field itself
        // unless a test replaces this handler.
        field.onNavigationDrop = [this](const Destination& destination) {
            drops.push_back(destination);
            return true;
        };
        field.resize(300, 24);
    }
    void TearDown() override { resetUi(); }

    TempTree tree;
    NavigationDropTextField field;
    std::vector<bool> hovers;
    std::vector<Destination> drops;
};

}  // namespace

TEST_F(NavigationDropTextFieldTest, ADroppedFolderOrFileOpensItsLocationAndTheTextStays) {
    const QPoint at(20, 10);
    const Drag link = Drag::ofFiles({tree.path("to-docs")});
    EXPECT_EQ(link.enter(&field, at), Qt::CopyAction);
    EXPECT_TRUE(link.drop(&field, at));
    const Drag file = Drag::ofFiles({tree.path("Docs/a.txt")});
    EXPECT_TRUE(file.drop(&field, at));
    ASSERT_EQ(drops.size(), 2u);
    // The second member is empty for a folder and holds the name for a file, whose parent folder
    // is the location.
    EXPECT_EQ(drops[0], (Destination{tree.path("Docs"), std::nullopt})) << "the link's folder, resolved";
    EXPECT_EQ(drops[1], (Destination{tree.path("Docs"), "a.txt"}));
    // The enter gives two times true. Each drop enters again by itself and gives true, true,
    // false, so 2 + 3 + 3 makes eight entries.
    EXPECT_EQ(hovers, (std::vector<bool>{true, true, true, true, false, true, true, false}))
        << "on while the drag is over the field, off at the drop";
    EXPECT_EQ(field.text().toStdString(), "/tmp/*.*") << "a navigation drop inserts no text";
}

TEST_F(NavigationDropTextFieldTest, WhatIsNoNavigationIsRefused) {
    const QPoint at(20, 10);
    // The folder alone would be a valid target; only the missing copy action rules it out.
    Drag moveOnly = Drag::ofFiles({tree.path("Docs")});
    moveOnly.allowed = Qt::MoveAction;
    Drag text;
    text.data->setText(QStringLiteral("hello"));
    for (const Drag* drag : {&moveOnly, &text}) {
        hovers.clear();
        EXPECT_EQ(drag->enter(&field, at), Qt::IgnoreAction);
        EXPECT_FALSE(drag->drop(&field, at));
        EXPECT_EQ(hovers, (std::vector<bool>{false, false})) << "off at each enter";
    }
    const Drag two = Drag::ofFiles({tree.path("Docs"), tree.path("Docs/a.txt")});
    EXPECT_EQ(two.enter(&field, at), Qt::IgnoreAction);
    EXPECT_FALSE(two.drop(&field, at));
    const Drag gone = Drag::ofFiles({tree.path("removed")});
    EXPECT_FALSE(gone.drop(&field, at));
    EXPECT_TRUE(drops.empty());
    EXPECT_EQ(field.text().toStdString(), "/tmp/*.*");

    // The same kind of drop succeeded above, so only the handler's false can make it fail here.
    field.onNavigationDrop = [](const Destination&) { return false; };
    EXPECT_FALSE(Drag::ofFiles({tree.path("Docs")}).drop(&field, at)) << "the handler's answer is the drop's";
}
