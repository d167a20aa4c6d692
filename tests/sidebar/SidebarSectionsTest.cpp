// The sidebar's sections and tree listings over real folders.
#include "sidebar/SidebarSections.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <fstream>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "sidebar/VolumeEjector.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Kind = SidebarNode::Kind;
using test::TempTree;

// Reduces rows to their titles in order, so one comparison checks names, order and count together
// and a failure prints the whole list.
std::vector<std::string> titles(const std::vector<std::shared_ptr<SidebarNode>>& nodes) {
    std::vector<std::string> result;
    for (const auto& node : nodes) result.push_back(node->title);
    return result;
}

// The sections come in a fixed order that the other tests here rely on by position: 0 the tree, 1
// favorites, 2 locations, 3 volumes, 4 network.
TEST(SidebarSectionsTest, EmptySectionsKeepTheirHeaders) {
    SidebarSources sources;
    sources.home = "/home/u";
    const auto sections = buildSidebarSections(sources);
    EXPECT_EQ(titles(sections),
              (std::vector<std::string>{"Directory tree", "Favorites", "Locations", "Volumes", "Network"}));
    // A header stays expandable even with no children, unlike a tree row, which loses that once it
    // is listed and found empty.
    for (const auto& section : sections) {
        EXPECT_EQ(section->kind, Kind::header) << section->title;
        EXPECT_TRUE(section->isExpandable()) << section->title;
    }
    // These three sections are filled from the favorites, volumes and connections of the sources,
    // which were left empty. The tree and the locations still get rows of their own.
    EXPECT_TRUE(sections[1]->children.empty());
    EXPECT_TRUE(sections[3]->children.empty());
    EXPECT_TRUE(sections[4]->children.empty());
    EXPECT_EQ(titles(sections[0]->children), (std::vector<std::string>{"File system /", "Home"}));
    EXPECT_EQ(sections[0]->children[0]->url, fs::path("/"));
    EXPECT_EQ(sections[0]->children[1]->url, fs::path("/home/u"));
    EXPECT_EQ(titles(sections[2]->children), (std::vector<std::string>{"Home", "Desktop", "Documents", "Downloads",
                                                                       "Applications", "Computer", "Trash"}));
}

TEST(SidebarSectionsTest, RowsCarryTheirKindsIconsAndPayloads) {
    SidebarSources sources;
    sources.home = "/home/u";
    // The last field tells the two kinds of favorite apart. Without an id the row gets the star,
    // with one it gets the network icon, although both paths look like local ones.
    Favorite local{Uuid::random(), "Projects", "/home/u/p", std::nullopt};
    Favorite remote{Uuid::random(), "Server docs", "/srv/docs", Uuid::random()};
    sources.favorites = {local, remote};
    // Each volume differs in one flag, so each icon and eject button can be traced to its cause:
    // internal, not local, removable, and a disk with no flag set here.
    VolumeInfo internal{"/", "System", 100, 50};
    internal.isInternal = true;
    VolumeInfo share{"/mnt/share", "share", 0, 0};
    share.isLocal = false;
    VolumeInfo stick{"/media/u/STICK", "STICK", 0, 0};
    stick.isRemovable = true;
    VolumeInfo disk{"/data", "data", 0, 0};
    sources.volumes = {internal, share, stick, disk};
    ConnectionProfile named;
    named.name = "Work";
    named.host = "work.example";
    ConnectionProfile unnamed;
    unnamed.host = "10.0.0.2";
    sources.connections = {named, unnamed};

    const auto sections = buildSidebarSections(sources);
    const auto& favorites = sections[1]->children;
    ASSERT_EQ(favorites.size(), 2u);
    EXPECT_EQ(favorites[0]->icon, "star");
    EXPECT_EQ(favorites[1]->icon, "network");
    // The row carries the whole favorite, so opening it later needs no lookup by title.
    EXPECT_EQ(favorites[1]->favorite, remote);

    struct Row {
        const char* title;
        const char* icon;
        bool eject;
    };
    // Listed in the order of sources.volumes, since the loop pairs rows by index. Eject is offered
    // for the share and the stick, but not for the internal disk or the plain external one.
    const std::vector<Row> volumes{{"System", "internaldrive", false},
                                   {"share", "server.rack", true},
                                   {"STICK", "externaldrive", true},
                                   {"data", "externaldrive", false}};
    // The sizes must match before the loop, which would otherwise read past the end of the shorter
    // list.
    ASSERT_EQ(sections[3]->children.size(), volumes.size());
    for (std::size_t index = 0; index < volumes.size(); ++index) {
        const auto& node = sections[3]->children[index];
        EXPECT_EQ(node->title, volumes[index].title);
        EXPECT_EQ(node->icon, volumes[index].icon) << volumes[index].title;
        EXPECT_EQ(node->offersEject(), volumes[index].eject) << volumes[index].title;
        EXPECT_FALSE(node->isExpandable()) << volumes[index].title;
    }
    EXPECT_EQ(titles(sections[4]->children), (std::vector<std::string>{"Work", "10.0.0.2"}));
}

// The order is by number inside names: a9 comes before a10, where a plain byte comparison would
// put a10 first. The file, the link to a folder and the hidden folder are all left out.
TEST(SidebarSectionsTest, TreeRowsListFoldersOnlyInNameOrder) {
    TempTree tree({{"b/", ""}, {"A/", ""}, {"c.txt", "c"}, {".hidden/", ""}, {"link -> b"}, {"a10/", ""}, {"a9/", ""}});
    // A lone E9 byte is not valid UTF-8. The title shows U+FFFD in its place, while the url must
    // keep the original byte, or the folder could not be found again on disk.
    tree.folder(std::string("caf\xE9"));
    const auto shown = listTreeChildren(tree.root(), false).children;
    EXPECT_EQ(titles(shown), (std::vector<std::string>{"A", "a9", "a10", "b", "caf\uFFFD"}));
    EXPECT_EQ(shown.back()->url, tree.path(std::string("caf\xE9"))) << "the row keeps the name's bytes";
    for (const auto& node : shown) {
        EXPECT_EQ(node->kind, Kind::tree);
        EXPECT_EQ(node->icon, "folder");
        // Listing a folder does not look inside its subfolders, so each new row counts as
        // expandable until its own listing proves it empty.
        EXPECT_TRUE(node->isExpandable()) << "not listed yet";
    }
    EXPECT_EQ(titles(listTreeChildren(tree.root(), true).children).front(), ".hidden");
    // A missing folder throws instead of giving an empty listing, so callers can tell the two
    // apart.
    EXPECT_THROW(listTreeChildren(tree.path("missing"), false), DuvaneError);
}

// The bound applies to the entries read and not to the rows produced. With one file more than the
// limit and no folders there are 0 rows, yet more is true, because folders might follow among the
// unread entries. Exactly limit entries is still a complete listing.
TEST(SidebarSectionsTest, ATreeListingReadsAtMostItsBoundAndSaysThereIsMore) {
    struct Case {
        std::size_t folders;
        std::size_t files;
        std::size_t rows;
        bool more;
    };
    // The list type is spelled out because a range-for cannot deduce it from nested braces.
    for (const Case& c : std::initializer_list<Case>{
             {treeListingLimit, 0, treeListingLimit, false},
             {treeListingLimit + 1, 0, treeListingLimit, true},
             {0, treeListingLimit + 1, 0, true},
             {3, 2, 3, false},
         }) {
        // On tmpfs: thousands of entries made and removed cost little there.
        TempTree tree = TempTree::under("/dev/shm");
        // No name starts with a dot, so the hidden filter removes nothing and the counts depend on
        // the bound alone.
        for (std::size_t i = 0; i < c.folders; ++i) tree.folder("f" + std::to_string(i));
        for (std::size_t i = 0; i < c.files; ++i) tree.file("x" + std::to_string(i));
        const TreeListing listing = listTreeChildren(tree.root(), false);
        EXPECT_EQ(listing.children.size(), c.rows) << c.folders << " folders, " << c.files << " files";
        EXPECT_EQ(listing.more, c.more) << c.folders << " folders, " << c.files << " files";
    }
}

TEST(SidebarSectionsTest, AFolderThatCannotBeListedThrowsItsCode) {
    TempTree tree({{"open/inner/", ""}});
    // Created with 0700 first, so that the inner folder can be made in it. Mode 0 is set only
    // afterwards, when an ordinary user could no longer add anything.
    const fs::path locked = tree.folder("locked", 0700);
    tree.folder("locked/inner");
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("open").c_str(), 0755);
    ::chmod(locked.c_str(), 0);
    // Root reads any folder: the denial is seen as another user.
    const auto check = [&] {
        // Each way to fail has its own number, as an int is all that comes back from the check: 1
        // the open folder was not listed properly, 2 the locked one was listed, 3 the wrong kind,
        // 4 the wrong errno, 0 as expected.
        try {
            // The control step: the same user must be able to list a neighbouring folder. It needs
            // the 0755 modes set above, and without it a denial could come from the parent and not
            // from the locked folder.
            if (listTreeChildren(tree.path("open"), false).children.size() != 1) return 1;
            listTreeChildren(locked, false);
            return 2;
        } catch (const DuvaneError& error) {
            if (error.kind() != DuvaneError::Kind::permissionDenied) return 3;
            return error.code().value() == EACCES ? 0 : 4;
        }
    };
    // When privileges cannot be dropped, the check runs directly in this process. The mode is put
    // back right after, since an owner without root rights could not list or empty a folder of
    // mode 0.
    EXPECT_EQ(test::canDropPrivileges() ? test::runUnprivileged(check) : check(), 0);
    ::chmod(locked.c_str(), 0700);
    try {
        listTreeChildren(tree.path("missing"), false);
        // Reached only when the call did not throw.
        ADD_FAILURE() << "a missing folder is listed";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::notFound);
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST(SidebarSectionsTest, EjectRefusesWhatHasNoDeviceWithoutRunningTheTool) {
    TempTree tree;
    const fs::path marker = tree.path("ran");
    // The script leaves the marker file as soon as it starts, whatever its arguments. It stands in
    // for all three tools below, so a start of any of them is noticed.
    const fs::path tool = tree.file("tool", "#!/bin/sh\necho \"$@\" > " + marker.native() + "\n", 0755);
    // One is a mount with no block device behind it, the other is not a mount point. Both must be
    // refused before a process is started.
    for (const char* mountPoint : {"/proc", "/nowhere/mounted"}) {
        VolumeInfo volume{mountPoint, "x"};
        volume.isRemovable = true;
        try {
            VolumeEjector::eject(volume, {tool, tool, tool});
            ADD_FAILURE() << mountPoint << ": ejected";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::processFailed) << mountPoint;
        }
        EXPECT_FALSE(fs::exists(marker)) << mountPoint;
    }
}

// The eject as a job over a real mount (a bind mount of a folder of the disk, so a device the tool
// is asked to unmount) with a stand-in tool: the tool's refusal is a failure the result keeps with
// its kind and text (and the system's code when the tool could not start), a refused power-off after
// the unmount is none, and a cancelled eject runs nothing.
TEST(SidebarSectionsTest, TheEjectJobKeepsTheToolsRefusalAndHonoursCancel) {
    TempTree tree;
    fs::create_directories(tree.path("source"));
    fs::create_directories(tree.path("volume"));
    auto mount = test::TestMount::bind(tree.path("source"), tree.path("volume"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    const fs::path marker = tree.path("ran");
    // Builds a script that appends its first argument to the marker and then answers by that verb.
    // The marker so records the calls in order: a full eject leaves "unmount" and "power-off" on
    // two lines.
    auto tool = [&](const std::string& name, const std::string& onUnmount, const std::string& onPowerOff) {
        return tree.file(name,
                         "#!/bin/sh\necho \"$1\" >> " + marker.native() + "\ncase \"$1\" in unmount) " + onUnmount +
                             ";; power-off) " + onPowerOff + ";; esac\n",
                         0755);
    };
    // An absent failure means the job must succeed. The code stays at its default, zero, unless
    // the tool could not be started, because a tool that ran and refused has no system error to
    // report.
    struct Case {
        std::string label;
        fs::path tool;
        bool cancelled;
        std::string ran;
        std::optional<std::string> failure;
        std::error_code code;
    };
    // Every script has its own file name, so that building a later row does not overwrite the tool
    // of an earlier one. They share the marker.
    const std::vector<Case> cases{
        {"unmounted and powered off", tool("ok", "exit 0", "exit 0"), false, "unmount\npower-off\n", std::nullopt},
        {"the power-off refused after the unmount", tool("nopower", "exit 0", "echo no >&2; exit 1"), false,
         "unmount\npower-off\n", std::nullopt},
        {"the unmount refused", tool("busy", "echo target is busy >&2; exit 32", "exit 0"), false, "unmount\n",
         "target is busy"},
        {"cancelled before it ran", tool("never", "exit 0", "exit 0"), true, "", std::nullopt},
        {"the tool is missing", tree.path("missing"), false, "", "No such file or directory",
         std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the verbs of the previous case, as the scripts only append. Removing a file that
        // is not there is no error.
        fs::remove(marker);
        VolumeInfo volume{tree.path("volume"), "volume"};
        // Only a removable volume gets a power-off after its unmount, so without this flag the
        // first two cases would record "unmount" alone.
        volume.isRemovable = true;
        VolumeEjectJob job(volume, {c.tool, c.tool, c.tool});
        JobContext context(nullptr);
        // Cancelled before the run starts, so the job has to check the flag before its first tool
        // call.
        if (c.cancelled) context.control().cancel();
        const TransferResult result = job.run(context);
        EXPECT_EQ(result.cancelled, c.cancelled);
        // If no tool ran there is no marker. The stream then fails to open and reads as an empty
        // string, which is what the cancelled and missing-tool cases expect.
        std::ifstream in(marker);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.ran);
        if (!c.failure) {
            EXPECT_TRUE(result.failures.empty());
            // A finished eject counts as one processed item, a cancelled one as none, and neither
            // lists a failure.
            EXPECT_EQ(result.processedFiles, c.cancelled ? 0 : 1);
            continue;
        }
        // Stops the test here on a wrong count, since the lines below read the first failure.
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].path, tree.path("volume").string());
        EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::processFailed);
        EXPECT_EQ(result.failures[0].code, c.code);
        // Searched as a part of the message, which leaves room for text around the tool's own
        // words.
        EXPECT_NE(result.failures[0].message.find(*c.failure), std::string::npos) << result.failures[0].message;
    }
}

TEST(SidebarSectionsTest, EachKindOfMountIsEjectedByItsOwnTool) {
    using VolumeEjector::ToolCall;
    // Three different names, so the expected calls show which tool was chosen and not only its
    // arguments.
    const VolumeEjector::Tools tools{"udisksctl", "fusermount", "umount"};
    auto mount = [](const char* type, const char* source) {
        MountEntry entry;
        entry.mountPoint = "/media/v";
        entry.fileSystemType = type;
        entry.source = source;
        return entry;
    };
    struct Case {
        const char* label;
        MountEntry mount;
        bool removable;
        std::vector<ToolCall> calls;
    };
    // File systems on a device go to udisksctl by device path, FUSE mounts to fusermount and
    // network mounts to umount by mount point. The "--" ends the options, so a mount point
    // starting with a dash is not taken for one.
    const std::vector<Case> cases{
        {"fixed disk", mount("ext4", "/dev/sdb1"), false, {{"udisksctl", {"unmount", "--block-device", "/dev/sdb1"}}}},
        {"stick",
         mount("vfat", "/dev/sdc1"),
         true,
         {{"udisksctl", {"unmount", "--block-device", "/dev/sdc1"}},
          {"udisksctl", {"power-off", "--block-device", "/dev/sdc1"}, true}}},
        {"sshfs", mount("fuse.sshfs", "ann@host:"), false, {{"fusermount", {"-u", "--", "/media/v"}}}},
        {"nfs", mount("nfs4", "server:/export"), false, {{"umount", {"--", "/media/v"}}}},
        {"cifs", mount("cifs", "//server/share"), false, {{"umount", {"--", "/media/v"}}}},
    };
    for (const Case& c : cases) {
        VolumeInfo volume{"/media/v", "v"};
        volume.isRemovable = c.removable;
        EXPECT_EQ(VolumeEjector::ejectCalls(volume, c.mount, tools), c.calls) << c.label;
    }
    VolumeInfo volume{"/media/v", "v"};
    EXPECT_THROW(VolumeEjector::ejectCalls(volume, mount("tmpfs", "tmpfs"), tools), DuvaneError) << "no device";
    EXPECT_THROW(VolumeEjector::ejectCalls(volume, std::nullopt, tools), DuvaneError) << "not mounted";
    // The entry found belongs to /media, while the volume is /media/v. Acting on it would unmount
    // the whole enclosing file system, so the mount point must match the volume's path.
    MountEntry below = mount("ext4", "/dev/sdb1");
    below.mountPoint = "/media";
    EXPECT_THROW(VolumeEjector::ejectCalls(volume, below, tools), DuvaneError) << "a folder inside another volume";
}

}  // namespace
}  // namespace skerro
