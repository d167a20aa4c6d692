#include <gtest/gtest.h>

#include "platform/ui/SystemSymbols.h"
#include "support/UiTesting.h"

using namespace skerro;
using skerro::test::iconColor;
using skerro::test::sameColor;

TEST(SystemSymbolsTest, SymbolsMapToTheIconThemeAndAreNullWithoutAnImage) {
    EXPECT_TRUE(systemSymbolImage("trash").isNull()) << "no icon theme installed";

    test::installIconTheme({{"user-trash", Qt::red}, {"go-home", Qt::green}, {"media-eject", Qt::blue}});
    EXPECT_TRUE(sameColor(iconColor(systemSymbolImage("trash")), Qt::red));
    EXPECT_TRUE(sameColor(iconColor(systemSymbolImage("house")), Qt::green));
    EXPECT_TRUE(sameColor(iconColor(systemSymbolImage("media-eject")), Qt::blue)) << "a theme name as it is";
    EXPECT_TRUE(systemSymbolImage("doc.on.doc").isNull()) << "mapped, but the theme has no edit-copy";
    EXPECT_TRUE(systemSymbolImage("no.such.symbol").isNull());
    EXPECT_TRUE(systemSymbolImage("").isNull());
    test::removeIconTheme();
}
