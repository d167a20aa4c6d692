// A screen reader names every field of the tool windows: each text field, combo box, spin box, list and
// table has an accessible name, most of them the text of the label beside them, and a combo box is named
// by its label, not by the item it shows.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/ui/RecoveryCenterWindowController.h"
#include "connections/ConnectionHost.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "core/FileItem.h"
#include "engine/LocalFileProvider.h"
#include "hexeditor/ui/HexEditorWindowController.h"
#include "platform/SecretStore.h"
#include "preferences/ui/SettingsWindowController.h"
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

// Does nothing when called: the test opens the window and reads its fields, and never connects to
// anything.
struct NamingConnectionHost final : ConnectionHost {
    void openProviderInActivePanel(std::shared_ptr<FileProvider>) override {}
    void awaitMount(const std::string&) override {}
};

// Implements both host interfaces in one object, so a single shared pointer serves the search
// window and the duplicates window.
struct NamingSearchHost final : SearchWindowHost, DuplicatesWindowHost {
    void showResultList(std::vector<FileItem>, const std::string&) override {}
    void goToItem(const std::filesystem::path&, std::shared_ptr<FileProvider>, const std::string&) override {}
    void revealInActivePanel(const std::filesystem::path&) override {}
};

// The fields a user types into, picks from or reads rows of; the editor inside a combo or spin box
// belongs to it, a table's header to the table.
std::vector<QWidget*> namedFieldsOf(QWidget& window) {
    std::vector<QWidget*> fields;
    // The search goes through all descendants, hidden ones included, so a window with several
    // pages yields the fields of every page. A caller that wants one page has to filter the
    // result.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // A combo box's drop-down list lives in a top-level window of its own once it is created;
        // without this line it would count as a list that needs a name.
        if (widget->window() != &window) continue;  // a popup of its own
        // Looks at the direct parent only, which is where Qt puts the line edit of a combo or spin
        // box. It matters for line edits alone; the other kinds are taken whatever their parent
        // is.
        const bool owned =
            qobject_cast<QComboBox*>(widget->parentWidget()) || qobject_cast<QAbstractSpinBox*>(widget->parentWidget());
        // QHeaderView derives from QAbstractItemView, so it has to be excluded by name or each
        // table would add its headers as unnamed lists.
        const bool list = qobject_cast<QAbstractItemView*>(widget) && !qobject_cast<QHeaderView*>(widget);
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) || list ||
            (qobject_cast<QLineEdit*>(widget) && !owned))
            fields.push_back(widget);
    }
    return fields;
}

// Builds the text that identifies a field in a failure message. A line edit holding *.txt with the
// placeholder Mask and the object name mask reads: QLineEdit "*.txt" (Mask) #mask.
std::string describeField(const QWidget& field) {
    std::string text = field.metaObject()->className();
    if (const auto* line = qobject_cast<const QLineEdit*>(&field))
        text += " \"" + line->text().toStdString() + "\" (" + line->placeholderText().toStdString() + ")";
    if (const auto* combo = qobject_cast<const QComboBox*>(&field))
        text += " \"" + combo->currentText().toStdString() + "\"";
    if (!field.objectName().isEmpty()) text += " #" + field.objectName().toStdString();
    return text;
}

// The text of the label `field` is the buddy of, as a screen reader says it: no mnemonic mark, no colon;
// nothing when no label leads to it.
std::optional<QString> buddyLabelText(QWidget& window, const QWidget* field) {
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() != field) continue;
        QString text = label->text();
        // A doubled ampersand stands for a real one, so it is parked as a control character while
        // the single mnemonic marks are removed, then put back. "Cut && &Paste: " becomes "Cut &
        // Paste" once the loop below has also dropped the trailing space and colon. Removing the
        // marks first would lose the real ampersand.
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char(' '))) text.chop(1);
        // The first label found wins; further labels with the same buddy are not looked at.
        return text;
    }
    // Distinct from an empty string, which means that a label exists but has no text left after
    // the clean-up.
    return std::nullopt;
}

// Each field has a name; a combo box is named by what it sets, its own name or else the text of the
// label that leads to it, never by the item it shows.
void expectNamed(QWidget& window, const std::vector<QWidget*>& fields) {
    for (QWidget* field : fields) {
        // Qt keeps and owns the returned interface, so it must not be deleted here.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        // A fatal assertion leaves this function only: the remaining fields of this window go
        // unchecked, but the calling test goes on to its next window.
        ASSERT_NE(accessible, nullptr) << describeField(*field);
        const QString name = accessible->text(QAccessible::Name).trimmed();
        EXPECT_FALSE(name.isEmpty()) << describeField(*field) << " has no name";
        auto* combo = qobject_cast<QComboBox*>(field);
        // The checks below concern the difference between a combo box's name and its value, which
        // the other kinds of field do not need.
        if (combo == nullptr) continue;
        // A name set on the combo box itself takes precedence over its label. With neither, the
        // expected name is empty, so the field fails one way or the other: an empty name fails the
        // check above, any other name fails the comparison below.
        const QString given = !combo->accessibleName().isEmpty() ? combo->accessibleName()
                                                                 : buddyLabelText(window, combo).value_or(QString());
        EXPECT_EQ(name.toStdString(), given.trimmed().toStdString())
            << describeField(*field) << " is named by its item";
        // The item it shows is its value, and its list stays reachable.
        EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), combo->currentText().toStdString())
            << describeField(*field);
        EXPECT_GE(accessible->childCount(), 1) << describeField(*field);
    }
}

class ToolWindowAccessibilityTest : public ::testing::Test {
protected:
    // The shared secret store is replaced before any window opens, so the windows under test work
    // with an in-memory one.
    void SetUp() override {
        test::resetUi();
        SecretStore::setShared(SecretStore::makeMemoryStore());
    }
    // The context help and the secret store are process-wide, so they are cleared here or the next
    // test would inherit them. The UI is reset first, while both are still in place.
    void TearDown() override {
        test::resetUi();
        ToolWindowController::setContextHelp(nullptr, nullptr);
        SecretStore::setShared(nullptr);
    }

    // Gives each window something to work on: the two reports differ in their second line for the
    // comparison, and each side has one file the other lacks for the sync. A new fixture object,
    // and so a new tree, is made for each test.
    test::TempTree tree{{{"Left/report.txt", "one\ntwo\n"},
                         {"Left/budget.csv", "a,b\n"},
                         {"Right/report.txt", "one\nthree\n"},
                         {"Right/old.txt", "old\n"}}};
};

TEST_F(ToolWindowAccessibilityTest, EveryFieldOfTheToolWindowsHasAName) {
    // The cases below capture these locals by reference or pass their addresses to windows, so
    // they are declared ahead of the list and outlive it.
    NamingConnectionHost connectionHost;
    QObject lifetime;
    auto searchHost = std::make_shared<NamingSearchHost>();
    ContextHelpWindowController::installAsContextHelp();
    // The results are dereferenced unchecked, so both paths must exist in the tree above.
    const std::vector<FileItem> items{*FileItem::fromLocalPath(tree.path("Left/report.txt")),
                                      *FileItem::fromLocalPath(tree.path("Left/budget.csv"))};
    // Takes and returns the base pointer, so a controller of any derived type can be made, shown
    // and returned in one expression.
    auto presented = [](std::shared_ptr<ToolWindowController> window) {
        window->present();
        return window;
    };

    struct WindowCase {
        std::string name;
        // A function and not a window, so that each window is opened when its turn comes and
        // closed before the next one opens.
        std::function<std::shared_ptr<ToolWindowController>()> open;
        // A lower bound, not an exact count: new fields do not break the test, and 0 makes no
        // claim about how many there are.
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
             // Replaces the alert presenter before the window is shown, so an alert raised on
             // opening goes to a function that does nothing.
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
        {"Hex editor",
         [&] {
             openHexEditor(tree.path("Left/report.txt"), [] {});
             // The window is picked up from the list of open editors, where the newest is taken to
             // be the last. An empty list gives a null pointer, which the loop reports as a failed
             // open.
             auto& open = HexEditorWindowController::openHexEditorWindows();
             return open.empty() ? nullptr : std::static_pointer_cast<ToolWindowController>(open.back());
         },
         3},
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
             // The call has to come first; the shared window is fetched after it and handed on
             // like the others.
             ContextHelpWindowController::showHelp("safecopy");
             return std::static_pointer_cast<ToolWindowController>(ContextHelpWindowController::sharedHelpWindow());
         },
         1},
    };

    for (const WindowCase& window : windows) {
        SCOPED_TRACE(window.name);
        std::shared_ptr<ToolWindowController> controller = window.open();
        // Ends the whole test, not just this case, since the lines below dereference the
        // controller.
        ASSERT_NE(controller, nullptr);
        test::pumpEvents();
        const std::vector<QWidget*> fields = namedFieldsOf(*controller->window());
        EXPECT_GE(fields.size(), window.fewestFields);
        expectNamed(*controller->window(), fields);
        // Each window is closed and its events are run before the next opens, so leftovers do not
        // reach the next case.
        controller->window()->close();
        test::pumpEvents();
    }
    // Every page of the settings window.
    for (SettingsTab tab : shownSettingsTabs()) {
        SCOPED_TRACE("Settings " + std::string(rawValue(tab)));
        showSettings(tab);
        test::pumpEvents();
        // Looked up again for every tab after the page is shown, instead of keeping a pointer from
        // one pass to the next.
        SettingsWindowController* settings = SettingsWindowController::existing();
        ASSERT_NE(settings, nullptr);
        std::vector<QWidget*> fields = namedFieldsOf(*settings->window());
        // Asks whether a field would show if the window did, which is false for anything under a
        // hidden page. Without it every pass would check the fields of all the pages built so far.
        std::erase_if(fields, [&](QWidget* field) { return !field->isVisibleTo(settings->window()); });  // other pages'
        expectNamed(*settings->window(), fields);
    }
    // The window stays open while the loop moves through the tabs and is closed once, at the end.
    SettingsWindowController::existing()->window()->close();
    test::pumpEvents();
}

// The fields the issue of unnamed fields was found in, by the names a screen reader reads.
TEST_F(ToolWindowAccessibilityTest, FindFilesAndSyncFieldsCarryTheirLabels) {
    auto searchHost = std::make_shared<NamingSearchHost>();
    auto search = std::make_shared<SearchWindowController>(tree.root(), LocalFileProvider::shared(), searchHost);
    search->present();
    auto sync = showSyncWindow(tree.path("Left"), tree.path("Right"), "oneway", [] {});
    test::pumpEvents();
    std::vector<std::string> names;
    // Both windows are open at once and their names go into one list, so an expected name may come
    // from either. Only line edits are collected; combo and spin boxes are left out.
    for (QWidget* window : {search->window(), sync->window()})
        for (QWidget* field : namedFieldsOf(*window))
            if (qobject_cast<QLineEdit*>(field))
                names.push_back(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name).toStdString());
    for (const char* expected : {"Describe your search", "Search in", "File name", "Keywords", "Containing text",
                                 "Minimum size", "Maximum size", "Name", "Left", "Right", "Mask", "Exclusions (;)"}) {
        // The whole name has to match, so a colon or a mnemonic mark left over from the label
        // makes this fail.
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    search->window()->close();
    sync->window()->close();
    test::pumpEvents();
}

}  // namespace
}  // namespace skerro
