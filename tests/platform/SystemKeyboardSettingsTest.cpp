/*
 * Checks which settings command is chosen for a given set of installed programs; the lookup passed
 * in answers from the table row, not from the disk.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/SystemKeyboardSettings.h"

using namespace skerro;

TEST(SystemKeyboardSettingsTest, TakesTheFirstDesktopsSettingsProgramFound) {
    using Command = std::optional<std::vector<std::string>>;
    struct Case {
        std::set<std::string> installed;
        Command command;
    };
    // Each row drops the program that won the row before, which proves the order of preference;
    // with nothing installed the answer is nullopt.
    for (const Case& c : std::initializer_list<Case>{
             {{"gnome-control-center", "systemsettings", "xfce4-keyboard-settings"},
              std::vector<std::string>{"/bin/gnome-control-center", "keyboard"}},
             {{"systemsettings", "xfce4-keyboard-settings"},
              std::vector<std::string>{"/bin/systemsettings", "kcm_keyboard"}},
             {{"xfce4-keyboard-settings"}, std::vector<std::string>{"/bin/xfce4-keyboard-settings"}},
             {{}, std::nullopt},
         }) {
        const auto command =
            SystemKeyboardSettings::command([&](const std::string& name) -> std::optional<std::filesystem::path> {
                if (!c.installed.contains(name)) return std::nullopt;
                // The path made up here must come back as the command's first element.
                return std::filesystem::path("/bin") / name;
            });
        EXPECT_EQ(command, c.command) << c.installed.size() << " installed";
    }
}
