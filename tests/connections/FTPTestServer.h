#pragma once

#include <filesystem>
#include <string>

#include "connections/ConnectionProfile.h"

namespace skerro::test {

class ChildProcess;

// A real vsftpd on 127.0.0.1 at a free port with a configuration of its own, started once per test
// process and kind on first use: the plain server, and one that requires TLS for logins and data
// with a certificate of a throw-away CA made by openssl. The login user is the SFTP fixture's
// password user, jailed in the server's folder, which the tests fill straight on disk.
class FTPTestServer {
public:
    // The server, or none with the reason in `whyNot`.
    static FTPTestServer* plain(std::string* whyNot);
    static FTPTestServer* secure(std::string* whyNot);

    int port() const { return port_; }
    // The login user's root on the server ("/" of the FTP paths).
    const std::filesystem::path& root() const { return root_; }
    // The throw-away CA's certificate (secure server only).
    const std::filesystem::path& caCertificate() const { return caCertificate_; }
    // A profile of the login user; kind ftps for the secure server.
    ConnectionProfile profile(const std::string& remotePath = "/") const;
    // A fresh empty folder under the root owned by the login user; its FTP path.
    std::string makeFolder() const;
    // Logins the server accepted so far, from its own log.
    int logins() const;
    // Ends every open session the way a server that closes idle logins does, and waits until their
    // processes are gone. With `midway` only each session's privileged process ends: the process that
    // talks to the client lives on until a command needs the other one, then drops the connection
    // without an answer.
    void dropSessions(bool midway = false) const;
    // Hands a path the test made as root to the login user (recursively for folders).
    static void giveToUser(const std::filesystem::path& path);
    static std::string password();
    static std::string user();

    ~FTPTestServer();

private:
    FTPTestServer() = default;
    static FTPTestServer* start(bool secure, std::string* whyNot);

    std::filesystem::path folder_;
    std::filesystem::path root_;
    std::filesystem::path caCertificate_;
    bool secure_ = false;
    int port_ = 0;
    ChildProcess* daemon_ = nullptr;
};

}  // namespace skerro::test
