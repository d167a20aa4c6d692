/*
 * Checks that the volume menu holds the home folder, the root folder, a separator and then one
 * item for each mounted volume, and that triggering an item hands its path to the callback.
 */
#include <gtest/gtest.h>

#include <QMenu>

#include "core/VolumeInfo.h"
#include "panels/ui/VolumeMenu.h"
#include "platform/StandardPaths.h"
#include "support/UiTesting.h"

using namespace skerro;

TEST(VolumeMenuTest, HomeRootSeparatorThenEveryVolumeWithItsFreeSpace) {
    QMenu menu;
    std::vector<std::filesystem::path> chosen;
    addVolumeMenuItems(menu, [&](const std::filesystem::path& url) { chosen.push_back(url); });
    const std::vector<VolumeInfo> volumes = VolumeInfo::mountedVolumes();
    const QList<QAction*> actions = menu.actions();
    // Fatal on a mismatch, because the indexing below relies on it: after the 3 fixed actions,
    // volume i sits at index 3 + i.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(3 + volumes.size()));
    EXPECT_EQ(actions[0]->text().toStdString(), "Home");
    EXPECT_EQ(actions[1]->text().toStdString(), "/");
    EXPECT_TRUE(actions[2]->isSeparator());
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::string title = actions[static_cast<qsizetype>(3 + i)]->text().toStdString();
        // A search from position 0 backwards can match only at the start, so a result of 0 means
        // the title begins with the volume's name and the dash.
        EXPECT_EQ(title.rfind(volumes[i].name + "  \u2013  ", 0), 0u) << title;
        EXPECT_NE(actions[static_cast<qsizetype>(3 + i)]->toolTip().indexOf(QStringLiteral(" free of ")), -1) << title;
    }
    actions[0]->trigger();
    actions[1]->trigger();
    if (!volumes.empty()) actions[3]->trigger();
    std::vector<std::filesystem::path> expected = {StandardPaths::home(), "/"};
    if (!volumes.empty()) expected.push_back(volumes[0].url);
    EXPECT_EQ(chosen, expected);
}
