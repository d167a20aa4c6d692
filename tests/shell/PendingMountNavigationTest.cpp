/*
 * Checks which newly mounted volume counts as the share the user asked for, and how long the wait
 * for it lasts. An address is parsed into a ShareAddress and stored with the time of the request
 * in a PendingMountNavigation; accepts() then compares a MountedVolume and the current time
 * against both. Times are plain seconds passed in by the tests, so no clock runs and nothing is
 * mounted.
 */
#include <gtest/gtest.h>

#include "platform/MountWatcher.h"
#include "shell/PendingMountNavigation.h"

using namespace skerro;

TEST(PendingMountNavigationTest, OnlyTheShareThatWasAskedForOpens) {
    struct Case {
        const char* asked;
        MountedVolume mounted;
        bool opens;
    };
    for (const Case& c : std::initializer_list<Case>{
             // The desktop's virtual file system mounts shares as folders of its own.
             {"smb://ada@NAS.local/Media",
              {"/run/user/1000/gvfs/smb-share:server=nas.local,share=media,user=ada", "gvfs",
               "smb-share:server=nas.local,share=media,user=ada"},
              true},
             {"smb://nas.local/Media/Films",
              {"/run/user/1000/gvfs/smb-share:server=nas.local,share=media", "gvfs",
               "smb-share:server=nas.local,share=media"},
              true},
             {"smb://nas.local/Media",
              {"/run/user/1000/gvfs/smb-share:server=nas.local,share=backup", "gvfs",
               "smb-share:server=nas.local,share=backup"},
              false},
             {"smb://nas.local/Media",
              {"/run/user/1000/gvfs/smb-share:server=other,share=media", "gvfs", "smb-share:server=other,share=media"},
              false},
             {"smb://nas.local/My%20Files",
              {"/run/user/1000/gvfs/smb-share:server=nas.local,share=my%20files", "gvfs",
               "smb-share:server=nas.local,share=my%20files"},
              true},
             // Kernel mounts of the same share.
             {"smb://nas.local/media", {"/mnt/media", "cifs", "//nas.local/media"}, true},
             {"smb://nas.local/media", {"/mnt/media", "smb3", "\\\\NAS.LOCAL\\Media\\sub"}, true},
             {"cifs://nas.local/media", {"/mnt/media", "cifs", "//nas.local/other"}, false},
             // A USB disk or any local volume is never the awaited share.
             {"smb://nas.local/media", {"/media/ada/STICK", "vfat", "/dev/sdb1"}, false},
             {"afp://mac.local/Data",
              {"/run/user/1000/gvfs/afp-volume:host=mac.local,user=ada,volume=data", "gvfs",
               "afp-volume:host=mac.local,user=ada,volume=data"},
              true},
             {"afp://mac.local/Data",
              {"/run/user/1000/gvfs/smb-share:server=mac.local,share=data", "gvfs",
               "smb-share:server=mac.local,share=data"},
              false},
             // WebDAV: the mounted folder is the asked one or one of its parents.
             {"https://cloud.example/dav/files/ada", {"/mnt/dav", "fuse.davfs2", "https://cloud.example/dav/"}, true},
             {"webdavs://cloud.example/dav", {"/mnt/dav", "fuse.davfs2", "https://cloud.example/dav/files"}, false},
             {"davs://cloud.example/dav/files",
              {"/run/user/1000/gvfs/dav:host=cloud.example,ssl=true,prefix=%2Fdav", "gvfs",
               "dav:host=cloud.example,ssl=true,prefix=%2Fdav"},
              true},
             {"https://cloud.example/davx", {"/mnt/dav", "davfs", "https://cloud.example/dav"}, false},
         }) {
        SCOPED_TRACE(std::string(c.asked) + " / " + c.mounted.source);
        const std::optional<ShareAddress> asked = ShareAddress::fromURL(c.asked);
        ASSERT_TRUE(asked);
        // Asked at 100 and mounted at 110, well inside the time limit, so only the address can
        // decide the result.
        const PendingMountNavigation pending{100, *asked};
        EXPECT_EQ(pending.accepts(c.mounted, 110), c.opens);
    }
}

TEST(PendingMountNavigationTest, TheShareOpensOnlyWithinTwoMinutes) {
    const PendingMountNavigation pending{1000, *ShareAddress::fromURL("smb://nas/media")};
    const MountedVolume share{"/mnt/media", "cifs", "//nas/media"};
    EXPECT_TRUE(pending.accepts(share, 1010));  // ten seconds later
    // 1119.9 - 1000 = 119.9 still passes; the bound is exclusive, so exactly 120 fails.
    EXPECT_TRUE(pending.accepts(share, 1119.9));
    EXPECT_FALSE(pending.accepts(share, 1120));  // 120 seconds or more
    EXPECT_FALSE(pending.accepts(share, 1180));  // three minutes
}

TEST(PendingMountNavigationTest, AddressesThatAreNoShareAreRefused) {
    // Refused here are schemes that are not share protocols, text with no scheme, and smb or afp
    // addresses without a host or share name. A lone slash after the host still names no share.
    for (const char* url :
         {"sftp://host/x", "smb://", "smb://host", "smb://host/", "ftp://host/share", "nas/media", "afp://host"}) {
        EXPECT_FALSE(ShareAddress::fromURL(url)) << url;
    }
    // A web address may stand without a path, unlike smb and afp; the share is then empty. The
    // host comes back in lower case however it was typed.
    const auto root = ShareAddress::fromURL("https://Cloud.Example");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->host, "cloud.example");
    EXPECT_EQ(root->share, "");
}
