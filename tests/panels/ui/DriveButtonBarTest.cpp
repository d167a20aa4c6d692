#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QTest>

#include "core/VolumeInfo.h"
#include "panels/ui/DriveButtonBar.h"
#include "platform/MountWatcher.h"
#include "platform/NotificationCenter.h"
#include "platform/StandardPaths.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;

namespace {

class DriveButtonBarTest : public ::testing::Test {
protected:
    void SetUp() override { resetUi(); }
    void TearDown() override { resetUi(); }
};

std::vector<std::string> titles(const DriveButtonBar& bar) {
    std::vector<std::string> result;
    for (const RetroToolbarButton* button : bar.buttons()) result.push_back(button->text().toStdString());
    return result;
}

std::vector<bool> pressed(const DriveButtonBar& bar) {
    std::vector<bool> result;
    for (const RetroToolbarButton* button : bar.buttons()) result.push_back(button->isChecked());
    return result;
}

// Pumps the event loop and the main queue until `done` holds or 20 seconds pass.
bool waitUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 2000; ++round) {
        if (done()) return true;
        pumpEvents();
        ::usleep(10'000);
    }
    return done();
}

}  // namespace

TEST_F(DriveButtonBarTest, OneButtonPerVolumeAndHomeLast) {
    DriveButtonBar bar;
    const std::vector<VolumeInfo> volumes = VolumeInfo::mountedVolumes();
    ASSERT_EQ(bar.buttons().size(), volumes.size() + 1);
    ASSERT_EQ(bar.volumes().size(), volumes.size() + 1);
    for (std::size_t i = 0; i < volumes.size(); ++i) EXPECT_EQ(bar.volumes()[i], volumes[i].url) << i;
    EXPECT_EQ(titles(bar).back(), "~");
    EXPECT_EQ(bar.volumes().back(), StandardPaths::home());
    EXPECT_EQ(bar.buttons().back()->toolTip().toStdString(), "~ \u2013 " + StandardPaths::home().string());
    for (const RetroToolbarButton* button : bar.buttons()) EXPECT_TRUE(button->isCheckable());

    // The root volume is pressed while the panel shows it; the home button only for the home folder itself.
    bar.setCurrent(std::filesystem::path("/"));
    EXPECT_TRUE(bar.buttons().front()->isChecked() == (bar.volumes().front() == "/"));
    EXPECT_FALSE(bar.buttons().back()->isChecked());
    bar.setCurrent(StandardPaths::home() / "");  // standardised before comparing
    EXPECT_TRUE(bar.buttons().back()->isChecked());
    bar.setCurrent(std::nullopt);
    EXPECT_EQ(pressed(bar), std::vector<bool>(bar.buttons().size(), false));
}

TEST_F(DriveButtonBarTest, AClickReportsItsVolumeAndThePressedStateFollowsThePanel) {
    DriveButtonBar bar;
    bar.resize(bar.sizeHint().width() + 100, 24);
    bar.show();
    std::vector<std::filesystem::path> selected;
    bar.onSelect = [&](const std::filesystem::path& url) {
        selected.push_back(url);
        // The panel reports the volume that holds the folder it opened: for "~", not "~" itself.
        bar.setCurrent(bar.volumes().front());
    };
    QTest::mouseClick(bar.buttons().back(), Qt::LeftButton);
    ASSERT_EQ(selected, std::vector<std::filesystem::path>{StandardPaths::home()});
    EXPECT_FALSE(bar.buttons().back()->isChecked()) << "the click's own toggle is put back in line";
    EXPECT_TRUE(bar.buttons().front()->isChecked());

    // A theme change recolours the titles and the bar.
    useTheme(ColorTheme::nc());
    bar.applyColors();
    const QColor chromeText = ThemePalette::chrome(ThemePalette::ncStyle).text;
    EXPECT_TRUE(sameColor(*bar.buttons().front()->titleColor(), chromeText));
    const QImage shot = bar.grab().toImage();
    EXPECT_TRUE(sameColor(shot.pixelColor(shot.width() - 1, shot.height() / 2),
                          ThemePalette::chrome(ThemePalette::ncStyle).background));

    // On the navy face of a pressed Retro 95 button the title turns white.
    useTheme(ColorTheme::retro95());
    bar.setCurrent(bar.volumes().front());
    EXPECT_EQ(hexColorString(*bar.buttons().front()->titleColor()), "#FFFFFF");
    EXPECT_EQ(hexColorString(*bar.buttons().back()->titleColor()), "#000000");

    // Back in System the faces lose the tile colours of the themes before: they take the bar's.
    useTheme(ColorTheme::system());
    bar.applyColors();
    const QColor ncTile = ThemePalette::chrome(ThemePalette::ncStyle).tile;
    for (const RetroToolbarButton* button : bar.buttons()) {
        EXPECT_EQ(button->palette().color(QPalette::Button), bar.palette().color(QPalette::Button));
        EXPECT_NE(button->palette().color(QPalette::Button), ncTile);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), bar.palette().color(QPalette::ButtonText));
    }
}

// A tmpfs mounted in a private mount namespace appears in the bar as it is mounted and leaves it as it
// is unmounted; the pressed state of the current volume survives the rebuilds. Runs in a child, which
// has the namespace and the mount watcher to itself.
TEST_F(DriveButtonBarTest, FollowsMountsAndUnmountsAsTheyHappen) {
    TempTree tree;
    const std::filesystem::path folder = tree.folder("Stick");
    const int outcome = runInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        DriveButtonBar bar;
        const std::size_t before = bar.buttons().size();
        bar.setCurrent(StandardPaths::home());
        auto hasStick = [&] {
            return std::find(bar.volumes().begin(), bar.volumes().end(), folder) != bar.volumes().end();
        };
        if (hasStick()) return 10;
        {
            auto mount = TestMount::tmpfs(folder);
            if (!mount) return 77;
            if (!waitUntil(hasStick)) return 11;
            if (bar.buttons().size() != before + 1) return 12;
            const auto at = std::find(bar.volumes().begin(), bar.volumes().end(), folder) - bar.volumes().begin();
            const RetroToolbarButton* stick = bar.buttons()[static_cast<std::size_t>(at)];
            if (stick->text() != QStringLiteral("Stick")) return 13;
            if (!stick->toolTip().startsWith(QStringLiteral("Stick \u2013 ")) ||
                !stick->toolTip().contains(QStringLiteral(" free of ")))
                return 14;
            if (!bar.buttons().back()->isChecked()) return 15;  // still the current volume
            bar.setCurrent(folder);
            if (!stick->isChecked()) return 16;
        }
        if (!waitUntil([&] { return !hasStick(); })) return 17;
        if (bar.buttons().size() != before) return 18;
        for (const RetroToolbarButton* button : bar.buttons())
            if (button->isChecked()) return 19;  // the unmounted current volume presses nothing
        return 0;
    });
    if (outcome == 77) SKERRO_SKIP_WITHOUT_FIXTURE("mount namespace", "no mount namespace here");
    EXPECT_EQ(outcome, 0) << "10: mounted before, 11: no button after mounting, 12: not one more button, 13: title, "
                             "14: tool tip, 15: pressed state lost, 16: not pressed, 17: still there after "
                             "unmounting, 18: button count, 19: a button pressed";
}

// The mount table carries no labels: a renamed volume's button is made again when the labels change.
TEST_F(DriveButtonBarTest, RebuildsWhenAVolumeIsRenamed) {
    DriveButtonBar bar;
    const std::vector<RetroToolbarButton*> before = bar.buttons();
    const std::vector<std::string> shown = titles(bar);
    NotificationCenter::shared().post(VolumeNotifications::didRename);
    ASSERT_EQ(bar.buttons().size(), before.size());
    EXPECT_NE(bar.buttons().front(), before.front()) << "the buttons were made again";
    EXPECT_EQ(titles(bar), shown);
}
