#include <gtest/gtest.h>

#include "panels/PanelColumns.h"
#include "platform/UserDefaults.h"

using namespace skerro;

TEST(PanelColumnsTest, EachViewModeShowsItsColumns) {
    struct Case {
        PanelViewMode mode;
        bool showType;
        const char* shown;  // in creation order
    };
    for (const Case& c : std::initializer_list<Case>{
             {PanelViewMode::brief, false, "name"},
             {PanelViewMode::brief, true, "name"},
             {PanelViewMode::full, false, "name ext size date perm"},
             {PanelViewMode::full, true, "name ext size date type perm"},
             {PanelViewMode::thumbnails, true, "name size date"},
         }) {
        std::string shown;
        for (const PanelColumn& column : PanelColumns::all()) {
            if (PanelColumns::isVisible(column.identifier, c.mode, c.showType).value_or(false))
                shown += (shown.empty() ? "" : " ") + std::string(column.identifier);
        }
        EXPECT_EQ(shown, c.shown) << "mode " << static_cast<int>(c.mode) << ", type shown " << c.showType;
    }
    EXPECT_EQ(PanelColumns::isVisible("owner", PanelViewMode::full, true), std::nullopt);
    EXPECT_EQ(PanelColumns::all()[*PanelColumns::indexOf("perm")].sortColumn, SortColumn::permissions);
    EXPECT_EQ(PanelColumns::indexOf("nope"), std::nullopt);
}

TEST(PanelColumnsTest, RowHeightsFollowFontSizeModeAndChromeStyle) {
    struct Case {
        PanelViewMode mode;
        double fontSize;
        int style;
        int height;
    };
    for (const Case& c : std::initializer_list<Case>{
             {PanelViewMode::full, 12, 1, 21},  // 12 + 8 is below the floor of 21
             {PanelViewMode::full, 12, 7, 20},
             {PanelViewMode::full, 12, 10, 18},
             {PanelViewMode::brief, 14, 0, 22},
             {PanelViewMode::full, 14, 7, 20},
             {PanelViewMode::full, 14, 10, 18},
             {PanelViewMode::full, 18, 7, 23},
             {PanelViewMode::full, 18, 10, 21},
             {PanelViewMode::thumbnails, 30, 7, 72},
         }) {
        EXPECT_EQ(PanelColumns::rowHeight(c.mode, c.fontSize, c.style), c.height)
            << "font " << c.fontSize << ", style " << c.style << ", mode " << static_cast<int>(c.mode);
    }
}

TEST(PanelColumnsTest, TheTypeColumnChoiceIsKeptInTheStandardDefaults) {
    UserDefaults::standard().remove(PanelColumns::showTypeColumnKey);
    EXPECT_FALSE(PanelColumns::showTypeColumn()) << "absent counts as hidden";
    PanelColumns::setShowTypeColumn(true);
    EXPECT_TRUE(UserDefaults::standard().boolean("panel.showTypeColumn"));
    EXPECT_TRUE(PanelColumns::showTypeColumn());
    PanelColumns::setShowTypeColumn(false);
    EXPECT_FALSE(PanelColumns::showTypeColumn());
    EXPECT_EQ(PanelColumns::layoutAutosaveName(0), "OSTRELPanel0");
    EXPECT_EQ(PanelColumns::layoutAutosaveName(1), "OSTRELPanel1");
}
