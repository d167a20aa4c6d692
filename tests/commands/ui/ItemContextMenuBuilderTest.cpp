// The item context menu as Qt shows it: entries, keys, tool tips, and what the entries run.
#include "commands/ui/ItemContextMenuBuilder.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include "core/DuvaneError.h"
#include "engine/ui/TransferUiTesting.h"
#include "settings/AppSettings.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

FileItem file(const std::string& name) {
    FileItem item;
    item.url = "/data/" + name;
    item.name = name;
    return item;
}

QAction* actionTitled(QMenu& menu, const QString& prefix) {
    for (QAction* action : menu.actions())
        if (action->text().startsWith(prefix)) return action;
    return nullptr;
}

class ItemContextMenuBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        saved = AppSettings::shared().keyBindings();
    }
    void TearDown() override {
        AppSettings::shared().setKeyBindings(saved);
        test::resetUi();
    }
    KeyBindings saved;
};

TEST_F(ItemContextMenuBuilderTest, CommandEntriesRunTheirCommandAndShowTheirKey) {
    KeyBindings bindings = saved;
    bindings["view"] = {*KeyShortcut::fromText("F3")};
    bindings["edit"] = {*KeyShortcut::fromText("Num+")};
    AppSettings::shared().setKeyBindings(bindings);
    std::vector<CommandID> performed;
    ItemContextMenuActions actions;
    actions.perform = [&](CommandID command) { performed.push_back(command); };
    actions.isEnabled = [](CommandID command) { return command != CommandID::quickLook; };
    actions.applications = [](const fs::path&) { return std::vector<OpenWith::Application>{}; };
    std::unique_ptr<QMenu> menu(makeItemContextMenu({file("a.txt")}, true, AppSettings::shared(), actions));

    QAction* view = actionTitled(*menu, "View");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->text().endsWith("\tF3")) << view->text().toStdString();
    EXPECT_EQ(view->data().toString(), "view");
    view->trigger();
    EXPECT_EQ(performed, std::vector<CommandID>{CommandID::view});

    QAction* edit = actionTitled(*menu, "Edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->text().contains('\t'));
    EXPECT_EQ(edit->toolTip().toStdString(), KeyShortcut::fromText("Num+")->displayText());
    EXPECT_FALSE(actionTitled(*menu, "Quick Look")->isEnabled());
    EXPECT_EQ(actionTitled(*menu, "Add to Skerro Basket"), nullptr) << "no basket connected: left out";
}

TEST_F(ItemContextMenuBuilderTest, OpenWithListsAtMostFifteenApplicationsAndOpensTheChosenOne) {
    std::vector<std::pair<fs::path, std::string>> opened;
    ItemContextMenuActions actions;
    actions.applications = [](const fs::path&) {
        std::vector<OpenWith::Application> all;
        for (int i = 0; i < 20; ++i)
            all.push_back({"app" + std::to_string(i) + ".desktop", "App " + std::to_string(i)});
        return all;
    };
    actions.openWith = [&](const fs::path& path, const std::string& id) { opened.emplace_back(path, id); };
    std::vector<std::vector<fs::path>> basket;
    actions.addToBasket = [&](const std::vector<fs::path>& urls) { basket.push_back(urls); };
    std::unique_ptr<QMenu> menu(makeItemContextMenu({file("a.txt")}, true, AppSettings::shared(), actions));

    QAction* openWith = actionTitled(*menu, "Open With");
    ASSERT_NE(openWith, nullptr);
    ASSERT_NE(openWith->menu(), nullptr);
    ASSERT_EQ(openWith->menu()->actions().size(), 15);
    openWith->menu()->actions()[2]->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(fs::path("/data/a.txt"), std::string("app2.desktop")));

    QAction* add = actionTitled(*menu, "Add to Skerro Basket");
    ASSERT_NE(add, nullptr);
    add->trigger();
    EXPECT_EQ(basket, (std::vector<std::vector<fs::path>>{{"/data/a.txt"}}));
}

// The desktop's only way to share: a "Share" submenu whose one entry hands the items to the mail client,
// there only when a mail client is installed and only for local items.
TEST_F(ItemContextMenuBuilderTest, ShareOffersTheMailClientOnlyWhenThereIsOne) {
    std::vector<std::vector<fs::path>> sent;
    std::optional<MailComposer::MailClient> client = MailComposer::MailClient{"mailer.desktop", "mailer"};
    ItemContextMenuActions actions;
    actions.applications = [](const fs::path&) { return std::vector<OpenWith::Application>{}; };
    actions.mailClient = [&] { return client; };
    actions.sendByEmail = [&](const std::vector<fs::path>& urls) { sent.push_back(urls); };
    const std::vector<FileItem> items = {file("a b.txt"), file("c,d.pdf")};

    std::unique_ptr<QMenu> menu(makeItemContextMenu(items, true, AppSettings::shared(), actions));
    QAction* share = actionTitled(*menu, "Share");
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share, menu->actions().back()) << "the menu's last entry";
    ASSERT_NE(share->menu(), nullptr);
    ASSERT_EQ(share->menu()->actions().size(), 1);
    EXPECT_EQ(share->menu()->actions()[0]->text().toStdString(), "Send by Email\u2026");
    share->menu()->actions()[0]->trigger();
    EXPECT_EQ(sent, (std::vector<std::vector<fs::path>>{{"/data/a b.txt", "/data/c,d.pdf"}}));

    std::unique_ptr<QMenu> remote(makeItemContextMenu(items, false, AppSettings::shared(), actions));
    EXPECT_EQ(actionTitled(*remote, "Share"), nullptr) << "items on a server";

    client.reset();
    std::unique_ptr<QMenu> without(makeItemContextMenu(items, true, AppSettings::shared(), actions));
    EXPECT_EQ(actionTitled(*without, "Share"), nullptr) << "no mail client installed";
    EXPECT_EQ(sent.size(), 1u);
}

// Files the mail client cannot be given whole are refused with the reason on screen; a client that
// fails to start is only logged.
TEST_F(ItemContextMenuBuilderTest, ARefusedSendSaysWhy) {
    std::vector<std::string> alerts;
    test::ModalAnswerer answerer([&](QWidget& modal) {
        if (auto* box = qobject_cast<QMessageBox*>(&modal))
            alerts.push_back(box->text().toStdString() + "|" + box->informativeText().toStdString());
        modal.close();
    });
    ItemContextMenuActions actions;
    actions.applications = [](const fs::path&) { return std::vector<OpenWith::Application>{}; };
    actions.mailClient = [] { return MailComposer::MailClient{"claws-mail.desktop", "claws-mail"}; };
    for (const bool refused : {true, false}) {
        actions.sendByEmail = [refused](const std::vector<fs::path>&) {
            throw refused ? DuvaneError::unsupported("the reason") : DuvaneError::general("not started");
        };
        std::unique_ptr<QMenu> menu(makeItemContextMenu({file("a\nb")}, true, AppSettings::shared(), actions));
        QAction* share = actionTitled(*menu, "Share");
        ASSERT_NE(share, nullptr);
        share->menu()->actions()[0]->trigger();
    }
    EXPECT_EQ(alerts, std::vector<std::string>{"The files could not be sent by email.|the reason"});
}

// A screen reader walks down from the application: the open context menu and its entries are there,
// named and in the application's list, while it is open and no longer once it closed. A menu bar's menu
// stays where the bar leads to it and is not listed twice.
TEST_F(ItemContextMenuBuilderTest, TheOpenMenuIsInTheAccessibilityTree) {
    ItemContextMenuActions actions;
    actions.applications = [](const fs::path&) { return std::vector<OpenWith::Application>{{"a.desktop", "App"}}; };
    QWidget window;
    auto* bar = new QMenuBar(&window);
    QMenu* barMenu = bar->addMenu(QStringLiteral("File"));
    barMenu->addAction(QStringLiteral("Quit"));
    window.show();
    std::unique_ptr<QMenu> menu(makeItemContextMenu({file("a.txt")}, true, AppSettings::shared(), actions, &window));
    auto contains = [](const std::vector<std::string>& texts, const std::string& entry) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& text) { return text.starts_with(entry); });
    };
    EXPECT_FALSE(contains(test::accessibleTexts(qApp), "Open With")) << "a closed menu is not shown";

    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(test::pumpUntil([&] { return menu->isVisible(); }, 5));
    const std::vector<std::string> texts = test::accessibleTexts(qApp);
    for (const char* entry : {"Open With", "Properties", "Copy", "App"}) EXPECT_TRUE(contains(texts, entry)) << entry;
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(menu.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role(), QAccessible::PopupMenu);
    const int index = application->indexOfChild(shown);
    ASSERT_GE(index, 0);
    EXPECT_EQ(application->child(index), shown);
    EXPECT_EQ(application->focusChild(), shown) << "the open menu has the keys";

    barMenu->popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(test::pumpUntil([&] { return barMenu->isVisible(); }, 5));
    EXPECT_EQ(application->indexOfChild(QAccessible::queryAccessibleInterface(barMenu)), -1)
        << "reached through the menu bar";
    barMenu->close();

    menu->close();
    ASSERT_TRUE(test::pumpUntil([&] { return !menu->isVisible(); }, 5));
    EXPECT_FALSE(contains(test::accessibleTexts(qApp), "Open With"));
    EXPECT_EQ(application->indexOfChild(shown), -1);
}

}  // namespace
}  // namespace skerro
