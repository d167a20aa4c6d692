/*
 * Drives SFTPFileProvider through command batches, mostly with a runner function standing in for
 * the sftp process. The provider hands the runner a list of sftp commands and reads the text it
 * returns, so a test controls what the server seems to say and can check which commands were sent
 * and in what order. The fakes record or echo commands but never apply them, so a remote folder
 * keeps its listed entries even after a delete. A few tests call the provider's argument builder
 * or its output check directly instead. The uptime seam, the user defaults and the list of live
 * staging folders outlast a single test, so the tests put back the first two and compare the third
 * with an earlier count.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "connections/SFTPFileProvider.h"
#include "connections/SSHConnection.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/SafeCopyPolicy.h"
#include "platform/UserDefaults.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using Mode = SFTPFileProvider::AccessMode;

// Only DuvaneError is caught, so an exception of another type escapes and fails the test. When
// nothing is thrown, the returned kind may equal the one the caller expects; the recorded failure
// is what reveals it.
DuvaneError::Kind errorKind(const std::function<void()>& body) {
    try {
        body();
    } catch (const DuvaneError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no DuvaneError";
    return DuvaneError::Kind::general;
}

// Records the commands instead of running sftp.
struct Recorder {
    std::vector<std::vector<std::string>> batches;
    SFTPFileProvider::CommandRunner runner() {
        // The lambda keeps a pointer to this object, so the recorder has to outlive each provider
        // that holds its runner. The empty reply suits batches whose output the test does not
        // need.
        return [this](const std::vector<std::string>& commands, OperationControl*) {
            batches.push_back(commands);
            return std::string();
        };
    }
};

TEST(SFTPBatchTest, QuotesOnlySafeAbsolutePaths) {
    EXPECT_EQ(quoteSFTPPath("/a b/it's"), "\"/a b/it's\"");
    // A leading dash in a file name does no harm here, because the quoted argument starts with a
    // slash and cannot be taken for an option.
    EXPECT_EQ(quoteSFTPPath("/x/-rf"), "\"/x/-rf\"");
    EXPECT_EQ(quoteSFTPPath("/\xC3\xA9t\xC3\xA9"), "\"/\xC3\xA9t\xC3\xA9\"");
    // Refused are paths without a leading slash, the glob characters, a backslash, a double quote
    // that would end the quoting early, and control or line-separator characters. The spaces,
    // single quotes and UTF-8 letters above pass unchanged.
    for (const char* bad :
         {"relative", "-rf", "/a*", "/a?", "/[a]", "/a\\b", "/a\"b", "/a\tb", "/a\nb", "/a\rb", "/a\xE2\x80\xA8z", ""})
        EXPECT_EQ(errorKind([&] { quoteSFTPPath(bad); }), DuvaneError::Kind::invalidName) << bad;
}

TEST(SFTPBatchTest, OptionsFollowTheAuthenticationMode) {
    using A = ConnectionProfile::AuthenticationMode;
    ConnectionProfile profile;
    profile.host = "fe80::1";
    profile.user = "ann";
    profile.timeout = 3;
    // An IPv6 address contains colons, so it is put in brackets to keep it apart from anything
    // that follows the host.
    EXPECT_EQ(SFTPFileProvider::sftpTarget(profile), "ann@[fe80::1]");
    std::vector<std::string> options = SFTPFileProvider::sshOptions(profile, false);
    EXPECT_EQ(options[3], "22");
    // The timeout of 3 is raised to the lower bound of 5; further down, 1000 is cut to the upper
    // bound of 600.
    EXPECT_EQ(options[5], "ConnectTimeout=5");
    EXPECT_EQ(options.back(), "BatchMode=yes");
    profile.timeout = 1000;
    profile.authenticationMode = A::secret;
    options = SFTPFileProvider::sshOptions(profile, true);
    EXPECT_EQ(options[0], "-o");
    // With a password the BatchMode pair comes first instead of last. Its two elements push the
    // rest back, which is why ConnectTimeout moves from index 5 to index 7.
    EXPECT_EQ(options[1], "BatchMode=no");
    EXPECT_EQ(options[7], "ConnectTimeout=600");
    // In password mode the public key method is switched off, so ssh does not try keys before the
    // password.
    EXPECT_EQ(options.back(), "PubkeyAuthentication=no");
    profile.authenticationMode = A::key;
    profile.keyFile = "/k";
    options = SFTPFileProvider::sshOptions(profile, true);
    EXPECT_EQ(options.back(), "KbdInteractiveAuthentication=no") << "key and password: public key only";
}

TEST(SFTPBatchTest, ReadOnlyAdministratorRefusesWritesBeforeAnyProcess) {
    Recorder recorder;
    ConnectionProfile profile;
    profile.host = "h";
    auto provider = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadOnly, recorder.runner());
    EXPECT_FALSE(provider->isWritable());
    // The call names no sftp command, so this checks the refusal in the provider's own method,
    // while the next check covers a raw batch.
    EXPECT_EQ(errorKind([&] { provider->createFolder("x", "/"); }), DuvaneError::Kind::unsupported);
    EXPECT_EQ(errorKind([&] {
                  // One writing command is enough to refuse the whole batch, even though its first
                  // command only changes folder.
                  provider->runBatch({"cd \"/\"", "mkdir \"/x\""}, nullptr);
              }),
              DuvaneError::Kind::unsupported);
    // A batch made up of cd and ls alone is allowed. It is the single batch the recorder then
    // holds, which proves that the two refused calls never got as far as the runner.
    EXPECT_NO_THROW(provider->runBatch({"cd \"/\"", "ls -lan"}, nullptr));
    EXPECT_EQ(recorder.batches.size(), 1u);
    FileItem item;
    item.url = "/a";
    item.posixPermissions = 0644;
    EXPECT_FALSE(provider->canChangePermissions(item));
    provider->close();
}

TEST(SFTPBatchTest, AdministratorSessionExpiresOnTheUptimeClock) {
    double uptime = 1000;
    // The provider reads its clock through this seam, so the test moves time by changing a local
    // variable instead of waiting.
    SFTPFileProvider::testSeams().uptime = [&] { return uptime; };
    Recorder recorder;
    ConnectionProfile profile;
    profile.host = "h";
    auto first = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadWrite, recorder.runner());
    uptime += 100;
    auto second = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadWrite, recorder.runner());
    EXPECT_TRUE(first->isWritable());
    // The first session is now 900 old and the second, started at 1100, is 800 old. The limit
    // therefore lies above 800 and is reached at 900 exactly.
    uptime = 1000 + 900;
    EXPECT_FALSE(first->isWritable()) << "expired before any timer fired";
    EXPECT_TRUE(second->isWritable()) << "each provider has its own deadline";
    EXPECT_EQ(errorKind([&] { first->createFolder("x", "/"); }), DuvaneError::Kind::unsupported);
    try {
        // Even a plain cd is refused once the session is over, unlike in read-only mode. The error
        // is caught by hand because the test compares its description and not its kind.
        first->runBatch({"cd \"/\""}, nullptr);
        FAIL();
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.description(), "Administrative session expired or ended.");
    }
    // Closing ends the second session although its deadline has not passed.
    second->close();
    EXPECT_FALSE(second->isWritable());
    EXPECT_TRUE(second->adminRevoked());
    EXPECT_TRUE(recorder.batches.empty());
    // The seam holds a lambda that refers to this test's local variable, so it must be cleared
    // before that variable goes away.
    SFTPFileProvider::testSeams().uptime = nullptr;
}

TEST(SFTPBatchTest, CloseCancelsARunningAdministratorBatch) {
    ConnectionProfile profile;
    profile.host = "h";
    // Set by the runner and awaited by the closing thread, so that close meets a batch already
    // running and not one yet to start.
    std::atomic<bool> started = false;
    auto provider = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadOnly,
                                           [&](const std::vector<std::string>&, OperationControl* control) {
                                               // The caller passes a null control to runBatch, yet
                                               // the runner uses the one it receives without a
                                               // check: the provider supplies its own, and close
                                               // cancels it.
                                               started = true;
                                               while (!control->isCancelled()) std::this_thread::yield();
                                               // The runner returns normally after the
                                               // cancellation, so the cancelled error has to come
                                               // from the provider looking at the control once the
                                               // run is over.
                                               return std::string();
                                           });
    std::thread closer([&] {
        while (!started) std::this_thread::yield();
        provider->close();
    });
    EXPECT_EQ(errorKind([&] { provider->runBatch({"cd \"/\""}, nullptr); }), DuvaneError::Kind::cancelled);
    // A thread that is still joinable when destroyed ends the process, so it is joined before the
    // test returns.
    closer.join();
}

TEST(SFTPBatchTest, FailedRunsBecomeTheRightErrors) {
    ConnectionProfile profile;
    profile.host = "h";
    profile.authenticationMode = ConnectionProfile::AuthenticationMode::secret;
    // No runner is given, and none is needed: the finished output is passed straight to
    // checkBatchOutput, and no batch runs.
    auto standard = SFTPFileProvider::make(profile, std::string("pw"));
    auto admin = SFTPFileProvider::make(profile, std::string("pw"), Mode::administratorReadOnly);
    auto output = [](std::string text, int status = 1) {
        ProcessRunner::Output result;
        result.status = status;
        result.stderr = std::move(text);
        return result;
    };
    // Flattens either error type to one string, such as "ssh:authentication" or a kind number, a
    // colon and the payload. The pointer must hold an exception, as rethrowing a null one is
    // undefined.
    auto describe = [](std::exception_ptr error) -> std::string {
        try {
            std::rethrow_exception(error);
        } catch (const SSHConnectionFailure& failure) {
            return "ssh:" + rawValue(failure.kind());
        } catch (const DuvaneError& error) {
            return std::to_string(static_cast<int>(error.kind())) + ":" + error.payload();
        }
    };
    // The first line is an echoed command. It must not end up in the message, so the standard
    // provider reports the second line alone.
    const std::string sudo = "sftp> ls\nsudo: a password is required";
    // The same text gives two results: an administrator session reads it as a refusal by sudo,
    // while a standard session treats it as an ordinary network failure.
    EXPECT_EQ(describe(admin->checkBatchOutput(output(sudo))),
              std::to_string(static_cast<int>(DuvaneError::Kind::general)) +
                  ":Administrative access was denied by sudo. Check the existing server policy.");
    EXPECT_EQ(describe(standard->checkBatchOutput(output(sudo))),
              std::to_string(static_cast<int>(DuvaneError::Kind::network)) + ":sudo: a password is required");
    EXPECT_EQ(describe(standard->checkBatchOutput(output("Permission denied (publickey,password)."))),
              "ssh:authentication")
        << "a rejected key in password mode is an authentication failure";
    // With nothing on the error stream, the exit status becomes the message.
    EXPECT_EQ(describe(standard->checkBatchOutput(output("", 255))),
              std::to_string(static_cast<int>(DuvaneError::Kind::network)) + ":Exit code 255");
    admin->close();
}

TEST(SFTPBatchTest, RefusesBadCredentialsAndDestinationsBeforeStarting) {
    ConnectionProfile profile;
    // A destination that begins with a dash would be read by ssh as an option, so it is refused.
    profile.host = "-oProxyCommand=touch";
    auto provider = SFTPFileProvider::make(profile, std::nullopt);
    EXPECT_EQ(errorKind([&] { provider->runBatch({}, nullptr); }), DuvaneError::Kind::general);
    profile.host = "127.0.0.1";
    profile.port = 1;
    // A line break inside the password is refused. The general kind, as opposed to the network
    // kind of a failed run, shows that the refusal comes before any connection to this port is
    // tried.
    auto control = SFTPFileProvider::make(profile, std::string("pw\nls"));
    EXPECT_EQ(errorKind([&] { control->runBatch({}, nullptr); }), DuvaneError::Kind::general);
    // Length is checked as well: a password of 4096 characters is already too long.
    auto longPassword = SFTPFileProvider::make(profile, std::string(4096, 'x'));
    EXPECT_EQ(errorKind([&] { longPassword->runBatch({}, nullptr); }), DuvaneError::Kind::general);
    auto command = SFTPFileProvider::make(profile, std::nullopt);
    // sftp reads one command per line, so a line break inside one string would turn it into two
    // commands.
    EXPECT_EQ(errorKind([&] { command->runBatch({"rm \"/a\"\nrm \"/b\""}, nullptr); }), DuvaneError::Kind::general);
    command->close();
}

TEST(SFTPBatchTest, EchoedCommands) {
    // The prompt is stripped, and so are the spaces around the command in the next check, while
    // the quoted paths stay as they are.
    EXPECT_EQ(echoedCommand("sftp> put \"/a\" \"/b\""), "put \"/a\" \"/b\"");
    EXPECT_EQ(echoedCommand("  sftp>   ln \"/a\" \"/b\"  "), "ln \"/a\" \"/b\"");
    // An echoed listing yields no value although it carries the prompt, and so does a progress
    // line without one.
    EXPECT_FALSE(echoedCommand("sftp> ls -la"));
    EXPECT_FALSE(echoedCommand("Uploading a to b"));
}

}  // namespace
}  // namespace skerro

namespace skerro {
namespace {

// A server played by the command runner: folders with their entries, every batch recorded.
struct FakeServer {
    std::map<std::string, std::vector<std::string>> folders;  // path -> ls -la lines of the entries
    std::vector<std::vector<std::string>> batches;
    bool longFormUnreadable = false;

    SFTPFileProvider::CommandRunner runner() {
        return [this](const std::vector<std::string>& commands, OperationControl*) {
            // Recorded before any reply is built, so a batch counts even if the provider rejects
            // the text that comes back.
            batches.push_back(commands);
            std::string out;
            for (const std::string& command : commands) {
                out += "sftp> " + command + "\n";
                // A batch that does not start with cd is only echoed, which the provider takes as
                // success for commands such as put, ln or rm.
                if (commands.front().rfind("cd ", 0) != 0) continue;
                // Cuts the path out of the quotes: for cd "/t", 7 characters long, it takes 2
                // characters from index 4, giving /t.
                const std::string folder = commands.front().substr(4, commands.front().size() - 5);
                if (command == "ls -la" || command == "ls -lan") {
                    // Spoils only the form with names, so the provider has to fall back to the
                    // numeric form to read the folder.
                    if (command == "ls -la" && longFormUnreadable) out += "garbage line\n";
                    out += "drwxr-xr-x 2 u g 4096 Jan 1 2020 .\ndrwxr-xr-x 2 u g 4096 Jan 1 2020 ..\n";
                    // Looking up an unknown path adds it with no entries, so a folder the test did
                    // not set up is listed as empty and not as missing.
                    for (const std::string& line : folders[folder]) out += line + "\n";
                } else if (command == "ls -1a") {
                    out += ".\n..\n";
                    for (const std::string& line : folders[folder]) {
                        // Reduces a long line to its name: the link target is cut off first, then
                        // the text after the last space is kept. "link -> /etc/" gives "link", so
                        // entry names in these fixtures must not contain spaces.
                        const std::string entry = line.substr(0, line.find(" -> "));
                        out += entry.substr(entry.rfind(' ') + 1) + "\n";
                    }
                }
            }
            return out + "sftp> bye\n";
        };
    }
    // Returns whole batches, not single commands. The break adds a batch once however many of its
    // commands match, so the size of the result counts batches.
    std::vector<std::vector<std::string>> batchesWith(const std::string& prefix) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& batch : batches)
            for (const std::string& command : batch)
                if (command.rfind(prefix, 0) == 0) {
                    found.push_back(batch);
                    break;
                }
        return found;
    }
};

FileItem remoteItem(const std::string& path, bool folder = false) {
    FileItem item;
    item.url = path;
    item.name = std::filesystem::path(path).filename().string();
    item.isDirectory = folder;
    item.size = folder ? -1 : 0;
    return item;
}

ConnectionProfile fakeProfile() {
    ConnectionProfile profile;
    profile.host = "h";
    return profile;
}

TEST(SFTPProviderCommandsTest, ProtectedUploadsGoInOneBatchAndPlainOnesOverwrite) {
    test::TempTree local;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 65; ++i) files.push_back(local.file("f" + std::to_string(i), "x"));
    FakeServer server;
    server.folders["/dest"] = {};
    auto provider =
        SFTPFileProvider::make(fakeProfile(), std::nullopt, SFTPFileProvider::AccessMode::standard, server.runner());
    SafeCopyPolicy policy;
    policy.verify = false;
    provider->upload(files, "/dest", policy, false, nullptr, {}, {}, {});
    const auto links = server.batchesWith("ln ");
    ASSERT_EQ(links.size(), 1u) << "more files than a batch once held";
    // This is the number of all commands in the batch. It equals the number of files, which leaves
    // room for one link each and nothing else.
    EXPECT_EQ(links[0].size(), 65u);
    const auto staged = server.batchesWith("mkdir \"/dest/.skerro-upload-");
    ASSERT_EQ(staged.size(), 1u);
    // The mode is restricted in the same batch that creates the staging folder, directly after the
    // mkdir, so no file is staged before it.
    EXPECT_EQ(staged[0][1].rfind("chmod 700 ", 0), 0u);
    // The leading dash makes sftp carry on when the command fails, so a folder that cannot be
    // removed does not abort the batch.
    EXPECT_EQ(server.batchesWith("-rmdir ").size(), 1u) << "the staging folder is removed";

    FakeServer plain;
    // The target name is already taken on this server, so the upload below has to replace an
    // existing file.
    plain.folders["/dest"] = {"-rw-r--r-- 1 u g 1 Jan 1 2020 f0"};
    auto plainProvider =
        SFTPFileProvider::make(fakeProfile(), std::nullopt, SFTPFileProvider::AccessMode::standard, plain.runner());
    // Without a backup no staging folder and no link are used; the file is put straight onto its
    // final path.
    policy.backup = false;
    plainProvider->upload({files[0]}, "/dest", policy, false, nullptr, {}, {}, {});
    EXPECT_TRUE(plain.batchesWith("ln ").empty());
    EXPECT_TRUE(plain.batchesWith("mkdir ").empty());
    ASSERT_EQ(plain.batchesWith("put -p ").size(), 1u);
    EXPECT_EQ(plain.batchesWith("put -p ")[0][0], "put -p \"" + files[0].string() + "\" \"/dest/f0\"");
    // Nothing to upload starts nothing.
    const std::size_t before = plain.batches.size();
    plainProvider->upload({}, "/dest", policy, false, nullptr, {}, {}, {});
    EXPECT_EQ(plain.batches.size(), before);
}

TEST(SFTPProviderCommandsTest, NumericListingIsRememberedAfterItWorked) {
    FakeServer server;
    server.longFormUnreadable = true;
    server.folders["/d"] = {"-rw-r--r-- 1 u g 1 Jan 1 2020 a"};
    auto provider =
        SFTPFileProvider::make(fakeProfile(), std::nullopt, SFTPFileProvider::AccessMode::standard, server.runner());
    EXPECT_EQ(provider->listItems("/d", true, nullptr).size(), 1u);
    // Two batches for one listing: the unreadable named form, then the numeric one. The second
    // call adds just one, as the provider goes to the numeric form at once.
    EXPECT_EQ(server.batches.size(), 2u);
    EXPECT_EQ(provider->listItems("/d", true, nullptr).size(), 1u);
    ASSERT_EQ(server.batches.size(), 3u);
    EXPECT_EQ(server.batches[2][1], "ls -lan");
}

TEST(SFTPProviderCommandsTest, DeleteEmptiesFoldersFirstAndRemovesLinksUnfollowed) {
    FakeServer server;
    server.folders["/t"] = {"drwxr-xr-x 2 u g 1 Jan 1 2020 sub", "lrwxrwxrwx 1 u g 1 Jan 1 2020 link -> /etc/"};
    server.folders["/t/sub"] = {"-rw-r--r-- 1 u g 1 Jan 1 2020 f"};
    auto provider =
        SFTPFileProvider::make(fakeProfile(), std::nullopt, SFTPFileProvider::AccessMode::standard, server.runner());
    provider->deleteItems({remoteItem("/t", true)}, nullptr);
    // The contents of a folder go before the folder itself: f, then sub, then the link, then /t.
    // The link is removed with rm and its target is never listed.
    EXPECT_EQ(server.batches.back(),
              (std::vector<std::string>{"rm \"/t/sub/f\"", "rmdir \"/t/sub\"", "rm \"/t/link\"", "rmdir \"/t\""}));
    EXPECT_EQ(errorKind([&] { provider->deleteItems({remoteItem("/")}, nullptr); }), DuvaneError::Kind::unsupported);
    // Renaming to the same name runs nothing; onto a listed name fails before any rename is sent.
    const std::size_t before = server.batches.size();
    provider->rename(remoteItem("/t/sub", true), "sub");
    EXPECT_EQ(server.batches.size(), before);
    // The fake still lists "link" because it does not carry out the deletion above, so the new
    // name counts as taken.
    EXPECT_EQ(errorKind([&] { provider->rename(remoteItem("/t/sub", true), "link"); }),
              DuvaneError::Kind::destinationExists);
    EXPECT_TRUE(server.batchesWith("rename ").empty());
}

}  // namespace
}  // namespace skerro

namespace skerro {
namespace {

TEST(SFTPProviderCommandsTest, ConnectionReuseFollowsItsSetting) {
    ConnectionProfile profile = fakeProfile();
    auto provider = SFTPFileProvider::make(profile, std::nullopt);
    UserDefaults::standard().setString("skerro.sftpConnectionReuse", "no");
    EXPECT_TRUE(SFTPFileProvider::sftpConnectionReuseEnabled()) << "anything but a truth value leaves it on";
    UserDefaults::standard().setBool("skerro.sftpConnectionReuse", false);
    // A stored false turns reuse off and leaves no options at all, unlike the text "no" just
    // before.
    EXPECT_TRUE(provider->connectionReuseOptions().empty());
    UserDefaults::standard().remove("skerro.sftpConnectionReuse");
    const std::vector<std::string> options = provider->connectionReuseOptions();
    // Three pairs of a flag and its value, which puts the values at the odd indices.
    ASSERT_EQ(options.size(), 6u);
    EXPECT_EQ(options[1], "ControlMaster=auto");
    EXPECT_EQ(options[5], "ControlPersist=60");
    EXPECT_EQ(provider->connectionReuseOptions(), options) << "one folder per provider";
    EXPECT_EQ(provider->relistFailureStatus(), "SFTP directory could not be loaded.");
    EXPECT_EQ(provider->title(), "sftp://h");
    // The setting has been removed by now, so reuse is on and the empty list can only come from
    // the administrator mode.
    auto admin = SFTPFileProvider::make(profile, std::nullopt, SFTPFileProvider::AccessMode::administratorReadOnly);
    EXPECT_TRUE(admin->connectionReuseOptions().empty()) << "administrator sessions never share";
    admin->close();
    provider->close();
}

TEST(SFTPProviderCommandsTest, PermissionChangesFollowOwnershipAndSkipWhatIsSet) {
    FakeServer server;
    ConnectionProfile profile = fakeProfile();
    profile.user = "ann";
    auto provider =
        SFTPFileProvider::make(profile, std::nullopt, SFTPFileProvider::AccessMode::standard, server.runner());
    FileItem item = remoteItem("/srv/a");
    item.posixPermissions = 0644;
    item.owner = "ann";
    provider->setPermissions(0644, item, nullptr);
    EXPECT_TRUE(server.batches.empty()) << "nothing to change";
    provider->setPermissions(0600, item, nullptr);
    EXPECT_EQ(server.batches.back(), std::vector<std::string>{"chmod 0600 \"/srv/a\""});
    // Octal 010000 is one above 07777, the highest value the permission bits can take.
    EXPECT_EQ(errorKind([&] { provider->setPermissions(010000, item, nullptr); }), DuvaneError::Kind::unsupported);
    // The item now belongs to a user other than ann, so she may not change it, while root below
    // may change the same item.
    item.owner = "0";
    EXPECT_FALSE(provider->canChangePermissions(item));
    EXPECT_EQ(errorKind([&] { provider->setPermissions(0600, item, nullptr); }), DuvaneError::Kind::permissionDenied);
    profile.user = "root";
    auto asRoot =
        SFTPFileProvider::make(profile, std::nullopt, SFTPFileProvider::AccessMode::standard, server.runner());
    EXPECT_TRUE(asRoot->canChangePermissions(item));
}

TEST(SFTPProviderCommandsTest, DownloadsRefuseLinksAndTwoItemsOfOneName) {
    FakeServer server;
    auto provider =
        SFTPFileProvider::make(fakeProfile(), std::nullopt, SFTPFileProvider::AccessMode::standard, server.runner());
    FileItem link = remoteItem("/a/link");
    link.isSymlink = true;
    // Other live staging folders may exist already, so the count is compared with this one and not
    // with zero.
    const std::size_t stagingBefore = liveStagingFolders().size();
    EXPECT_EQ(errorKind([&] { provider->fetchLocalCopies({link}, nullptr, {}); }), DuvaneError::Kind::unsupported);
    EXPECT_EQ(errorKind([&] {
                  // Both files would be stored under the local name x, so one would overwrite the
                  // other.
                  provider->fetchLocalCopies({remoteItem("/a/x"), remoteItem("/b/x")}, nullptr, {});
              }),
              DuvaneError::Kind::destinationExists);
    EXPECT_TRUE(server.batches.empty()) << "refused before anything was fetched";
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore) << "the staging folder is removed";
}

// A file selected on its own is held, in the session that fetches it, to its folder's listing right
// before the get and again after it: played here command by command, as a swap in the instant between
// that listing and the get cannot be timed on a real server. The copy must have the mode and time the
// listing showed ("get -p" keeps those of whatever it read), the listing after the get must show the
// file alike, and the panel's size and time must still hold. Any difference is a changed source.
TEST(SFTPProviderCommandsTest, ASelectedFileIsHeldToItsFolderListedAroundTheGet) {
    const char* plain = "-rw-r--r-- 1 u g 52 Jan  2  2020 x";
    const char* link = "lrwxrwxrwx 1 u g 52 Jan  2  2020 x";
    struct Case {
        const char* name;
        const char* before;  // the file's line in the listing before the get; none: not there
        const char* after;   // and after it
        mode_t copyMode;     // what the get kept of the file it read
        int copyHours;       // the copy's time, in hours after the listed day began
        int panelDay;        // the day of January 2020 the panel listed
        bool arrives;
    };
    // The first row is the one that succeeds. Each other row changes a single input of it, so a
    // failure there points to one check.
    const Case cases[] = {
        {"the copy is the listed file", plain, plain, 0644, 12, 2, true},
        {"the copy has another mode: another file was read", plain, plain, 0600, 12, 2, false},
        {"the copy has another day's time: another file was read", plain, plain, 0644, 60, 2, false},
        {"a link before the get", link, plain, 0644, 12, 2, false},
        {"not there before the get", nullptr, plain, 0644, 12, 2, false},
        {"a link after the get", plain, link, 0644, 12, 2, false},
        {"another size after the get", plain, "-rw-r--r-- 1 u g 53 Jan  2  2020 x", 0644, 12, 2, false},
        {"another time than the panel listed", plain, plain, 0644, 12, 1, false},
    };
    // Years count from 1900, so 120 is 2020, and the month left at zero is January. The -1 lets
    // mktime work out daylight saving itself.
    const auto dayBegins = [](int day) {
        struct tm fields {};
        fields.tm_year = 120;
        fields.tm_mday = day;
        fields.tm_isdst = -1;
        return std::mktime(&fields);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case starts in the state before the get. The runner
        // sets it at the get, and listings from then on show the later line.
        bool fetched = false;
        auto provider = SFTPFileProvider::make(
            fakeProfile(), std::nullopt, SFTPFileProvider::AccessMode::standard,
            [&](const std::vector<std::string>& commands, OperationControl*) {
                std::string out;
                for (const std::string& command : commands) {
                    out += "sftp> " + command + "\n";
                    const char* line = fetched ? c.after : c.before;
                    if (command == "ls -la" || command == "ls -lan") {
                        out += "drwxr-xr-x 2 u g 4096 Jan  1  2020 .\ndrwxr-xr-x 2 u g 4096 Jan  1  2020 ..\n";
                        if (line != nullptr) out += std::string(line) + "\n";
                    } else if (command == "ls -1a") {
                        out += std::string(".\n..\n") + (line != nullptr ? "x\n" : "");
                    } else if (command.rfind("-get -p ", 0) == 0) {
                        // The local path is the last quoted argument. The search starts before the
                        // closing quote and so finds the opening one: in -get -p "/x" "/c", 17
                        // characters long, that is index 13, and 2 characters from 14 give /c.
                        const std::size_t open = command.rfind('"', command.size() - 2);
                        const std::string local = command.substr(open + 1, command.size() - open - 2);
                        // The 52 bytes match the listed size. The stream is a temporary that
                        // closes at the end of this statement, so the write is finished before the
                        // mode and time are set; a later write would change the time again.
                        std::ofstream(local, std::ios::binary) << std::string(52, 'S');
                        ::chmod(local.c_str(), c.copyMode);
                        // 12 hours is noon of the listed day and passes, as the listing shows a
                        // day without a time. 60 hours is noon on 4 January, another day, and must
                        // be noticed.
                        const std::time_t copied = dayBegins(2) + c.copyHours * 3600;
                        const struct timespec times[2] = {{copied, 0}, {copied, 0}};
                        ::utimensat(AT_FDCWD, local.c_str(), times, 0);
                        fetched = true;
                    }
                }
                return out + "sftp> bye\n";
            });
        FileItem item = remoteItem("/srv/x");
        item.size = 52;
        item.modified = std::chrono::system_clock::from_time_t(dayBegins(c.panelDay));
        const std::size_t stagingBefore = liveStagingFolders().size();
        if (c.arrives) {
            const std::vector<std::filesystem::path> copies = provider->fetchLocalCopies({item}, nullptr, {});
            EXPECT_EQ(std::filesystem::file_size(copies.at(0)), 52u);
            // After a success the staging folder belongs to the caller, who has to remove it.
            removeStagingFolders(copies);
        } else {
            // In each failing case the provider throws and clears its own staging folder, so the
            // count below must match without any help from the test.
            EXPECT_EQ(errorKind([&] { provider->fetchLocalCopies({item}, nullptr, {}); }),
                      DuvaneError::Kind::sourceChanged);
        }
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
    }
}

}  // namespace
}  // namespace skerro
