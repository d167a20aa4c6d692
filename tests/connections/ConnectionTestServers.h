#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connections/ConnectionProfile.h"

namespace skerro {
class SFTPFileProvider;
}

namespace skerro::test {

// A child process the fixture started; it is stopped (SIGTERM, then SIGKILL) when the object goes,
// and dies with the test process should that end first.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {},
                 const std::string& input = {}, bool captureFirstLine = false,
                 const std::filesystem::path& errorLog = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();
    pid_t pid() const { return pid_; }
    const std::string& firstLine() const { return firstLine_; }
    bool running() const;

private:
    pid_t pid_ = -1;
    std::string firstLine_;
};

// A real OpenSSH server on 127.0.0.1 at a free port, with a throw-away host key, started once per
// test process on first use. Users "skerrokey" (public key, passwordless sudo for sftp-server) and
// "skerropw" (password, no sudo) are created when the process runs as root.
class SSHServer {
public:
    static constexpr const char* keyUser = "skerrokey";
    static constexpr const char* passwordUser = "skerropw";
    static constexpr const char* testPassword = "Sk3rro test only";

    // The server, or none with the reason in `whyNot`.
    static SSHServer* shared(std::string* whyNot);

    int port() const { return port_; }
    const std::filesystem::path& clientKey() const { return clientKey_; }
    const std::filesystem::path& knownHosts() const { return knownHosts_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::string hostPublicKey() const;

    // A profile of a user; the key user authenticates with the client key, the other by password.
    ConnectionProfile profile(const std::string& user, const std::string& remotePath) const;
    // A fresh folder in the user's home owned by the user, removed by removeUserFolder.
    std::filesystem::path makeUserFolder(const std::string& user) const;
    static void chownToUser(const std::filesystem::path& path, const std::string& user);
    static void removeUserFolder(const std::filesystem::path& folder);

    // Points the provider's ssh at the given known_hosts file (the fixture's by default).
    void useKnownHosts(const std::optional<std::filesystem::path>& file = std::nullopt) const;

    ~SSHServer();

private:
    SSHServer() = default;
    std::filesystem::path folder_;
    std::filesystem::path clientKey_;
    std::filesystem::path knownHosts_;
    int port_ = 0;
    ChildProcess* daemon_ = nullptr;
};

// The key user's fresh folder on the shared server and a provider logged in there, for one test. When
// it goes, however the test ends, the provider is closed, the folder removed and the SFTP seams cleared.
class SFTPTestLogin {
public:
    // None when the server cannot run, with the reason in `whyNot`.
    static std::unique_ptr<SFTPTestLogin> open(std::string* whyNot);
    ~SFTPTestLogin();
    SFTPTestLogin(const SFTPTestLogin&) = delete;
    SFTPTestLogin& operator=(const SFTPTestLogin&) = delete;

    SSHServer& server;
    const std::filesystem::path home;
    const std::shared_ptr<SFTPFileProvider> provider;

private:
    SFTPTestLogin(SSHServer& server, std::filesystem::path home);
};

// A private session bus, with or without a Secret Service (gnome-keyring) on it.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(bool withKeyring);
    ~PrivateSessionBus();
    const std::string& address() const { return address_; }
    bool keyringReady() const { return keyringReady_; }

private:
    std::filesystem::path folder_;
    std::string address_;
    ChildProcess* bus_ = nullptr;
    ChildProcess* keyring_ = nullptr;
    bool keyringReady_ = false;
};

// A free TCP port on 127.0.0.1, whether something accepts there, and a local user made once per
// machine (several test processes may try at the same time).
int freePort();
bool accepts(int port);
// Whether a daemon just started for `port` accepts there before it ends or a generous deadline passes:
// its port refuses until it listens, and a loaded machine may take seconds to get it there.
bool startsAccepting(const ChildProcess& daemon, int port);
bool ensureTestUser(const std::string& name, const std::string& password);

// Runs a program to its end and gives its exit status (-1 when it could not start).
int runTool(const std::vector<std::string>& arguments, const std::string& input = {});

}  // namespace skerro::test
