// The item context menu's entries for what a right-click can be on.
#include "commands/ItemContextMenu.h"

#include <gtest/gtest.h>

#include "settings/AppSettings.h"

namespace skerro {
namespace {

using EntryKind = ItemContextMenuEntry::Kind;

// The items exist in memory only; the paths under /data need not exist for the menu to be built.
FileItem menuFile(const std::string& name) {
    FileItem item;
    item.url = "/data/" + name;
    item.name = name;
    item.size = 10;
    return item;
}

FileItem menuFolder(const std::string& name) {
    FileItem item = menuFile(name);
    item.isDirectory = true;
    item.size = -1;
    return item;
}

// Sets the package flag whatever the name is. The application rows below use menuFolder instead,
// so there the extension alone has to bring up the package entry.
FileItem package(const std::string& name) {
    FileItem item = menuFolder(name);
    item.isPackage = true;
    return item;
}

// The entries as one line: commands by raw value, "|" for separators, the menu's own in brackets.
std::string shape(const std::vector<ItemContextMenuEntry>& entries) {
    std::string text;
    for (const ItemContextMenuEntry& entry : entries) {
        // A space goes before every entry but the first, so the expected strings must have single
        // spaces and none at the ends.
        if (!text.empty()) text += ' ';
        switch (entry.kind) {
            // Only this kind reads the optional command; the menu's own entries are written
            // without touching it.
            case EntryKind::command: text += std::string(rawValue(*entry.command)); break;
            case EntryKind::separator: text += '|'; break;
            case EntryKind::showPackageContents: text += "[package]"; break;
            case EntryKind::openWith: text += "[openWith]"; break;
            case EntryKind::addToBasket: text += "[basket]"; break;
            case EntryKind::share: text += "[share]"; break;
        }
    }
    return text;
}

// The key bindings live in settings shared by the whole process. They are saved before each test
// and put back after it, also when an assertion ends the test early, so a changed shortcut does
// not reach the tests that follow.
class ItemContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override { saved = AppSettings::shared().keyBindings(); }
    void TearDown() override { AppSettings::shared().setKeyBindings(saved); }
    KeyBindings saved;
};

TEST_F(ItemContextMenuTest, EntriesFollowTheItemsAndTheProvider) {
    const std::string tail = "copy duplicate move renameInPlace delete";
    // Brings its separators at both ends, so a row puts the basket entry before it and the packing
    // commands after it without adding any.
    const std::string clipboard = "| copyToClipboard cutToClipboard pasteFromClipboard copyFullPaths |";
    const std::string last = "| showInFinder openTerminal properties";
    // Sharing is expected for local items only; the server rows and the row without items end in
    // last instead.
    const std::string shared = last + " [share]";
    struct Case {
        const char* what;
        std::vector<FileItem> items;
        bool local;
        std::string expected;
    };
    // The hex editor needs one local file or application, and Open With one local file or document
    // package, so a second item removes both. One checksum file among others is enough for
    // verifyChecksums, and c.txt beside two archives does not prevent unpack and testArchive.
    // Extensions match in any case, but a folder named x.sha256 or a file named only .sha256 does
    // not count. Without items the basket and share entries go and the commands stay.
    const Case cases[] = {
        {"one local file",
         {menuFile("a.txt")},
         true,
         "openItem [openWith] view edit hexEditor quickLook | " + tail + " [basket] " + clipboard +
             " pack createChecksums multiRename " + shared},
        {"an application folder",
         {menuFolder("Tool.APP")},
         true,
         "openItem [package] view edit hexEditor quickLook | " + tail + " [basket] " + clipboard +
             " pack createChecksums multiRename " + shared},
        {"a document package",
         {package("Doc.pages")},
         true,
         "openItem [package] [openWith] view edit quickLook | " + tail + " [basket] " + clipboard +
             " pack createChecksums multiRename " + shared},
        {"a plain folder",
         {menuFolder("Plain")},
         true,
         "openItem view edit quickLook | " + tail + " [basket] " + clipboard + " pack createChecksums multiRename " +
             shared},
        {"two local items",
         {menuFile("a.txt"), menuFolder("X.app")},
         true,
         "openItem view edit quickLook | " + tail + " [basket] " + clipboard + " pack createChecksums multiRename " +
             shared},
        {"a file on a server",
         {menuFile("a.txt")},
         false,
         "openItem view edit quickLook | " + tail + " " + clipboard + " pack createChecksums multiRename " + last},
        {"an application folder on a server",
         {menuFolder("Tool.app")},
         false,
         "openItem view edit quickLook | " + tail + " " + clipboard + " pack createChecksums multiRename " + last},
        {"a checksum file among others",
         {menuFile("a.txt"), menuFile("list.SHA256")},
         true,
         "openItem view edit quickLook | " + tail + " [basket] " + clipboard +
             " pack createChecksums verifyChecksums multiRename " + shared},
        {"a file named only .sha256",
         {menuFile(".sha256")},
         true,
         "openItem [openWith] view edit hexEditor quickLook | " + tail + " [basket] " + clipboard +
             " pack createChecksums multiRename " + shared},
        {"a folder named x.sha256",
         {menuFolder("x.sha256"), menuFile("b")},
         true,
         "openItem view edit quickLook | " + tail + " [basket] " + clipboard + " pack createChecksums multiRename " +
             shared},
        {"a ZIP and a TAR.GZ",
         {menuFile("a.zip"), menuFile("b.TAR.GZ"), menuFile("c.txt")},
         true,
         "openItem view edit quickLook | " + tail + " [basket] " + clipboard +
             " pack unpack testArchive createChecksums multiRename " + shared},
        {"no items",
         {},
         true,
         "openItem view edit quickLook | " + tail + " " + clipboard + " pack createChecksums multiRename " + last},
    };
    // shape() leaves out titles and shortcuts, so the key bindings in force do not affect this
    // comparison.
    for (const Case& c : cases)
        EXPECT_EQ(shape(itemContextMenuEntries(c.items, c.local, AppSettings::shared())), c.expected) << c.what;
}

TEST_F(ItemContextMenuTest, TitlesSymbolsAndShortcuts) {
    // Starts from the saved bindings and changes three commands, one for each outcome: a shortcut
    // the menu can show, one it cannot, and none at all.
    KeyBindings bindings = saved;
    bindings["view"] = {*KeyShortcut::fromText("F3")};
    bindings["edit"] = {*KeyShortcut::fromText("Num+")};  // a key no menu can show
    bindings["quickLook"] = {};
    // Must come before the entries are built, because they carry the shortcuts found in the
    // settings at that moment.
    AppSettings::shared().setKeyBindings(bindings);
    const std::vector<ItemContextMenuEntry> entries =
        itemContextMenuEntries({menuFolder("Tool.app")}, true, AppSettings::shared());
    // Returns a copy of the first entry with this command; entries without a command never compare
    // equal to one. If it is missing, the failure is recorded and an empty entry returned, so the
    // remaining checks still run.
    auto find = [&](CommandID command) {
        for (const ItemContextMenuEntry& entry : entries)
            if (entry.command == command) return entry;
        ADD_FAILURE() << rawValue(command) << " missing";
        return ItemContextMenuEntry{};
    };
    const ItemContextMenuEntry view = find(CommandID::view);
    EXPECT_EQ(view.title, "View");
    EXPECT_EQ(view.symbolName, "doc.text.magnifyingglass");
    // An assertion that stops the test, since the next line dereferences the optional.
    ASSERT_TRUE(view.keyEquivalent);
    EXPECT_EQ(view.keyEquivalent->key, "F3");
    EXPECT_TRUE(view.toolTip.empty());

    const ItemContextMenuEntry edit = find(CommandID::edit);
    EXPECT_FALSE(edit.keyEquivalent) << "a keypad key is not a menu key equivalent";
    // The shortcut moves to the tool tip when the menu cannot display it. An entry thus has a key
    // equivalent or a tool tip, not both.
    EXPECT_EQ(edit.toolTip, KeyShortcut::fromText("Num+")->displayText());

    const ItemContextMenuEntry quickLook = find(CommandID::quickLook);
    EXPECT_FALSE(quickLook.keyEquivalent);
    EXPECT_TRUE(quickLook.toolTip.empty()) << "no shortcut: neither";

    // For a single application the title says that its main executable is opened, not the folder.
    EXPECT_EQ(find(CommandID::hexEditor).title, "Hex Editor \u2013 Main Executable");
    // Found by position because it has no command to search for: it comes directly after openItem,
    // as the application row above shows.
    EXPECT_EQ(entries[1].title, "Show Package Contents");
    EXPECT_EQ(entries[1].symbolName, "shippingbox");
}

// The extension is what follows the last dot, unless that dot is the first character or nothing
// follows it. ".sha256" therefore has none while ".a.sha256" has "sha256". Upper case is kept, so
// whoever compares extensions must ignore case himself.
TEST(PathExtensionTest, DotRules) {
    struct Case {
        const char* name;
        const char* extension;
    };
    // The list type is spelled out because a bare braced list of braced rows gives the loop no
    // element type to deduce.
    for (const Case& c : std::initializer_list<Case>{{"list.SHA256", "SHA256"},
                                                     {".sha256", ""},
                                                     {"plain", ""},
                                                     {"x.", ""},
                                                     {"a.b.c", "c"},
                                                     {".a.sha256", "sha256"}})
        EXPECT_EQ(pathExtension(c.name), c.extension) << c.name;
}

}  // namespace
}  // namespace skerro
