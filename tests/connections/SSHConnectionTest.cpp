/*
 * Checks the parts of an SSH login that can be judged without a server: which host and user
 * strings are accepted, how the text printed by ssh is sorted into failure kinds, when a private
 * key file may be used, and which arguments a terminal login gets. The text rules run as tables of
 * cases, and each failed case prints its input. The key tests use real files in a temporary tree,
 * since mode bits, links and inode numbers decide the outcome. There a verify that throws Insecure
 * hands over a snapshot, and repair later accepts that snapshot only while it still describes the
 * file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "connections/SSHConnection.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

namespace skerro {
namespace {

// Host and user follow different rules. A host with non-ASCII bytes is refused while a user name
// with them is accepted, and a leading dash is refused in both, as ssh would read such a word as
// an option.
TEST(SSHConnectionTest, DestinationRule) {
    struct Case {
        const char* host;
        const char* user;
        bool valid;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"example.org", "", true},
             {"192.168.1.2", "ann", true},
             {"[fe80::1%eth0]", "ann", true},
             {"", "ann", false},
             {"-oProxyCommand=x", "", false},
             {"host name", "", false},
             {"a=b", "", false},
             {"b\xC3\xA9", "", false},
             {"host", "-l", false},
             {"host", "a@b", false},
             {"host", "a/b", false},
             {"host", "a:b", false},
             {"host", "a b", false},
             {"host", "\xC3\xA9mile", true},
         })
        EXPECT_EQ(isValidSSHDestination(c.host, c.user), c.valid) << c.host << " / " << c.user;
}

// Several texts match more than one pattern, so the specific kind has to win. The unknownHost text
// also contains "Host key verification failed.", which alone gives hostVerification, and
// "Permission denied" becomes keyRejected only when publickey is among the listed methods.
TEST(SSHConnectionTest, ClassifiesSSHErrorText) {
    using K = SSHConnectionFailure::Kind;
    struct Case {
        const char* text;
        // Empty when the text is no known ssh failure. "remote open: No such file" must end here
        // although the keyMissing text contains the same words.
        std::optional<K> kind;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"WARNING: UNPROTECTED PRIVATE KEY FILE!", K::keyPermissions},
             {"Warning: Identity file /k not accessible: No such file or directory.", K::keyMissing},
             {"ssh: connect to host x port 22: Connection timed out", K::timeout},
             {"ssh: Could not resolve hostname nowhere: Name or service not known", K::unreachable},
             {"No ED25519 host key is known for [127.0.0.1]:2222 and you have requested strict checking.\nHost key "
              "verification failed.",
              K::unknownHost},
             {"Host key verification failed.", K::hostVerification},
             {"@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @", K::changedHost},
             {"u@h: Permission denied (publickey,password).", K::keyRejected},
             {"u@h: Permission denied (password).", K::authentication},
             {"", std::nullopt},
             {"remote open: No such file", std::nullopt},
         })
        EXPECT_EQ(classifySSHFailure(c.text), c.kind) << c.text;
}

TEST(SSHConnectionTest, KeyCheckByMode) {
    test::TempTree tree;
    struct Case {
        mode_t mode;
        const char* outcome;  // "ok", "insecure", "access"
    };
    for (const Case& c : std::initializer_list<Case>{
             {0600, "ok"}, {0400, "ok"}, {04600, "ok"}, {0640, "insecure"}, {0604, "insecure"}, {0710, "insecure"}}) {
        // The mode is part of the name, so each case gets a file of its own; to_string writes it
        // in decimal, so 0600 gives "key384".
        const std::filesystem::path key = tree.file("key" + std::to_string(c.mode), "k");
        ::chmod(key.c_str(), c.mode);
        std::string outcome = "ok";
        try {
            SSHKeyCheck::verify(key.string());
        } catch (const SSHKeyCheck::Insecure& insecure) {
            outcome = "insecure";
            // The mask drops the file type and keeps the permission bits with set-user-ID,
            // set-group-ID and sticky. Of these only group and other bits make a case insecure:
            // 04600 passes, 0710 does not.
            EXPECT_EQ(insecure.snapshot().mode, c.mode & 07777);
        } catch (const SSHKeyCheck::Failure&) {
            outcome = "failure";
        }
        EXPECT_EQ(outcome, c.outcome) << std::oct << c.mode;
    }
    EXPECT_NO_THROW(SSHKeyCheck::verify(""));
    // Gives the kind of a Failure, or an empty optional when verify returns normally, so a file
    // accepted by mistake shows up as a failed comparison.
    auto failure = [](const std::string& path) {
        try {
            SSHKeyCheck::verify(path);
        } catch (const SSHKeyCheck::Failure& failure) {
            return std::optional(failure.kind());
        }
        return std::optional<SSHKeyCheck::Failure::Kind>();
    };
    using F = SSHKeyCheck::Failure::Kind;
    EXPECT_EQ(failure(tree.path("missing").string()), F::missing);
    const std::filesystem::path target = tree.file("real", "k");
    ::chmod(target.c_str(), 0600);
    // The target is 0600 and would pass under its own name, so the refusal comes from the link.
    tree.symlink("link", target);
    EXPECT_EQ(failure(tree.path("link").string()), F::unsafeFile);
    ::link(target.c_str(), tree.path("hard").c_str());
    // The second name raises the link count of the file itself, so even its original path is now
    // refused.
    EXPECT_EQ(failure(target.string()), F::unsafeFile) << "two hard links";
    // 0200 lets the owner write but not read and has no group or other bits, so this is an access
    // failure and not an insecure mode.
    const std::filesystem::path unreadable = tree.file("unreadable", "k");
    ::chmod(unreadable.c_str(), 0200);
    EXPECT_EQ(failure(unreadable.string()), F::access);
}

TEST(SSHConnectionTest, RepairSetsExactlyTheCheckedFileTo0600) {
    test::TempTree tree;
    const std::filesystem::path key = tree.file("id", "secret");
    ::chmod(key.c_str(), 0644);
    // Declared outside the try block because both the repair and the later refusals need it. FAIL
    // leaves the test at once, so repair is not reached with an unfilled snapshot.
    SSHKeyCheck::Snapshot snapshot;
    try {
        SSHKeyCheck::verify(key.string());
        FAIL() << "0644 is insecure";
    } catch (const SSHKeyCheck::Insecure& insecure) {
        snapshot = insecure.snapshot();
    }
    SSHKeyCheck::repair(snapshot);
    struct stat status {};
    ::lstat(key.c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The same inode shows that the file was changed in place and not replaced by a copy.
    EXPECT_EQ(status.st_ino, snapshot.inode);
    EXPECT_EQ(tree.read("id"), "secret");
    // A snapshot that is already safe, or a file replaced since, is refused.
    try {
        // Path, device and inode still match the file here, so the recorded mode 0600 is what gets
        // this snapshot refused.
        SSHKeyCheck::repair({key.string(), snapshot.device, snapshot.inode, 0600});
        FAIL();
    } catch (const SSHKeyCheck::Failure& failure) {
        EXPECT_EQ(failure.kind(), SSHKeyCheck::Failure::Kind::changed);
    }
    // Made while the checked file still exists, so it cannot get its inode number.
    tree.file("id2", "other");
    // The path now leads to another inode. The chmod below brings the mode back to the 0644 in the
    // snapshot, so the inode is the only difference left for repair to notice.
    std::filesystem::rename(tree.path("id2"), key);
    ::chmod(key.c_str(), 0644);
    try {
        SSHKeyCheck::repair(snapshot);
        FAIL();
    } catch (const SSHKeyCheck::Failure& failure) {
        EXPECT_EQ(failure.kind(), SSHKeyCheck::Failure::Kind::changed);
    }
}

TEST(SSHConnectionTest, PermissionTripletsAndTerminalArguments) {
    // The first argument is a bit shift: 0640 shifted by 6 leaves 6, "rw" and a dash, and by 3
    // leaves 4. A shift of 40 lies beyond the mode bits and must give three dashes even for 0777.
    // The dashes are en dashes, not hyphens.
    EXPECT_EQ(permissionTriplet(6, 0640), "rw\u2013");
    EXPECT_EQ(permissionTriplet(3, 0640), "r\u2013\u2013");
    EXPECT_EQ(permissionTriplet(40, 0777), "\u2013\u2013\u2013");
    // "secret" goes in but must not come out in the list, since command lines can be seen by other
    // processes. The "--" ends the options, so the host after it cannot be taken for one.
    const std::vector<std::string> arguments = sshTerminalArguments("h", "ann", 2222, 20, "", "secret");
    EXPECT_EQ(arguments,
              (std::vector<std::string>{"-p", "2222", "-o", "ConnectTimeout=20", "-o", "StrictHostKeyChecking=ask",
                                        "-o", "PreferredAuthentications=password,keyboard-interactive", "-o",
                                        "PubkeyAuthentication=no", "-l", "ann", "--", "h"}));
}

}  // namespace
}  // namespace skerro
