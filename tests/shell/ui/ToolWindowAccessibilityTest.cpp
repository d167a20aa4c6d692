// A screen reader names every field of the tool windows: each text field, combo box and spin box has
// an accessible name, most of them the text of the label beside them.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/ui/RecoveryCenterWindowController.h"
#include "connections/ConnectionHost.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "core/FileItem.h"
#include "engine/LocalFileProvider.h"
#include "platform/SecretStore.h"
#include "search/ui/DuplicatesWindowController.h"
#include "search/ui/SearchWindowController.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "sync/ui/SyncHistoryWindowController.h"
#include "sync/ui/SyncWindowController.h"
#include "tools/ui/CompareWindowController.h"
#include "tools/ui/MultiRenameWindowController.h"
#include "tools/ui/PropertiesWindowController.h"
#include "viewers/ui/ViewerWindowController.h"

namespace skerro {
namespace {

struct NamingConnectionHost final : ConnectionHost {
    void openProviderInActivePanel(std::shared_ptr<FileProvider>) override {}
    void awaitMount(const std::string&) override {}
};

struct NamingSearchHost final : SearchWindowHost, DuplicatesWindowHost {
    void showResultList(std::vector<FileItem>, const std::string&) override {}
    void goToItem(const std::filesystem::path&, std::shared_ptr<FileProvider>, const std::string&) override {}
    void revealInActivePanel(const std::filesystem::path&) override {}
};

// The fields a user types into or picks from; the editor inside a combo or spin box belongs to it.
std::vector<QWidget*> namedFieldsOf(QWidget& window) {
    std::vector<QWidget*> fields;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() != &window) continue;  // a popup of its own
        const bool owned =
            qobject_cast<QComboBox*>(widget->parentWidget()) || qobject_cast<QAbstractSpinBox*>(widget->parentWidget());
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
            (qobject_cast<QLineEdit*>(widget) && !owned))
            fields.push_back(widget);
    }
    return fields;
}

std::string describeField(const QWidget& field) {
    std::string text = field.metaObject()->className();
    if (const auto* line = qobject_cast<const QLineEdit*>(&field))
        text += " \"" + line->text().toStdString() + "\" (" + line->placeholderText().toStdString() + ")";
    if (const auto* combo = qobject_cast<const QComboBox*>(&field))
        text += " \"" + combo->currentText().toStdString() + "\"";
    return text;
}

class ToolWindowAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        SecretStore::setShared(SecretStore::makeMemoryStore());
    }
    void TearDown() override {
        test::resetUi();
        ToolWindowController::setContextHelp(nullptr, nullptr);
        SecretStore::setShared(nullptr);
    }

    test::TempTree tree{{{"Left/report.txt", "one\ntwo\n"},
                         {"Left/budget.csv", "a,b\n"},
                         {"Right/report.txt", "one\nthree\n"},
                         {"Right/old.txt", "old\n"}}};
};

TEST_F(ToolWindowAccessibilityTest, EveryFieldOfTheToolWindowsHasAName) {
    NamingConnectionHost connectionHost;
    QObject lifetime;
    auto searchHost = std::make_shared<NamingSearchHost>();
    ContextHelpWindowController::installAsContextHelp();
    const std::vector<FileItem> items{*FileItem::fromLocalPath(tree.path("Left/report.txt")),
                                      *FileItem::fromLocalPath(tree.path("Left/budget.csv"))};
    auto presented = [](std::shared_ptr<ToolWindowController> window) {
        window->present();
        return window;
    };

    struct WindowCase {
        std::string name;
        std::function<std::shared_ptr<ToolWindowController>()> open;
        std::size_t fewestFields;  // so a window that lost its fields is noticed
    };
    const std::vector<WindowCase> windows{
        {"Connection Center", [&] { return ConnectionsWindowController::show(connectionHost, &lifetime, false); }, 8},
        {"Find Files",
         [&] {
             return presented(
                 std::make_shared<SearchWindowController>(tree.root(), LocalFileProvider::shared(), searchHost));
         },
         9},
        {"Duplicates", [&] { return presented(std::make_shared<DuplicatesWindowController>(tree.root(), searchHost)); },
         0},
        {"Sync", [&] { return showSyncWindow(tree.path("Left"), tree.path("Right"), "oneway", [] {}); }, 6},
        {"Sync history", [&] { return presented(std::make_shared<SyncHistoryWindowController>()); }, 0},
        {"Multi-rename",
         [&] {
             auto window = std::make_shared<MultiRenameWindowController>(items, LocalFileProvider::shared(), [] {});
             window->setAlertPresenter([](const std::string&, const std::string&) {});
             return presented(window);
         },
         2},
        {"Compare",
         [&] {
             return presented(std::make_shared<CompareWindowController>(tree.path("Left/report.txt"),
                                                                        tree.path("Right/report.txt")));
         },
         0},
        {"Properties",
         [&] {
             return presented(std::make_shared<PropertiesWindowController>(std::vector<FileItem>{items.front()},
                                                                           LocalFileProvider::shared(), [] {}));
         },
         1},
        {"Viewer", [&] { return presented(std::make_shared<ViewerWindowController>(tree.path("Left/report.txt"))); },
         0},
        {"Recovery Center", [&] { return presented(std::make_shared<RecoveryCenterWindowController>()); }, 0},
        {"Help",
         [&] {
             ContextHelpWindowController::showHelp("safecopy");
             return std::static_pointer_cast<ToolWindowController>(ContextHelpWindowController::sharedHelpWindow());
         },
         1},
    };

    for (const WindowCase& window : windows) {
        SCOPED_TRACE(window.name);
        std::shared_ptr<ToolWindowController> controller = window.open();
        ASSERT_NE(controller, nullptr);
        test::pumpEvents();
        const std::vector<QWidget*> fields = namedFieldsOf(*controller->window());
        EXPECT_GE(fields.size(), window.fewestFields);
        for (QWidget* field : fields) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
            ASSERT_NE(accessible, nullptr) << describeField(*field);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << describeField(*field) << " has no name";
        }
        controller->window()->close();
        test::pumpEvents();
    }
}

// The fields the issue of unnamed fields was found in, by the names a screen reader reads.
TEST_F(ToolWindowAccessibilityTest, FindFilesAndSyncFieldsCarryTheirLabels) {
    auto searchHost = std::make_shared<NamingSearchHost>();
    auto search = std::make_shared<SearchWindowController>(tree.root(), LocalFileProvider::shared(), searchHost);
    search->present();
    auto sync = showSyncWindow(tree.path("Left"), tree.path("Right"), "oneway", [] {});
    test::pumpEvents();
    std::vector<std::string> names;
    for (QWidget* window : {search->window(), sync->window()})
        for (QWidget* field : namedFieldsOf(*window))
            if (qobject_cast<QLineEdit*>(field))
                names.push_back(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name).toStdString());
    for (const char* expected : {"Describe your search", "Search in", "File name", "Keywords", "Containing text",
                                 "Minimum size", "Maximum size", "Name", "Left", "Right", "Mask", "Exclusions (;)"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    search->window()->close();
    sync->window()->close();
    test::pumpEvents();
}

}  // namespace
}  // namespace skerro
