#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "connections/ConnectionProfile.h"

namespace skerro::test {

// A small FTP server of the test's own on 127.0.0.1, for what a real server never does: it answers
// LIST, NLST and (where set) MLSD from texts the test sets, and streams a file's contents as the test says, with SIZE
// refused, so a file can send far more than its listing line promised. One client at a time, passive
// mode only (EPSV and PASV); any user and password log in.
class FakeFTPServer {
public:
    FakeFTPServer();
    ~FakeFTPServer();
    FakeFTPServer(const FakeFTPServer&) = delete;
    FakeFTPServer& operator=(const FakeFTPServer&) = delete;

    int port() const { return port_; }
    ConnectionProfile profile() const;

    // The answers to LIST and NLST of a folder ("/dir"), sent as given (lines end in "\r\n" or "\n").
    void setListing(const std::string& folder, const std::string& list, const std::string& nameList);
    // The answer to MLSD of a folder; without one, MLSD is refused as by a server that lacks it.
    void setMachineListing(const std::string& folder, const std::string& text);
    // The MLSD commands answered or refused so far.
    int machineListingRequests() const { return machineListingRequests_; }
    // LIST of the folder first sends a space every 100 ms for `seconds`, too slowly to finish yet fast
    // enough for any speed limit; bytesSent(folder) counts them.
    void setTrickledListing(const std::string& folder, int seconds);
    // RETR of the path ("/dir/name") streams `bytes` bytes; SIZE is refused.
    void setStreamedFile(const std::string& path, std::int64_t bytes);
    // While streaming, the server looks at the regular files below `folder` every 256 KiB sent and
    // keeps the largest size it saw.
    void watchFolder(const std::filesystem::path& folder);

    std::int64_t bytesSent(const std::string& path) const;
    std::int64_t largestWatchedFile() const { return largestWatched_; }

private:
    void acceptLoop();
    void serve(int control);
    void recordWatchedSizes();

    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex lock_;
    std::map<std::string, std::pair<std::string, std::string>> listings_;
    std::map<std::string, std::string> machineListings_;
    std::atomic<int> machineListingRequests_{0};
    std::map<std::string, std::int64_t> streamed_;
    std::map<std::string, int> trickled_;
    std::map<std::string, std::int64_t> sent_;
    std::filesystem::path watched_;
    std::atomic<std::int64_t> largestWatched_{0};
    std::thread thread_;
};

}  // namespace skerro::test
