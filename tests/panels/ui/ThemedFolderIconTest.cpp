/*
 * Checks which style numbers yield a folder icon and which yield a null one, then samples pixels
 * of the drawn icons whose body colour is known.
 */
#include <gtest/gtest.h>

#include "panels/ui/ThemedFolderIcon.h"
#include "settings/ui/ThemePalette.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;

TEST(ThemedFolderIconTest, FourStylesDrawTheirFolder) {
    struct Case {
        int style;
        const char* body;  // the drawn body's colour; nothing: the retro pixel art or no icon
        bool icon;
    };
    for (const Case& c : std::initializer_list<Case>{{0, nullptr, false},
                                                     {1, nullptr, false},
                                                     {3, nullptr, false},
                                                     {6, nullptr, false},
                                                     {7, nullptr, true},
                                                     {8, "#DDC28B", true},
                                                     {9, "#6EC0EB", true},
                                                     {10, nullptr, true}}) {
        const QIcon icon = themedFolderIcon(c.style);
        EXPECT_EQ(!icon.isNull(), c.icon) << "style " << c.style;
        if (c.body) {
            const QImage image = icon.pixmap(64, 64).toImage();
            // In the 64 by 64 image this point is at mid width, a little below the centre, inside
            // the folder body; the corner pixel checked next must stay transparent.
            EXPECT_EQ(hexColorString(image.pixelColor(32, 40)), c.body) << "style " << c.style;
            EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "style " << c.style;
            // Copies of one QIcon share a cache key and a newly built icon gets another, so equal
            // keys show that the second call returned the stored icon.
            EXPECT_EQ(themedFolderIcon(c.style).cacheKey(), icon.cacheKey()) << "drawn once, style " << c.style;
        }
    }
}
