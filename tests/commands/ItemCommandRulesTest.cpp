// The decisions of the item commands (link, compare, view, edit, hex editor) and the upload of a
// file edited from a server.
#include "commands/ItemCommandRules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "commands/RemoteEditSession.h"
#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/LocalListing.h"
#include "platform/StandardPaths.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using namespace ItemCommandRules;

// Builds the item in memory only, nothing is created on disk. The url is folder / name, so
// file("x.txt") stands for /a/x.txt and file("a.txt", "/o") for /o/a.txt; the expected paths below
// depend on that default folder.
FileItem file(const std::string& name, const fs::path& folder = "/a") {
    FileItem item;
    item.url = folder / name;
    item.name = name;
    return item;
}
// A folder is a file item with the directory flag and a size of -1. It is not a package until a
// test sets isPackage, whatever its name ends in.
FileItem folder(const std::string& name, const fs::path& parent = "/a") {
    FileItem item = file(name, parent);
    item.isDirectory = true;
    item.size = -1;
    return item;
}
// The ".." entry is told apart by isParentLink, not by its name; panel() below tests that flag.
FileItem parent() {
    FileItem item = folder("..");
    item.isParentLink = true;
    return item;
}

// Derives the selection as follows: marked items win, else the cursor item, else nothing. panel(c,
// {a, b}) selects a and b although the cursor is on c, while panel(parent()) keeps the parent
// entry as cursor item but selects nothing. The cursor item is not added to items, so a case that
// looks names up in the list must pass them itself.
PanelFacts panel(std::optional<FileItem> cursor, std::vector<FileItem> marked = {}, std::vector<FileItem> items = {},
                 bool local = true) {
    PanelFacts facts;
    facts.providerIsLocal = local;
    facts.cursorItem = std::move(cursor);
    // Copied, not moved as cursor and items are, because marked is read again below to fill the
    // selection.
    facts.markedItems = marked;
    facts.items = std::move(items);
    if (!marked.empty())
        facts.selectedItems = marked;
    else if (facts.cursorItem && !facts.cursorItem->isParentLink)
        facts.selectedItems = {*facts.cursorItem};
    return facts;
}

TEST(ItemCommandRulesTest, LinkSourceNeedsARealItemAndTwoLocalPanels) {
    PanelFacts other = panel(std::nullopt);
    other.directory = "/b";
    const auto made = linkSource(panel(file("x.txt")), other);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->defaultLinkPath, fs::path("/b/x.txt"));
    EXPECT_FALSE(linkSource(panel(parent()), other)) << "the parent entry";
    EXPECT_FALSE(linkSource(panel(std::nullopt), other)) << "no cursor item";
    EXPECT_FALSE(linkSource(panel(file("x.txt"), {}, {}, false), other)) << "a server item has no local path";
    // A copy of the accepted panel that still has its directory, so the provider flag alone must
    // cause the refusal.
    PanelFacts remote = other;
    remote.providerIsLocal = false;
    EXPECT_FALSE(linkSource(panel(file("x.txt")), remote)) << "the other panel shows a server";
}

TEST(ItemCommandRulesTest, TypedLinkPathsResolveAgainstTheOtherPanel) {
    EXPECT_EQ(typedLinkPath("/abs/l", "/b"), fs::path("/abs/l"));
    EXPECT_EQ(typedLinkPath("rel/l", "/b"), fs::path("/b/rel/l"));
    // The ".." must stay in the result. Paths compare element by element, so /b/up would fail
    // here, and collapsing it could name another place when /b/c is a symbolic link.
    EXPECT_EQ(typedLinkPath("../up", "/b/c"), fs::path("/b/c/../up"));
    EXPECT_EQ(typedLinkPath("~/l", "/b"), StandardPaths::home() / "l");
}

TEST(ItemCommandRulesTest, ComparePairs) {
    const FileItem a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    // Same names as in the active panel but under /o, so an expected url shows which panel the
    // file was taken from.
    const FileItem otherA = file("a.txt", "/o"), otherB = file("b.txt", "/o");
    using Pair = std::optional<std::pair<fs::path, fs::path>>;
    struct Case {
        const char* what;
        PanelFacts active;
        PanelFacts other;
        Pair expected;
    };
    // The rows fix an order of choice. Exactly two marked files in the active panel are the pair,
    // and the other panel is not consulted. Otherwise the active cursor's file needs a partner:
    // first a marked file over there, then a file of the same name, then the other cursor. With
    // the cursor on a.txt and otherB marked, otherB wins although otherA is in the list; with
    // nothing marked, otherA wins over the cursor on otherB.
    const Case cases[] = {
        {"two marked files, even beside a server", panel(c, {a, b}), panel(otherB, {}, {}, false),
         std::make_pair(a.url, b.url)},
        {"three marked fall back to the cursor", panel(c, {a, b, c}), panel(otherB, {}, {otherA, otherB}),
         std::make_pair(c.url, otherB.url)},
        {"same name in the other panel before its cursor", panel(a), panel(otherB, {}, {otherB, otherA}),
         std::make_pair(a.url, otherA.url)},
        {"a marked folder in the other panel is passed over", panel(a),
         panel(otherB, {folder("d", "/o"), otherB}, {otherA}), std::make_pair(a.url, otherB.url)},
        {"the other cursor as last choice", panel(c), panel(otherB, {}, {otherA, otherB}),
         std::make_pair(c.url, otherB.url)},
        {"the cursor on a folder", panel(folder("d")), panel(otherB, {}, {otherB}), std::nullopt},
        {"a marked folder and a file are not two files", panel(folder("d"), {folder("d"), a}), panel(otherB),
         std::nullopt},
        {"the other panel on a server", panel(a), panel(otherA, {}, {otherA}, false), std::nullopt},
        {"no partner", panel(a), panel(folder("d", "/o"), {}, {folder("d", "/o")}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(comparePair(c.active, c.other), c.expected) << c.what;
}

TEST(ItemCommandRulesTest, ViewEditAndHexDecisions) {
    // Has the name of an application but no isPackage flag, so the hex case below can recognise it
    // by its extension alone.
    FileItem app = folder("Tool.app");
    FileItem docPackage = folder("Doc.pages");
    docPackage.isPackage = true;
    // The volume lookup is passed in as a function, so the decisions are tested without reading
    // the machine's real mounts.
    auto noVolumes = [](const fs::path&) -> std::optional<fs::path> { return std::nullopt; };
    auto volumes = [](const fs::path& path) -> std::optional<fs::path> {
        // This is the url that folder("USB") builds from its default parent; change one and the
        // other must follow.
        if (path == "/a/USB") return fs::path("/media/usb");
        return std::nullopt;
    };
    struct ViewCase {
        const char* what;
        PanelFacts active;
        ViewAction action;
    };
    const ViewCase views[] = {
        {"no item", panel(std::nullopt), ViewAction::nothing},
        {"the parent entry", panel(parent()), ViewAction::nothing},
        {"a local file", panel(file("archive.ZIP")), ViewAction::showLocal},
        {"a package", panel(docPackage), ViewAction::showLocal},
        {"a plain folder", panel(folder("Sub")), ViewAction::measureFolder},
        {"a server file", panel(file("x"), {}, {}, false), ViewAction::fetchAndShow},
        {"a server folder", panel(folder("Sub"), {}, {}, false), ViewAction::measureFolder},
    };
    for (const ViewCase& c : views) EXPECT_EQ(viewDecision(c.active, noVolumes).action, c.action) << c.what;
    // The target has to be the path the lookup returned, not the item's own /a/USB.
    const ViewDecision volume = viewDecision(panel(folder("USB")), volumes);
    EXPECT_EQ(volume.action, ViewAction::enterVolume);
    EXPECT_EQ(volume.target, fs::path("/media/usb"));

    PanelFacts readOnly = panel(file("x"), {}, {}, false);
    readOnly.providerIsWritable = false;
    struct EditCase {
        const char* what;
        PanelFacts active;
        bool backup;
        EditAction action;
    };
    // Backups matter for server files only: with the flag on, a local file still opens while a
    // server file is refused. panel() leaves providerIsWritable alone, so the plain server rows
    // rely on its default.
    const EditCase edits[] = {
        {"no item", panel(std::nullopt), false, EditAction::beep},
        {"the parent entry", panel(parent()), false, EditAction::beep},
        {"a folder", panel(folder("Sub")), false, EditAction::beep},
        {"a package", panel(docPackage), false, EditAction::beep},
        {"a local file, backups on", panel(file("x")), true, EditAction::openLocal},
        {"an archive or read-only server", readOnly, false, EditAction::readOnly},
        {"a server file with backups on", panel(file("x"), {}, {}, false), true, EditAction::backupRefused},
        {"a server file", panel(file("x"), {}, {}, false), false, EditAction::fetchAndEdit},
    };
    for (const EditCase& c : edits) EXPECT_EQ(editDecision(c.active, c.backup), c.action) << c.what;

    // Flagged as a package without being a directory, so a check of isDirectory alone would let it
    // through to the hex editor.
    FileItem packageFile = file("Doc.pages");
    packageFile.isPackage = true;
    struct HexCase {
        const char* what;
        PanelFacts active;
        HexAction action;
    };
    // The hex editor takes a single local item. Two marked files are refused even though the
    // cursor is on one of them, and ".app" is no application because a leading dot starts a hidden
    // name, not an extension.
    const HexCase hexes[] = {
        {"one file", panel(file("x")), HexAction::openFile},
        {"an application", panel(app), HexAction::openApplicationMain},
        {"a plain folder", panel(folder("Sub")), HexAction::beep},
        {"a hidden folder named .app", panel(folder(".app")), HexAction::beep},
        {"two marked files", panel(file("x"), {file("x"), file("y")}), HexAction::beep},
        {"the parent entry", panel(parent()), HexAction::beep},
        {"a package file", panel(packageFile), HexAction::beep},
        {"a server file", panel(file("x"), {}, {}, false), HexAction::beep},
    };
    for (const HexCase& c : hexes) EXPECT_EQ(hexDecision(c.active), c.action) << c.what;
}

// A server over a local folder: lists it and uploads by replacing files there.
class FolderServer : public FileProvider {
public:
    explicit FolderServer(fs::path root) : root_(std::move(root)) {}
    std::string identifier() const override { return "folder-server"; }
    std::string title() const override { return "sftp://user@example.org"; }
    bool isLocal() const override { return false; }
    bool isWritable() const override { return true; }
    fs::path rootURL() const override { return "/"; }
    std::vector<FileItem> listItems(const fs::path& folder, bool showHidden, OperationControl*) override {
        // relative_path() strips the leading slash, so "/docs" lists root_/docs. Joining the
        // absolute path directly would discard root_ and read the machine's own /docs.
        return listLocalDirectory(root_ / folder.relative_path(), showHidden);
    }
    std::string displayPath(const fs::path& url) const override { return url.string(); }
    void createFolder(const std::string&, const fs::path&) override {}
    void deleteItems(const std::vector<FileItem>&, OperationControl*) override {}
    void rename(const FileItem&, const std::string&) override {}
    using FileProvider::fetchLocalCopies;
    using FileProvider::upload;
    // Returns no copies because the session test writes its local file itself. The using
    // declarations above keep the base overloads visible, which an override of the same name would
    // hide.
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>&, OperationControl*,
                                           const ItemHandler&) override {
        return {};
    }
    void upload(const std::vector<fs::path>& files, const fs::path& folder, OperationControl*,
                const ItemHandler&) override {
        for (const fs::path& each : files)
            fs::copy_file(each, root_ / folder.relative_path() / each.filename(), fs::copy_options::overwrite_existing);
        // Counts calls, not files, and only after every copy succeeded, since copy_file throws on
        // failure.
        ++uploads;
    }
    int uploads = 0;

private:
    fs::path root_;
};

TEST(RemoteEditSessionTest, UploadsAgainAfterOwnUploadsButRefusesAForeignChange) {
    test::TempTree server({{"docs/note.txt", "first"}});
    test::TempTree local({{"note.txt", "first, edited"}});
    auto provider = std::make_shared<FolderServer>(server.root());
    // The session starts from this listing, taken while the server file is still the 5 bytes of
    // "first".
    const std::vector<FileItem> listed = provider->listItems("/docs", true, nullptr);
    ASSERT_EQ(listed.size(), 1u);
    RemoteEditSession session(listed.front(), provider, "/docs");

    session.upload(local.path("note.txt"), false);
    EXPECT_EQ(server.read("docs/note.txt"), "first, edited");
    test::writeFile(local.path("note.txt"), "second edit, longer");
    // The server file no longer matches the first listing, as the upload above made it 13 bytes.
    // This passes only if the session takes its own upload as the new reference.
    session.upload(local.path("note.txt"), false);
    EXPECT_EQ(server.read("docs/note.txt"), "second edit, longer") << "our own upload is the new reference";
    EXPECT_EQ(session.remoteItem().size, 19);

    // 37 bytes against the 19 of the last upload, so the change shows in the size even if both
    // writes get the same modification time.
    test::writeFile(server.path("docs/note.txt"), "changed on the server by someone else");
    test::writeFile(local.path("note.txt"), "third edit");
    // Caught by hand rather than with EXPECT_THROW, because the kind of the error is checked as
    // well.
    try {
        session.upload(local.path("note.txt"), false);
        ADD_FAILURE() << "a foreign change was overwritten";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::sourceChanged);
    }
    EXPECT_EQ(server.read("docs/note.txt"), "changed on the server by someone else");
    // Still two: the refusal has to come before the provider is asked to upload.
    EXPECT_EQ(provider->uploads, 2);

    try {
        // The foreign text is still on the server, yet the expected kind is general and not
        // sourceChanged, so the backup refusal takes precedence.
        session.upload(local.path("note.txt"), true);
        ADD_FAILURE() << "uploaded while backups are on";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::general);
    }
    // FolderServer would simply create the file again, so the refusal must come from the session;
    // the unchanged count confirms that nothing was sent.
    fs::remove(server.path("docs/note.txt"));
    EXPECT_THROW(session.upload(local.path("note.txt"), false), DuvaneError) << "the file is gone";
    EXPECT_EQ(provider->uploads, 2);
}

}  // namespace
}  // namespace skerro
