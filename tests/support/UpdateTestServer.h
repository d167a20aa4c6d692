#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempTree.h"

namespace skerro::test {

// An HTTPS server on 127.0.0.1 at a free port (Python's http.server in ssl) with a throwaway CA,
// serving the files of its folder: "/<name>" whole, "/cut/<name>" cut after half its
// Content-Length, "/redirect/<name>" to itself and "/redirect-http/<name>" to plain http. It notes
// every path asked for. Started once per test process on first use.
class UpdateTestServer {
public:
    static UpdateTestServer& shared();
    ~UpdateTestServer();

    std::string url(const std::string& path) const;
    const std::filesystem::path& caFile() const { return caFile_; }
    const std::filesystem::path& folder() const { return folder_; }
    void serve(const std::string& name, const std::string& bytes) const;
    // The paths asked for so far, in order.
    std::vector<std::string> requests() const;

private:
    UpdateTestServer();
    TempTree tree_;
    std::filesystem::path folder_;
    std::filesystem::path caFile_;
    std::filesystem::path requestLog_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// An Ed25519 key made by `openssl genpkey -algorithm ed25519`, signing in process.
class UpdateSigningKey {
public:
    UpdateSigningKey();
    ~UpdateSigningKey();
    UpdateSigningKey(const UpdateSigningKey&) = delete;
    UpdateSigningKey& operator=(const UpdateSigningKey&) = delete;

    std::string publicKey() const;                     // raw 32 bytes
    std::string sign(const std::string& bytes) const;  // raw 64 bytes

private:
    TempTree tree_;
    void* key_ = nullptr;
};

// A gzip-compressed tar made in memory: path to contents ("dir/" for a folder). No time is written,
// so the same entries always give the same bytes.
std::string makeTarGz(const std::map<std::string, std::string>& entries);

// The JSON feed of one update.
std::string makeFeed(const std::string& version, std::int64_t build, const std::string& url, std::int64_t length,
                     const std::string& signature, const std::string& notes = {});

}  // namespace skerro::test
