#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/OpenDescriptor.h"

namespace skerro {

// What a later start of the program hands to the one already running: the files and folders it was
// given (absolute paths, exact bytes), or, when it was given none, the wish to see the main window.
struct InstanceRequest {
    std::vector<std::filesystem::path> paths;  // empty: reopen

    bool isReopen() const { return paths.empty(); }
    friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};

// The files and folders among the program's arguments: absolute paths and "file:" URIs (as the
// desktop passes them, percent-encoded bytes decoded) are taken as they are, relative paths against
// `workingDirectory`. Arguments that begin with "-" are not paths unless they follow "--"; URIs of
// other schemes or of another host are ignored.
std::vector<std::filesystem::path> launchPaths(const std::vector<std::string>& arguments,
                                               const std::filesystem::path& workingDirectory);

// The request as it travels over the instance socket, and back; decoding refuses anything malformed.
std::string encodeInstanceRequest(const InstanceRequest& request);
std::optional<InstanceRequest> decodeInstanceRequest(std::string_view text);

// One running instance per user. The first start claims a private folder (mode 0700, the user's own)
// by an exclusive lock on "instance.lock" held for the life of the process, and listens on the
// socket "instance.sock" beside it. A later start finds the lock taken, hands its request to the
// running instance through the socket and exits. Both sides check that the peer is the same user.
class SingleInstance {
public:
    using RequestHandler = std::function<void(InstanceRequest)>;

    static constexpr const char* lockName = "instance.lock";
    static constexpr const char* socketName = "instance.sock";

    // "$XDG_RUNTIME_DIR/skerro-duvane", else "skerro-duvane" in the user's cache folder.
    static std::filesystem::path defaultFolder();

    // Makes this process the running instance: the folder is made (or checked to be the user's own
    // and private), the lock taken and the socket bound. Nothing when another process holds the lock.
    // Throws DuvaneError when the folder cannot be used safely.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder);

    // Hands `request` to the instance that holds the folder and waits, at most `timeoutSeconds`, until
    // it has taken it. False when no instance answered in time.
    static bool forward(const std::filesystem::path& folder, const InstanceRequest& request, double timeoutSeconds);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts taking requests of later starts on a background thread; each is handed to `handler` on
    // the main queue, and the later start hears "taken" only once the handler has run. Requests that
    // arrived before wait until then. Called once.
    void listen(RequestHandler handler);

private:
    SingleInstance() = default;
    void acceptLoop(RequestHandler handler);

    OpenDescriptor folder_;
    OpenDescriptor lock_;
    OpenDescriptor socket_;
    OpenDescriptor wake_;  // an eventfd that stops the accepting thread
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
};

}  // namespace skerro
