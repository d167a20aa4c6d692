/*
 * Checks how a symbol name becomes an icon: an image from the desktop's icon theme when it has
 * one, otherwise a drawn mask that takes its colour from the palette or from a given tint. The
 * tests install small themes of plain colours, so the colour that comes out tells which source was
 * used. Icon theme, search paths and palette belong to the whole process, so a test that changes
 * them ends by undoing it, and the first one relies on no theme being there when it starts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QPalette>

#include "platform/ui/SystemSymbols.h"
#include "settings/CommandID.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using skerro::test::iconColor;
using skerro::test::sameColor;

namespace {

// The most opaque pixel of a pixmap.
QColor strongest(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    QColor best;
    // An invalid QColor reports full alpha, so without the validity check no pixel could ever
    // replace the starting value. Among equally opaque pixels the first in reading order stays.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!best.isValid() || image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    return best;
}

}  // namespace

TEST(SystemSymbolsTest, TheIconThemeComesFirstAndOurDrawnSymbolsStandInWithoutOne) {
    // No icon theme: our own drawn icons, masks in one colour.
    const QIcon drawnTrash = systemSymbolImage("trash");
    ASSERT_FALSE(drawnTrash.isNull());
    EXPECT_TRUE(drawnTrash.isMask());
    // Equal cache keys mean the same icon and not just a similar one, so asking twice for a drawn
    // symbol must share one image.
    EXPECT_EQ(drawnTrash.cacheKey(), drawnSymbolImage("trash").cacheKey());

    // "trash" and "house" have to be translated to the theme's names, while "media-eject" is
    // already one. The colours keep the three apart.
    test::installIconTheme({{"user-trash", Qt::red}, {"go-home", Qt::green}, {"media-eject", Qt::blue}});
    EXPECT_TRUE(sameColor(iconColor(systemSymbolImage("trash")), Qt::red));
    EXPECT_FALSE(systemSymbolImage("trash").isMask()) << "the theme's image keeps its colours";
    EXPECT_TRUE(sameColor(iconColor(systemSymbolImage("house")), Qt::green));
    EXPECT_TRUE(sameColor(iconColor(systemSymbolImage("media-eject")), Qt::blue)) << "a theme name as it is";
    EXPECT_TRUE(systemSymbolImage("doc.on.doc").isMask()) << "mapped, but the theme has no edit-copy: ours";
    EXPECT_TRUE(systemSymbolImage("no.such.symbol").isNull());
    EXPECT_TRUE(systemSymbolImage("").isNull());
    test::removeIconTheme();
}

TEST(SystemSymbolsTest, EverySymbolTheProgramNamesHasADrawnIcon) {
    std::vector<std::string> names;
    // Going through allCommands() means that a newly added command without a drawing fails here,
    // with no list to extend.
    for (CommandID command : allCommands()) names.emplace_back(symbolName(command));
    // The function-key tiles, their fallbacks and corner arrow, and the images the windows use.
    for (const char* name : {"questionmark.circle",
                             "pencil.line",
                             "eye",
                             "square.and.pencil",
                             "arrow.left.arrow.right",
                             "line.3.horizontal",
                             "rectangle.split.2x1",
                             "arrow.triangle.2.circlepath",
                             "terminal",
                             "power",
                             "minus",
                             "square",
                             "chevron.down",
                             "arrow.down",
                             "arrow.up",
                             "doc",
                             "pause.fill",
                             "play.fill",
                             "plus",
                             "square.and.arrow.down",
                             "stop.fill",
                             "hourglass",
                             "xmark"})
        names.emplace_back(name);
    for (const std::string& name : names) {
        const QIcon icon = drawnSymbolImage(name);
        EXPECT_FALSE(icon.isNull()) << name;
        // Alpha runs to 255. More than 200 asks for at least one nearly solid pixel, which a blank
        // or barely visible drawing lacks.
        EXPECT_GT(strongest(icon.pixmap(24, 24)).alpha(), 200) << name << " draws something";
    }
}

TEST(SystemSymbolsTest, DrawnSymbolsFollowThePaletteAndTakeATint) {
    const QIcon minus = drawnSymbolImage("minus");
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    EXPECT_TRUE(sameColor(strongest(minus.pixmap(24, 24)), text)) << "shown as it is: the palette's text colour";
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xDD, 0xCC));
    QApplication::setPalette(dark);
    // The icon was made before the palette changed, so the colour has to be looked up when a
    // pixmap is requested, not fixed when the icon is created.
    EXPECT_TRUE(sameColor(strongest(minus.pixmap(24, 24)), QColor(0xEE, 0xDD, 0xCC)));
    QApplication::setPalette(QPalette());

    // A 22-point symbol at scale 2.0 needs 22 x 2 = 44 pixels a side, and the pixmap must carry
    // the ratio to be shown at 22 again.
    const QPixmap tinted = symbolPixmap(minus, QSize(22, 22), 2.0, Qt::magenta);
    EXPECT_EQ(tinted.size(), QSize(44, 44));
    EXPECT_EQ(tinted.devicePixelRatio(), 2.0);
    EXPECT_TRUE(sameColor(strongest(tinted), Qt::magenta));

    test::installIconTheme({{"list-remove", Qt::green}});
    const QPixmap own = symbolPixmap(systemSymbolImage("minus"), QSize(16, 16), 1.0, Qt::magenta);
    EXPECT_TRUE(sameColor(strongest(own), Qt::green)) << "a theme image is not tinted";
    test::removeIconTheme();
}

TEST(SystemSymbolsTest, WithoutADesktopThemeAdwaitaIsUsedWhenInstalled) {
    test::TempTree tree;
    const QString root = QString::fromStdString(tree.root().string());
    // Only the temporary folder is searched, so themes installed on the machine cannot change the
    // outcome.
    QIcon::setThemeSearchPaths({root});

    QIcon::setThemeName(QStringLiteral("hicolor"));
    useDefaultIconThemeWhenTheDesktopNamesNone();
    EXPECT_EQ(QIcon::themeName().toStdString(), "hicolor") << "Adwaita is not installed";

    std::filesystem::create_directories(tree.root() / "Adwaita");
    // An index file without any icon directories is enough for the theme to count as installed.
    std::ofstream(tree.root() / "Adwaita" / "index.theme") << "[Icon Theme]\nName=Adwaita\nDirectories=\n";
    QIcon::setThemeName(QStringLiteral("Breeze"));
    useDefaultIconThemeWhenTheDesktopNamesNone();
    EXPECT_EQ(QIcon::themeName().toStdString(), "Breeze") << "the desktop's choice stands";
    // "hicolor" is the common fallback theme, so naming it counts as choosing nothing, just like
    // an empty name.
    for (const char* none : {"", "hicolor"}) {
        QIcon::setThemeName(QString::fromLatin1(none));
        useDefaultIconThemeWhenTheDesktopNamesNone();
        EXPECT_EQ(QIcon::themeName().toStdString(), "Adwaita") << "desktop names '" << none << "'";
    }
    test::removeIconTheme();
}
