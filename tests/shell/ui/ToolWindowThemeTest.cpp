// The tool windows take the theme's whole widget palette: every push button, combo box, field, list and
// scroll bar in them, also those on cards, resolves to the theme's colours, and a disabled field never
// looks like an editable one.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connections/ConnectionHost.h"
#include "connections/ConnectionProfile.h"
#include "connections/ConnectionStore.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "core/FileItem.h"
#include "engine/LocalFileProvider.h"
#include "platform/SecretStore.h"
#include "search/ui/SearchWindowController.h"
#include "settings/AppSettings.h"
#include "settings/ColorTheme.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "settings/ui/ThemePalette.h"
#include "shell/ui/MainWindowTestSupport.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "sync/ui/SyncWindowController.h"
#include "tools/ui/CompareWindowController.h"
#include "tools/ui/MultiRenameWindowController.h"
#include "tools/ui/MultiRenameWindowControllerTestAccess.h"
#include "tools/ui/PropertiesWindowController.h"

namespace skerro {
namespace {

// Colours are compared as text: a failed check then prints both values in readable form, and the
// colour spec, which QColor's own comparison includes, plays no part.
std::string hex(const QColor& color) { return hexColorString(color); }

// The windows are opened to look at their colours, so calls to the host have nothing to do.
struct Host final : ConnectionHost {
    void openProviderInActivePanel(std::shared_ptr<FileProvider>) override {}
    void awaitMount(const std::string&) override {}
};

// Implements the search interface alone, since no duplicates window is opened in these tests.
struct SearchHost final : SearchWindowHost {
    void showResultList(std::vector<FileItem>, const std::string&) override {}
    void goToItem(const std::filesystem::path&, std::shared_ptr<FileProvider>, const std::string&) override {}
};

class ToolWindowThemeTest : public ::testing::Test {
protected:
    // The secret store is swapped after the reset and before any window exists, so the connection
    // window opens on the in-memory one.
    void SetUp() override {
        test::resetUi();
        SecretStore::setShared(SecretStore::makeMemoryStore());
    }
    // Undoes the process-wide settings of a test: the windows are reset first, then the context
    // help and the secret store they could still use are cleared.
    void TearDown() override {
        test::resetUi();
        ToolWindowController::setContextHelp(nullptr, nullptr);
        SecretStore::setShared(nullptr);
    }

    // Files that differ, and files present on one side only, so that the comparison and the sync
    // window have content to show.
    test::TempTree tree{{{"Left/report.txt", "one\ntwo\n"},
                         {"Left/budget.csv", "a,b\n"},
                         {"Right/report.txt", "one\nthree\n"},
                         {"Right/old.txt", "old\n"}}};
};

// What one window shows of the palette: the widgets checked, by kind.
struct Counts {
    // The caller looks at whether each count is zero, not at its exact value. They guard against a
    // check that passes because it found no widget to look at.
    int buttons = 0;
    int combos = 0;
    int fields = 0;
    int views = 0;
    int scrollBars = 0;
};

// Checks every control of `window` against the theme's widget palette.
Counts checkControls(QWidget& window, const std::string& what) {
    // The expected colours are read from the shared palette at the time of the call, so the theme
    // must already be switched and the events pumped. Otherwise the widgets would be compared with
    // a theme they have not taken yet.
    const ThemePalette& theme = ThemePalette::shared();
    const ThemePalette::Chrome chrome = theme.chrome();
    const QPalette expected = theme.widgetPalette();
    // Reads the palette the widget ends up with, after inheritance and any palette of its own. The
    // Active group is named outright, so the result does not depend on which window has the focus.
    auto active = [](const QWidget* widget, QPalette::ColorRole role) {
        return hex(widget->palette().color(QPalette::Active, role));
    };
    auto wanted = [&](QPalette::ColorRole role) { return hex(expected.color(QPalette::Active, role)); };
    Counts counts;

    // Buttons and combo boxes: the palette's button colours, or the chrome's tile ones (the same but in
    // the System style, whose tiles take the field colour).
    auto isButtonFace = [&](const QWidget* widget) {
        const std::string face = active(widget, QPalette::Button);
        const std::string text = active(widget, QPalette::ButtonText);
        // Face and text must match as a pair from one source. A palette face with a tile text
        // fails, even though each colour is allowed on its own.
        return (face == wanted(QPalette::Button) && text == wanted(QPalette::ButtonText)) ||
               (face == hex(chrome.tile) && text == hex(chrome.tileText));
    };
    // Hidden buttons are found too, so a page that is not showing must still carry the theme's
    // colours.
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        EXPECT_TRUE(isButtonFace(button))
            << what << " button \"" << button->text().toStdString() << "\" " << active(button, QPalette::Button) << " "
            << active(button, QPalette::ButtonText);
        ++counts.buttons;
    }
    // A combo box is held to the same rule as a button, because its closed face is drawn with the
    // button roles.
    for (const QComboBox* combo : window.findChildren<QComboBox*>()) {
        EXPECT_TRUE(isButtonFace(combo)) << what << " combo box \"" << combo->currentText().toStdString() << "\" "
                                         << active(combo, QPalette::Button) << " "
                                         << active(combo, QPalette::ButtonText);
        ++counts.combos;
    }
    // Includes the line edits inside spin boxes and editable combo boxes, so those have to follow
    // the theme's field colours as well.
    for (const QLineEdit* field : window.findChildren<QLineEdit*>()) {
        // Built once, because the four checks below share it: the object name and the placeholder
        // tell apart fields that may both be empty.
        const std::string name = what + " field \"" + field->objectName().toStdString() + "\" (" +
                                 field->placeholderText().toStdString() + ")";
        EXPECT_EQ(active(field, QPalette::Base), wanted(QPalette::Base)) << name;
        EXPECT_EQ(active(field, QPalette::Text), wanted(QPalette::Text)) << name;
        EXPECT_EQ(active(field, QPalette::PlaceholderText), wanted(QPalette::PlaceholderText)) << name;
        // Compares two groups of the same widget's palette, so the difference is checked without
        // having to disable the field.
        EXPECT_NE(hex(field->palette().color(QPalette::Disabled, QPalette::Base)), active(field, QPalette::Base))
            << name << ": a disabled field looks like an editable one";
        ++counts.fields;
    }
    // Lists and tables: the theme's list colours, or the chrome's for chrome-coloured tool tables; their
    // text reads on them either way.
    const std::vector<std::string> themeBases{wanted(QPalette::Base), hex(chrome.background), hex(chrome.sidebar),
                                              hex(chrome.raised)};
    // Unlike the buttons, which have a fixed pair of expected colours, a view may use any of the
    // four backgrounds listed above.
    for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
        if (view->window() != &window) continue;  // a combo box's popup list
        const std::string name = what + " list " + view->metaObject()->className();
        const std::string base = active(view, QPalette::Base);
        EXPECT_NE(std::find(themeBases.begin(), themeBases.end(), base), themeBases.end()) << name << " " << base;
        // The text colour is not fixed, because the background may be one of several; what is
        // required is enough contrast between the two the view really uses.
        EXPECT_GE(contrastRatio(view->palette().color(QPalette::Active, QPalette::Text),
                                view->palette().color(QPalette::Active, QPalette::Base)),
                  3.0)
            << name;
        ++counts.views;
    }
    for (const QScrollBar* bar : window.findChildren<QScrollBar*>()) {
        // Skips the scroll bars of popups, in line with the lists above, so that both counts
        // describe the same window.
        if (bar->window() != &window) continue;
        // The palette's button colour, or the raised chrome colour of a chrome-coloured table.
        const std::string face = active(bar, QPalette::Button);
        // The accepted faces are fewer than the accepted grooves: the plain background and sidebar
        // colours pass for a groove only, unless they equal one of these two.
        EXPECT_TRUE(face == wanted(QPalette::Button) || face == hex(chrome.raised)) << what << " scroll bar " << face;
        const std::string groove = active(bar, QPalette::Window);
        EXPECT_TRUE(groove == hex(chrome.background) || groove == hex(chrome.sidebar) || groove == hex(chrome.raised))
            << what << " scroll bar " << groove;
        // Counts scroll bars that are not showing as well. A Qt scroll area owns its bars even
        // when its content fits, so a short list still adds to this number.
        ++counts.scrollBars;
    }
    return counts;
}

TEST_F(ToolWindowThemeTest, EveryControlOfTheToolWindowsTakesTheThemesColours) {
    ConnectionProfile profile;
    profile.name = "Build server";
    profile.host = "build.example.org";
    profile.user = "ann";
    profile.port = 2222;
    profile.authenticationMode = ConnectionProfile::AuthenticationMode::agent;
    // Saved before any window is opened, so the Connection Center finds a profile in the store
    // when it is shown.
    ConnectionStore::shared().save({profile});
    // Host and lifetime object are locals that the Connection Center is given by reference and by
    // address; they stand before the window list so that they outlive it.
    Host connectionHost;
    QObject lifetime;
    auto searchHost = std::make_shared<SearchHost>();
    ContextHelpWindowController::installAsContextHelp();
    // Both results are dereferenced unchecked, which relies on the fixture having written the two
    // files.
    const std::vector<FileItem> items{*FileItem::fromLocalPath(tree.path("Left/report.txt")),
                                      *FileItem::fromLocalPath(tree.path("Left/budget.csv"))};

    struct WindowCase {
        std::string name;
        std::function<std::shared_ptr<ToolWindowController>()> open;
        // These state presence and absence alike: false means that the window must hold none of
        // that kind, so adding the first combo box to Find Files, for instance, calls for a change
        // here.
        bool hasButtons, hasCombos, hasFields, hasViews;
    };
    // Each entry opens its window only when the loop calls it. The four flags after it follow the
    // order buttons, combo boxes, fields, views.
    const std::vector<WindowCase> windows{
        {"Connection Center", [&] { return ConnectionsWindowController::show(connectionHost, &lifetime, false); }, true,
         true, true, true},
        {"Find Files",
         [&] {
             auto window =
                 std::make_shared<SearchWindowController>(tree.root(), LocalFileProvider::shared(), searchHost);
             window->present();
             return std::static_pointer_cast<ToolWindowController>(window);
         },
         true, false, true, true},
        {"Sync", [&] { return showSyncWindow(tree.path("Left"), tree.path("Right"), "oneway", [] {}); }, true, true,
         true, true},
        {"Multi-rename",
         [&] {
             auto window = std::make_shared<MultiRenameWindowController>(items, LocalFileProvider::shared(), [] {});
             // Set before the window is shown, so that alerts go to a function that does nothing.
             window->setAlertPresenter([](const std::string&, const std::string&) {});
             window->present();
             // The preview is started and waited for here, so that the status line has been
             // written and coloured before the loop switches the theme. The colour check at the
             // end of the loop depends on that.
             window->refreshPreview();
             test::pumpUntil([&] { return !window->isBusy(); }, 10);
             return std::static_pointer_cast<ToolWindowController>(window);
         },
         true, true, true, true},
        {"Compare",
         [&] {
             auto window =
                 std::make_shared<CompareWindowController>(tree.path("Left/report.txt"), tree.path("Right/report.txt"));
             window->present();
             return std::static_pointer_cast<ToolWindowController>(window);
         },
         true, false, false, true},
        {"Properties",
         [&] {
             // The one window in the list without a list or table, so the scroll bar check in the
             // loop is skipped for it.
             auto window = std::make_shared<PropertiesWindowController>(std::vector<FileItem>{items.front()},
                                                                        LocalFileProvider::shared(), [] {});
             window->present();
             return std::static_pointer_cast<ToolWindowController>(window);
         },
         true, false, true, false},
        {"Help",
         [&] {
             // The help window is a shared one: it is shown first and then fetched, not
             // constructed here.
             ContextHelpWindowController::showHelp("safecopy");
             return std::static_pointer_cast<ToolWindowController>(ContextHelpWindowController::sharedHelpWindow());
         },
         false, true, true, true},
    };

    for (const WindowCase& window : windows) {
        // Opened once and kept through all three themes, so the checks cover an open window that
        // has to follow a change, not just one built in the right colours.
        std::shared_ptr<ToolWindowController> controller = window.open();
        ASSERT_NE(controller, nullptr) << window.name;
        // The list holds addresses, so the themes are not copied. No pass restores the earlier
        // theme: from the second window on, a window opens in the system theme left by the one
        // before, and the first theme here is then a real change.
        for (const ColorTheme* theme : {&ColorTheme::nc(), &ColorTheme::retro95(), &ColorTheme::system()}) {
            const std::string what = window.name + " in " + theme->name;
            test::useTheme(*theme);
            // Lets the palette change reach the widgets before their colours are read.
            test::pumpEvents();
            const Counts counts = checkControls(*controller->window(), what);
            // Equality of two yes-or-no answers: it fails when an expected kind is missing and
            // also when an unexpected one turns up.
            EXPECT_EQ(counts.buttons > 0, window.hasButtons) << what;
            EXPECT_EQ(counts.combos > 0, window.hasCombos) << what;
            EXPECT_EQ(counts.fields > 0, window.hasFields) << what;
            EXPECT_EQ(counts.views > 0, window.hasViews) << what;
            // Asked only of windows with views, since no flag says whether the others have scroll
            // bars.
            if (window.hasViews) {
                EXPECT_GT(counts.scrollBars, 0) << what;
            }
            // A status line coloured before the theme changed takes the new theme's colour.
            if (auto* rename = dynamic_cast<MultiRenameWindowController*>(controller.get())) {
                // Runs for the multi-rename window alone; for the others the cast gives null. A
                // colour set on the label itself does not follow the window's palette, so the
                // controller has to set it again on each theme change.
                EXPECT_EQ(hex(MultiRenameWindowControllerTestAccess::statusLabel(*rename)->palette().color(
                              QPalette::WindowText)),
                          hex(ThemePalette::shared().chrome().secondary))
                    << what;
            }
        }
        // Closed after the last theme, and the events are run, so the next window starts without
        // this one.
        controller->window()->close();
        test::pumpEvents();
    }
}

// The palette of one theme, role by role: fields in the theme's list colours, editable fields told apart
// from disabled ones, text that reads on its background, links that read on the window and the fields.
TEST_F(ToolWindowThemeTest, TheWidgetPaletteOfEveryBuiltInTheme) {
    for (const ColorTheme& theme : ColorTheme::builtInThemes()) {
        SCOPED_TRACE(theme.name);
        // The theme is switched before anything is read. The palette is a reference to the shared
        // object, while the chrome and widget palette below are fetched for this theme on every
        // pass.
        test::useTheme(theme);
        const ThemePalette& palette = ThemePalette::shared();
        const ThemePalette::Chrome chrome = palette.chrome();
        const QPalette colors = palette.widgetPalette();
        auto color = [&](QPalette::ColorGroup group, QPalette::ColorRole role) { return colors.color(group, role); };
        // Both groups are held to the same colours, so a window does not change its look when it
        // loses the focus.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(hex(color(group, QPalette::Window)), hex(chrome.background));
            EXPECT_EQ(hex(color(group, QPalette::WindowText)), hex(chrome.text));
            // Two different backgrounds are in play: the window takes the one of the chrome, the
            // fields take the one of the theme's lists. Mixing them up would show in any theme
            // where they differ.
            EXPECT_EQ(hex(color(group, QPalette::Base)), hex(palette.background));
            EXPECT_EQ(hex(color(group, QPalette::Text)), hex(palette.text));
        }
        // The system style is left out of this block, since its button colours need not equal its
        // tiles. The checks before and after the block apply to every theme.
        if (palette.chromeStyle() != ThemePalette::systemStyle) {
            EXPECT_EQ(hex(color(QPalette::Active, QPalette::Button)), hex(chrome.tile));
            EXPECT_EQ(hex(color(QPalette::Active, QPalette::ButtonText)), hex(chrome.tileText));
            EXPECT_EQ(hex(color(QPalette::Active, QPalette::Highlight)), hex(chrome.selection));
            // A link can stand on the window or in a field, so one colour has to keep its contrast
            // against both backgrounds; passing on one says nothing about the other.
            EXPECT_GE(contrastRatio(color(QPalette::Active, QPalette::Link), chrome.background), 4.5);
            EXPECT_GE(contrastRatio(color(QPalette::Active, QPalette::Link), palette.background), 4.5);
            // Measured against the chrome's selection colour, which the check above has shown to
            // be the highlight colour.
            EXPECT_GE(contrastRatio(color(QPalette::Active, QPalette::HighlightedText), chrome.selection), 3.0);
            EXPECT_GE(contrastRatio(color(QPalette::Active, QPalette::ToolTipText),
                                    color(QPalette::Active, QPalette::ToolTipBase)),
                      4.5);
        }
        // Both colours must change when a field is disabled. A difference in the text alone would
        // not pass, nor would one in the background alone.
        EXPECT_NE(color(QPalette::Disabled, QPalette::Base), color(QPalette::Active, QPalette::Base));
        EXPECT_NE(color(QPalette::Disabled, QPalette::Text), color(QPalette::Active, QPalette::Text));
        // The placeholder lies between the text and the field.
        const QColor placeholder = color(QPalette::Active, QPalette::PlaceholderText);
        EXPECT_NE(placeholder, color(QPalette::Active, QPalette::Text));
        // With the check above this keeps the placeholder off both ends: it may not equal the
        // text, and a colour equal to the field would have a ratio of 1 and fail. The bound is
        // lower than for other text because a placeholder is meant to look fainter.
        EXPECT_GE(contrastRatio(placeholder, color(QPalette::Active, QPalette::Base)), 1.5);
    }
}

}  // namespace
}  // namespace skerro
