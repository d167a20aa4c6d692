/*
 * Makes one process the running instance of a folder and passes the paths of later starts to it.
 * claim() takes the file lock before it touches the socket, listen() then starts the accepting
 * thread, and forward() is the other end, which connects, sends the request and waits for "ok". A
 * request is text: a header line, "open" lines with Base64 paths or a "reopen" line, and "end".
 * The accepting thread waits while the handler runs on the main queue, so requests are taken one
 * at a time. The destructor ends that thread before it removes the socket.
 */
#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>

#include "core/DuvaneError.h"
#include "platform/Base64.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/Log.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

const Log instanceLog("SingleInstance");

constexpr std::string_view requestHeader = "skerro-duvane-request 1";
// 1,048,576 bytes. receive() gives up once more than this has arrived, so a peer cannot make the
// buffer grow without end. It counts the encoded text, and Base64 turns 3 bytes of a path into 4
// characters.
constexpr std::size_t requestLimit = 1 << 20;
// How long a connected peer may take to send its request or to answer.
constexpr double peerTimeoutSeconds = 2.0;

using Clock = std::chrono::steady_clock;

std::string hostName() {
    char name[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte still ends a name that was
    // cut. After a failure the name is empty and matches no host in pathOfFileURI().
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The local path of a "file:" URI, or nothing for another host or a malformed one.
std::optional<std::filesystem::path> pathOfFileURI(std::string_view uri) {
    std::string_view rest = uri.substr(5);  // after "file:"
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost" && host != hostName()) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    // A query or fragment is no part of a file's path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Decoding comes after the cut at "?" or "#", so an encoded one stays in the name: "/a%3Fb?x"
    // becomes "/a?b".
    std::string path = percentDecoded(rest);
    // "%00" decodes to a zero byte, at which system calls would end the path early and open
    // another file.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(std::move(path));
}

bool hasScheme(std::string_view argument) {
    const auto colon = argument.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t index = 0; index < colon; ++index) {
        const char c = argument[index];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (index == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    // "name:with:colons" in the working folder is a file; a URI has "//" or an absolute path after it.
    return argument.substr(colon + 1).starts_with('/');
}

// Reads errno as the failed call left it, so no other system call may come between that call and
// this one.
std::system_error systemError(const std::string& what) { return {errno, std::generic_category(), what}; }

// Opens the folder, making it first when missing; it must be the user's own and private.
OpenDescriptor openPrivateFolder(const std::filesystem::path& folder) {
    // An existing folder is accepted here; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw systemError(folder.string());
    // O_NOFOLLOW refuses a link as the last component. Owner and mode are then checked on the open
    // descriptor, so the answers concern the very folder that is used afterwards, even if its path
    // is replaced meanwhile.
    OpenDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw systemError(folder.string());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw systemError(folder.string());
    if (status.st_uid != ::geteuid())
        throw DuvaneError::general(localizedFormat("The folder %@ belongs to another user.", {folder.string()}));
    // 077 covers the group's and others' bits: 0755 leaves 055 and is tightened to 0700, while
    // 0700 leaves 0 and is not touched.
    if ((status.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) throw systemError(folder.string());
    return fd;
}

// The socket's address through the held folder, so a folder swapped behind our back is never used
// and the address stays short whatever the folder's path is.
sockaddr_un socketAddress(int folderFd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + SingleInstance::socketName;
    // With descriptor 7 the path takes 29 characters and its closing zero, far below the 108 bytes
    // Linux gives sun_path. The address works only while that descriptor stays open, so the caller
    // must hold the folder as long as it uses the address.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The kernel supplies these credentials, so the peer cannot choose them. If they cannot be read,
// the peer counts as another user.
bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::geteuid();
}

double secondsLeft(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// True also for a hang-up or an error on the descriptor, which the caller's next send or recv then
// reports. After a signal the time left is worked out anew, so interruptions do not lengthen the
// wait.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const double left = secondsLeft(deadline);
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        // Rounded up to the next millisecond: 0.0004 s would become 0, and poll() would return at
        // once and spin until the deadline.
        const int ready = ::poll(&entry, 1, static_cast<int>(left * 1000) + 1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process. MSG_DONTWAIT keeps the call from blocking past the deadline, so part of the
        // bytes may be taken and the loop sends the rest.
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads until `complete` holds for what arrived, the peer closes, the limit or the deadline.
std::optional<std::string> receive(int fd, Clock::time_point deadline,
                                   const std::function<bool(std::string_view)>& complete) {
    std::string bytes;
    char buffer[4096];
    while (!complete(bytes)) {
        if (!waitFor(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return std::nullopt;
        }
        // What arrived before the peer closed is returned even if incomplete; the callers find out
        // by decoding it or comparing it with "ok\n".
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > requestLimit) return std::nullopt;
    }
    return bytes;
}

// The line feed in front matters: a Base64 line that happens to end in "end" must not finish the
// request early. A bare "end" stops the reading too, and decoding then refuses it.
bool endsRequest(std::string_view bytes) { return bytes == "end\n" || bytes.ends_with("\nend\n"); }

}  // namespace

// ---- Arguments and the request's coding ------------------------------------------------------------

std::vector<std::filesystem::path> launchPaths(const std::vector<std::string>& arguments,
                                               const std::filesystem::path& workingDirectory) {
    std::vector<std::filesystem::path> paths;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (argument.empty()) continue;
        // Just the first "--" is dropped. In "/w", the arguments "-v", "--", "-x" give "/w/-x",
        // and a second "--" would be taken as a file name.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.front() == '-') continue;
        if (argument.starts_with("file:")) {
            if (auto path = pathOfFileURI(argument)) paths.push_back(std::move(*path));
            continue;
        }
        if (hasScheme(argument)) continue;
        std::filesystem::path path(argument);
        paths.push_back(path.is_absolute() ? path : workingDirectory / path);
    }
    return paths;
}

// Base64 keeps a line feed or other odd byte in a file name from breaking the line format. The
// path "/a" travels as "open L2E=", between the header and "end".
std::string encodeInstanceRequest(const InstanceRequest& request) {
    std::string text(requestHeader);
    text += '\n';
    for (const std::filesystem::path& path : request.paths) {
        const std::string& bytes = path.native();
        text += "open " + base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) + '\n';
    }
    if (request.paths.empty()) text += "reopen\n";
    text += "end\n";
    return text;
}

std::optional<InstanceRequest> decodeInstanceRequest(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        if (newline == std::string_view::npos) return std::nullopt;  // every line ends in a line feed
        lines.push_back(text.substr(0, newline));
        text.remove_prefix(newline + 1);
    }
    // Three lines are the least a request can have: the header, one "open" or "reopen", and "end".
    // The loop below runs over what lies between the first and the last.
    if (lines.size() < 3 || lines.front() != requestHeader || lines.back() != "end") return std::nullopt;
    InstanceRequest request;
    bool reopen = false;
    for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (line == "reopen") {
            reopen = true;
            continue;
        }
        if (!line.starts_with("open ")) return std::nullopt;
        auto bytes = base64Decode(line.substr(5));
        // The path must be absolute, since a relative one would be resolved against the receiving
        // process's working folder and not the sender's.
        if (!bytes || bytes->empty() || bytes->front() != '/' ||
            std::find(bytes->begin(), bytes->end(), '\0') != bytes->end())
            return std::nullopt;
        request.paths.emplace_back(std::string(bytes->begin(), bytes->end()));
    }
    // A request is either paths or a reopen, never both or neither.
    if (reopen == !request.paths.empty()) return std::nullopt;
    return request;
}

// ---- The running instance -------------------------------------------------------------------------

std::filesystem::path SingleInstance::defaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "skerro-duvane";
    // Never a guessable name in a shared folder, which another user could make first: the user's own
    // cache folder, made private when it has to be made.
    const std::filesystem::path cache = StandardPaths::cacheHome();
    if (::mkdir(cache.c_str(), 0700) != 0 && errno == ENOENT) {
        std::error_code ignored;
        std::filesystem::create_directories(cache.parent_path(), ignored);
        ::mkdir(cache.c_str(), 0700);
    }
    return cache / "skerro-duvane";
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance());
    instance->folder_ = openPrivateFolder(folder);
    const int folderFd = instance->folder_.get();

    // A flock() lock goes with the open file, so the kernel releases it even after a crash, and a
    // lock file left behind blocks nobody. O_CLOEXEC keeps programs started from here from
    // inheriting the descriptor and holding the lock on.
    instance->lock_.reset(::openat(folderFd, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!instance->lock_) throw systemError((folder / lockName).string());
    if (::flock(instance->lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        // The instance dropped here still has device and inode 0, so its destructor does not take
        // the running instance's socket for its own.
        if (errno == EWOULDBLOCK) return nullptr;
        throw systemError((folder / lockName).string());
    }

    // Whatever socket is left there belongs to an instance that has ended: we hold the lock.
    if (::unlinkat(folderFd, socketName, 0) != 0 && errno != ENOENT) throw systemError((folder / socketName).string());
    instance->socket_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!instance->socket_) throw systemError("socket");
    const sockaddr_un address = socketAddress(folderFd);
    if (::bind(instance->socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw systemError((folder / socketName).string());
    struct stat status {};
    // The device and inode identify the socket just bound; the destructor compares them before it
    // removes anything under that name.
    if (::fstatat(folderFd, socketName, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        instance->socketDevice_ = status.st_dev;
        instance->socketInode_ = status.st_ino;
    }
    // Connections made before listen() is called wait in the backlog.
    if (::listen(instance->socket_.get(), 16) != 0) throw systemError("listen");
    instance->wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!instance->wake_) throw systemError("eventfd");
    return instance;
}

SingleInstance::~SingleInstance() {
    if (acceptor_.joinable()) {
        // Set before the wake-up, because the thread may be in either of two waits: the eventfd
        // ends its poll(), and this flag ends its wait for the main queue. Without the flag, a
        // destructor running on the main thread would join a thread that waits for that same main
        // thread.
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
        acceptor_.join();
    }
    // Only our own socket goes; a later instance's is left alone.
    struct stat status {};
    if (folder_ && ::fstatat(folder_.get(), socketName, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == socketDevice_ && status.st_ino == socketInode_)
        ::unlinkat(folder_.get(), socketName, 0);
}

void SingleInstance::listen(RequestHandler handler) {
    // A second call while the thread runs would assign to a joinable std::thread, which ends the
    // program.
    acceptor_ = std::thread([this, handler = std::move(handler)] { acceptLoop(handler); });
}

void SingleInstance::acceptLoop(RequestHandler handler) {
    for (;;) {
        pollfd entries[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            instanceLog.error("Instance socket failed: %@", {LogArg::publicValue(std::strerror(errno))});
            return;
        }
        // Looked at before the socket, so a stop wins over connections still waiting.
        if (entries[1].revents != 0) return;
        if ((entries[0].revents & POLLIN) == 0) continue;
        OpenDescriptor client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) continue;
        if (!peerIsThisUser(client.get())) {
            instanceLog.error("A request from another user was refused");
            continue;
        }
        // One deadline covers the whole request, so a peer that sends a byte at a time cannot hold
        // up later starts for longer than one that sends nothing.
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(peerTimeoutSeconds));
        std::optional<std::string> bytes = receive(client.get(), deadline, endsRequest);
        std::optional<InstanceRequest> request = bytes ? decodeInstanceRequest(*bytes) : std::nullopt;
        if (!request) {
            instanceLog.error("A malformed request of another start was ignored");
            continue;
        }
        // "ok" only once the main thread has taken the request, so a later start that exits has been
        // heard; the wait gives way when this instance is going away.
        auto taken = std::make_shared<std::promise<void>>();
        std::future<void> done = taken->get_future();
        // The block owns copies of the handler and the promise, because the loop may have returned
        // before the main queue gets to it.
        Dispatch::main().async([handler, taken, request = std::move(*request)]() mutable {
            handler(std::move(request));
            taken->set_value();
        });
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            // The thread leaves without sending "ok", so forward() on the other side returns
            // false.
            if (stopping_) return;
        }
        // A new deadline, since the handler may have used up the first one. The result is ignored:
        // the request has been taken either way.
        sendAll(client.get(), "ok\n", Clock::now() + std::chrono::seconds(2));
    }
}

bool SingleInstance::forward(const std::filesystem::path& folder, const InstanceRequest& request,
                             double timeoutSeconds) {
    // Connecting, sending and waiting for the answer share this one deadline.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    OpenDescriptor folderFd;
    try {
        folderFd = openPrivateFolder(folder);
    } catch (const std::exception& error) {
        instanceLog.error("Cannot reach the running instance: %@", {LogArg::publicValue(error.what())});
        return false;
    }
    const sockaddr_un address = socketAddress(folderFd.get());
    // The running instance may still be between taking its lock and binding its socket.
    for (;;) {
        // Each attempt gets a new socket, as the state of one whose connect() failed is not
        // specified.
        OpenDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return false;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            if (!peerIsThisUser(fd.get())) return false;
            const int flags = ::fcntl(fd.get(), F_GETFL);
            ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
            if (!sendAll(fd.get(), encodeInstanceRequest(request), deadline)) return false;
            std::optional<std::string> answer =
                receive(fd.get(), deadline, [](std::string_view bytes) { return bytes.ends_with('\n'); });
            return answer == "ok\n";
        }
        // ENOENT means the socket is not bound yet, ECONNREFUSED that nobody listens on it yet or
        // any more. These can pass while the other process starts up, so the loop tries again
        // every 20 ms until the deadline.
        if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN) return false;
        if (secondsLeft(deadline) <= 0) return false;
        ::usleep(20'000);
    }
}

}  // namespace skerro
