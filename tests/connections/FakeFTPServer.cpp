/*
 * Plays the server's side of FTP over loopback sockets on one background thread, with answers set
 * by the test. The constructor opens the listener and the stop pipe and then starts the thread,
 * where acceptLoop() takes one client after another and serve() runs its commands. For a transfer
 * the client first asks for a passive port, on which serve() accepts a single data connection. The
 * maps and the watched folder are shared with the test's thread under lock_, while the two atomic
 * counters are read without it. The destructor writes to the stop pipe, which the waiting calls
 * poll beside their sockets.
 */
#include "FakeFTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace skerro::test {

namespace fs = std::filesystem;

namespace {

// The address is zeroed, so bind gets port 0 and the system picks a free one, which getsockname
// then reports through `port`. The caller owns the returned descriptor.
int listenOnLoopback(int& port) {
    const int socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Listening starts before anyone is told the port, so a client can connect at once, even ahead
    // of the accept call.
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socketFd, 4) != 0 ||
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socketFd);
        throw std::runtime_error("bind");
    }
    port = ntohs(address.sin_port);
    return socketFd;
}

bool sendAll(int socketFd, const char* data, std::size_t length) {
    while (length > 0) {
        // send may take only a part, hence the loop. MSG_NOSIGNAL makes a client that hung up show
        // as an error return; a SIGPIPE would by default end the whole test process.
        const ssize_t sent = ::send(socketFd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool reply(int control, const std::string& line) {
    const std::string text = line + "\r\n";
    return sendAll(control, text.data(), text.size());
}

// One command line; false when the client went or `wake` (the server's stop pipe) became readable.
bool readLine(int control, int wake, std::string& pending, std::string& line) {
    while (true) {
        // A read may end inside a line or bring several, so the rest stays in `pending` between
        // calls: "USER a\r\nPA" gives "USER a" now and keeps "PA" until its line is complete.
        const std::size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 2);
            return true;
        }
        pollfd waiting[2] = {{control, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Checked before the client's data, so a stop wins over a client that keeps sending. The
        // byte is left in the pipe, so the poll in acceptLoop() sees it as well.
        if (waiting[1].revents != 0) return false;
        char buffer[1024];
        const ssize_t got = ::recv(control, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

// In "/dir" the name "a" gives "/dir/a", while "/b" stays as it is. The root is a case of its own
// because "/" and "a" would otherwise give "//a".
std::string joinedPath(const std::string& folder, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder setters and CWD both use this form, so a listing set for "/dir/" is found by a client
// that enters "/dir". A lone "/" is kept.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

FakeFTPServer::FakeFTPServer() {
    listener_ = listenOnLoopback(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, because the thread uses the listener and the pipe from its first step.
    thread_ = std::thread([this] { acceptLoop(); });
}

FakeFTPServer::~FakeFTPServer() {
    const char stop = 'x';
    (void)!::write(wake_[1], &stop, 1);
    // The thread polls these descriptors until it ends, so they may be closed only after the join.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

ConnectionProfile FakeFTPServer::profile() const {
    ConnectionProfile profile;
    profile.name = "fake FTP";
    profile.kind = ConnectionProfile::Kind::ftp;
    profile.host = "127.0.0.1";
    profile.port = port_;
    profile.user = "tester";
    profile.remotePath = "/";
    profile.timeout = 10;
    return profile;
}

void FakeFTPServer::setMachineListing(const std::string& folder, const std::string& text) {
    std::lock_guard guard(lock_);
    machineListings_[withoutTrailingSlash(folder)] = text;
}

void FakeFTPServer::setListing(const std::string& folder, const std::string& list, const std::string& nameList) {
    std::lock_guard guard(lock_);
    listings_[withoutTrailingSlash(folder)] = {list, nameList};
}

void FakeFTPServer::setTrickledListing(const std::string& folder, int seconds) {
    std::lock_guard guard(lock_);
    trickled_[withoutTrailingSlash(folder)] = seconds;
}

void FakeFTPServer::setStreamedFile(const std::string& path, std::int64_t bytes) {
    std::lock_guard guard(lock_);
    // The path is kept as given and has to equal what joinedPath() builds for RETR, such as
    // "/dir/name".
    streamed_[path] = bytes;
}

void FakeFTPServer::watchFolder(const fs::path& folder) {
    std::lock_guard guard(lock_);
    watched_ = folder;
}

std::int64_t FakeFTPServer::bytesSent(const std::string& path) const {
    std::lock_guard guard(lock_);
    auto found = sent_.find(path);
    // Zero for a path that nothing was sent for. Streamed files are counted under their path,
    // trickled listings under their folder.
    return found == sent_.end() ? 0 : found->second;
}

void FakeFTPServer::recordWatchedSizes() {
    fs::path folder;
    {
        // Only the copy is made under the lock; the walk over the tree does not hold up the test's
        // thread.
        std::lock_guard guard(lock_);
        folder = watched_;
    }
    if (folder.empty()) return;
    std::error_code error;
    // The tree may change during the walk, so errors come back as codes: one from the iterator
    // ends this walk, and a file that vanishes before its size is read is skipped.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored)) continue;
        const auto size = static_cast<std::int64_t>(it->file_size(ignored));
        // Only the server's thread writes this value, so the comparison and the assignment need
        // not be one atomic step.
        if (!ignored && size > largestWatched_) largestWatched_ = size;
    }
}

void FakeFTPServer::acceptLoop() {
    while (true) {
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waiting[1].revents != 0) return;
        const int control = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0) continue;
        serve(control);
        ::close(control);
    }
}

// The current folder and the passive listener are locals, so each client starts at "/" without an
// open port. The control socket remains the caller's to close.
void FakeFTPServer::serve(int control) {
    std::string pending;
    std::string line;
    std::string folder = "/";
    int passive = -1;
    const auto closePassive = [&] {
        if (passive >= 0) ::close(passive);
        passive = -1;
    };
    // Accepts the client's data connection on the passive port; -1 when none came.
    const auto dataConnection = [&]() -> int {
        if (passive < 0) return -1;
        pollfd waiting[2] = {{passive, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(waiting, 2, -1) < 0 && errno == EINTR) {
        }
        // When the stop pipe ended the wait there may be no client, and accept4 would block.
        const int data = waiting[0].revents != 0 ? ::accept4(passive, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        // A passive port serves one transfer; the client has to ask for a new one before the next.
        closePassive();
        return data;
    };
    if (!reply(control, "220 fake FTP server")) return;
    while (readLine(control, wake_[0], pending, line)) {
        const std::size_t blank = line.find(' ');
        // A command without an argument has no blank, and substr(0, npos) then takes the whole
        // line.
        std::string command = line.substr(0, blank);
        const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        std::transform(command.begin(), command.end(), command.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        bool ok = true;
        if (command == "USER") {
            ok = reply(control, "331 password please");
        } else if (command == "PASS") {
            ok = reply(control, "230 logged in");
        } else if (command == "PWD") {
            ok = reply(control, "257 \"/\"");
        } else if (command == "CWD") {
            // Any folder is accepted, and one without a listing later reads as empty. From "/" the
            // argument "dir/" leads to "/dir"; ".." is not resolved.
            folder = withoutTrailingSlash(joinedPath(folder, argument));
            ok = reply(control, "250 ok");
        } else if (command == "TYPE" || command == "NOOP") {
            ok = reply(control, "200 ok");
        } else if (command == "EPSV" || command == "PASV") {
            // A port the client asked for and never used would otherwise leak its descriptor when
            // replaced.
            closePassive();
            int dataPort = 0;
            passive = listenOnLoopback(dataPort);
            // PASV carries the port as two bytes: 50000 is sent as 195,80 because 195 * 256 + 80 =
            // 50000.
            ok = command == "EPSV"
                     ? reply(control, "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort) + "|)")
                     : reply(control, "227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort / 256) + "," +
                                          std::to_string(dataPort % 256) + ")");
        } else if (command == "SIZE" || command == "MDTM") {
            ok = reply(control, "502 not implemented here");
        } else if (command == "MLSD" && [&] {
                       // && runs this for MLSD only, so each such command counts once, whether
                       // refused here or answered by the next branch. The guard ends with the
                       // lambda, before the reply is sent.
                       ++machineListingRequests_;
                       std::lock_guard guard(lock_);
                       return !machineListings_.contains(folder);
                   }()) {
            closePassive();
            ok = reply(control, "500 Unknown command.");
        } else if (command == "LIST" || command == "NLST" || command == "MLSD") {
            std::string text;
            int trickle = 0;
            {
                std::lock_guard guard(lock_);
                auto found = listings_.find(folder);
                if (found != listings_.end()) text = command == "LIST" ? found->second.first : found->second.second;
                // Folders without an entry were refused by the branch above and entries are never
                // removed, so [] adds none here.
                if (command == "MLSD") text = machineListings_[folder];
                // One space per 100 ms makes ten a second: 3 seconds are 30 rounds.
                if (auto slow = trickled_.find(folder); slow != trickled_.end() && command == "LIST")
                    trickle = slow->second * 10;
            }
            ok = reply(control, "150 here it comes");
            const int data = dataConnection();
            // The pace of the trickle; the server's end stops it at once.
            pollfd stop{wake_[0], POLLIN, 0};
            for (int k = 0; data >= 0 && k < trickle && ::poll(&stop, 1, 100) == 0; ++k) {
                if (!sendAll(data, " ", 1)) break;
                std::lock_guard guard(lock_);
                ++sent_[folder];
            }
            if (data >= 0) {
                sendAll(data, text.data(), text.size());
                ::close(data);
            }
            ok = ok && reply(control, "226 done");
        } else if (command == "RETR") {
            const std::string path = joinedPath(folder, argument);
            std::int64_t total = -1;
            {
                std::lock_guard guard(lock_);
                if (auto found = streamed_.find(path); found != streamed_.end()) total = found->second;
            }
            // -1 marks an unknown path, so a file set to 0 bytes is still known and streams as
            // empty.
            if (total < 0) {
                ok = reply(control, "550 no such file");
                continue;
            }
            ok = reply(control, "150 streaming");
            const int data = dataConnection();
            std::int64_t sent = 0;
            bool complete = data >= 0;
            const std::string chunk(64 * 1024, 'x');
            while (data >= 0 && sent < total) {
                // The last piece is cut to what is left: 100000 bytes go out as 65536 and 34464.
                const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(chunk.size(), total - sent));
                if (!sendAll(data, chunk.data(), length)) {
                    complete = false;
                    break;
                }
                sent += static_cast<std::int64_t>(length);
                {
                    std::lock_guard guard(lock_);
                    // Set, not added, so another RETR of the path counts afresh. The lock is not
                    // held during the send, where a slow client may block for long.
                    sent_[path] = sent;
                }
                // With chunks of 64 KiB this is true after every fourth one; the look after the
                // loop covers the end of the transfer.
                if (sent % (256 * 1024) == 0) recordWatchedSizes();
            }
            // Closing the data connection marks the end of the file for the client, so it comes
            // before the final reply.
            if (data >= 0) ::close(data);
            recordWatchedSizes();
            ok = ok && reply(control, complete ? "226 done" : "426 connection closed; transfer aborted");
        } else if (command == "ABOR") {
            ok = reply(control, "226 aborted");
        } else if (command == "QUIT") {
            reply(control, "221 bye");
            break;
        } else {
            ok = reply(control, "502 not here");
        }
        if (!ok) break;
    }
    // Covers a client that left between asking for a port and using it.
    closePassive();
}

}  // namespace skerro::test
