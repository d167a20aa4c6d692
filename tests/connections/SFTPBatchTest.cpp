#include <gtest/gtest.h>

#include "connections/SFTPFileProvider.h"
#include "connections/SSHConnection.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"

namespace skerro {
namespace {

using Mode = SFTPFileProvider::AccessMode;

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
        return [this](const std::vector<std::string>& commands, OperationControl*) {
            batches.push_back(commands);
            return std::string();
        };
    }
};

TEST(SFTPBatchTest, QuotesOnlySafeAbsolutePaths) {
    EXPECT_EQ(quoteSFTPPath("/a b/it's"), "\"/a b/it's\"");
    EXPECT_EQ(quoteSFTPPath("/x/-rf"), "\"/x/-rf\"");
    EXPECT_EQ(quoteSFTPPath("/\xC3\xA9t\xC3\xA9"), "\"/\xC3\xA9t\xC3\xA9\"");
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
    EXPECT_EQ(SFTPFileProvider::sftpTarget(profile), "ann@[fe80::1]");
    std::vector<std::string> options = SFTPFileProvider::sshOptions(profile, false);
    EXPECT_EQ(options[3], "22");
    EXPECT_EQ(options[5], "ConnectTimeout=5");
    EXPECT_EQ(options.back(), "BatchMode=yes");
    profile.timeout = 1000;
    profile.authenticationMode = A::secret;
    options = SFTPFileProvider::sshOptions(profile, true);
    EXPECT_EQ(options[0], "-o");
    EXPECT_EQ(options[1], "BatchMode=no");
    EXPECT_EQ(options[7], "ConnectTimeout=600");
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
    EXPECT_EQ(errorKind([&] { provider->createFolder("x", "/"); }), DuvaneError::Kind::unsupported);
    EXPECT_EQ(errorKind([&] {
                  provider->runBatch({"cd \"/\"", "mkdir \"/x\""}, nullptr);
              }),
              DuvaneError::Kind::unsupported);
    EXPECT_NO_THROW(provider->runBatch({"cd \"/\"", "ls -lan"}, nullptr));
    EXPECT_EQ(recorder.batches.size(), 1u);
    EXPECT_FALSE(provider->canChangePermissions(FileItem{.url = "/a", .posixPermissions = 0644}));
    provider->close();
}

TEST(SFTPBatchTest, AdministratorSessionExpiresOnTheUptimeClock) {
    double uptime = 1000;
    SFTPFileProvider::testSeams().uptime = [&] { return uptime; };
    Recorder recorder;
    ConnectionProfile profile;
    profile.host = "h";
    auto first = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadWrite, recorder.runner());
    uptime += 100;
    auto second = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadWrite, recorder.runner());
    EXPECT_TRUE(first->isWritable());
    uptime = 1000 + 900;
    EXPECT_FALSE(first->isWritable()) << "expired before any timer fired";
    EXPECT_TRUE(second->isWritable()) << "each provider has its own deadline";
    EXPECT_EQ(errorKind([&] { first->createFolder("x", "/"); }), DuvaneError::Kind::unsupported);
    try {
        first->runBatch({"cd \"/\""}, nullptr);
        FAIL();
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.description(), "Administrative session expired or ended.");
    }
    second->close();
    EXPECT_FALSE(second->isWritable());
    EXPECT_TRUE(second->adminRevoked());
    EXPECT_TRUE(recorder.batches.empty());
    SFTPFileProvider::testSeams().uptime = nullptr;
}

TEST(SFTPBatchTest, CloseCancelsARunningAdministratorBatch) {
    ConnectionProfile profile;
    profile.host = "h";
    std::atomic<bool> started = false;
    auto provider = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadOnly,
                                           [&](const std::vector<std::string>&, OperationControl* control) {
                                               started = true;
                                               while (!control->isCancelled()) std::this_thread::yield();
                                               return std::string();
                                           });
    std::thread closer([&] {
        while (!started) std::this_thread::yield();
        provider->close();
    });
    EXPECT_EQ(errorKind([&] { provider->runBatch({"cd \"/\""}, nullptr); }), DuvaneError::Kind::cancelled);
    closer.join();
}

TEST(SFTPBatchTest, FailedRunsBecomeTheRightErrors) {
    ConnectionProfile profile;
    profile.host = "h";
    profile.authenticationMode = ConnectionProfile::AuthenticationMode::secret;
    auto standard = SFTPFileProvider::make(profile, std::string("pw"));
    auto admin = SFTPFileProvider::make(profile, std::string("pw"), Mode::administratorReadOnly);
    auto output = [](std::string text, int status = 1) {
        ProcessRunner::Output result;
        result.status = status;
        result.stderr = std::move(text);
        return result;
    };
    auto describe = [](std::exception_ptr error) -> std::string {
        try {
            std::rethrow_exception(error);
        } catch (const SSHConnectionFailure& failure) {
            return "ssh:" + rawValue(failure.kind());
        } catch (const DuvaneError& error) {
            return std::to_string(static_cast<int>(error.kind())) + ":" + error.payload();
        }
    };
    const std::string sudo = "sftp> ls\nsudo: a password is required";
    EXPECT_EQ(describe(admin->checkBatchOutput(output(sudo))),
              std::to_string(static_cast<int>(DuvaneError::Kind::general)) +
                  ":Administrative access was denied by sudo. Check the existing server policy.");
    EXPECT_EQ(describe(standard->checkBatchOutput(output(sudo))),
              std::to_string(static_cast<int>(DuvaneError::Kind::network)) + ":sudo: a password is required");
    EXPECT_EQ(describe(standard->checkBatchOutput(output("Permission denied (publickey,password)."))),
              "ssh:authentication")
        << "a rejected key in password mode is an authentication failure";
    EXPECT_EQ(describe(standard->checkBatchOutput(output("", 255))),
              std::to_string(static_cast<int>(DuvaneError::Kind::network)) + ":Exit code 255");
    admin->close();
}

TEST(SFTPBatchTest, RefusesBadCredentialsAndDestinationsBeforeStarting) {
    ConnectionProfile profile;
    profile.host = "-oProxyCommand=touch";
    auto provider = SFTPFileProvider::make(profile, std::nullopt);
    EXPECT_EQ(errorKind([&] { provider->runBatch({}, nullptr); }), DuvaneError::Kind::general);
    profile.host = "127.0.0.1";
    profile.port = 1;
    auto control = SFTPFileProvider::make(profile, std::string("pw\nls"));
    EXPECT_EQ(errorKind([&] { control->runBatch({}, nullptr); }), DuvaneError::Kind::general);
    auto longPassword = SFTPFileProvider::make(profile, std::string(4096, 'x'));
    EXPECT_EQ(errorKind([&] { longPassword->runBatch({}, nullptr); }), DuvaneError::Kind::general);
    auto command = SFTPFileProvider::make(profile, std::nullopt);
    EXPECT_EQ(errorKind([&] { command->runBatch({"rm \"/a\"\nrm \"/b\""}, nullptr); }), DuvaneError::Kind::general);
    command->close();
}

TEST(SFTPBatchTest, EchoedCommands) {
    EXPECT_EQ(echoedCommand("sftp> put \"/a\" \"/b\""), "put \"/a\" \"/b\"");
    EXPECT_EQ(echoedCommand("  sftp>   ln \"/a\" \"/b\"  "), "ln \"/a\" \"/b\"");
    EXPECT_FALSE(echoedCommand("sftp> ls -la"));
    EXPECT_FALSE(echoedCommand("Uploading a to b"));
}

}  // namespace
}  // namespace skerro
