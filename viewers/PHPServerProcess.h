#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace skerro {

// One running "php -S 127.0.0.1:0" for the web preview's project folder. Its output is streamed to
// `onOutput` (bytes, on a reader thread) rather than collected, so a server that runs for hours
// never hits an output limit; `onExit` gets the exit status (or the signal number) once it ends by
// itself. The server runs in its own process group with a parent-death signal, so it never outlives
// the program, and it is started with a router script of ours that refuses paths leaving the folder
// and requests for any Host but 127.0.0.1:PORT.
//
// Any local account can connect to 127.0.0.1, so every request must also carry this start's random
// secret in the `secretHeader` header (only our own preview adds it); anything else gets 403 before
// a file is read or a script runs. The secret reaches php through a file readable only by the user,
// beside the router: never through its command line or its environment.
class PHPServerProcess {
public:
    static constexpr const char* secretHeader = "X-Duvane-Preview";

    using OutputHandler = std::function<void(std::string bytes)>;
    using ExitHandler = std::function<void(int status)>;

    // Must be called from the main thread: the parent-death signal follows the thread that forks.
    // Throws DuvaneError when the process cannot be started.
    PHPServerProcess(const std::filesystem::path& php, const std::filesystem::path& root, OutputHandler onOutput,
                     ExitHandler onExit);
    // Stops the server (see stop()).
    ~PHPServerProcess();
    PHPServerProcess(const PHPServerProcess&) = delete;
    PHPServerProcess& operator=(const PHPServerProcess&) = delete;

    // SIGTERM to the server's group now, SIGKILL 2 s later if it is still there; no handler runs
    // afterwards. Returns at once.
    void stop();

    pid_t pid() const;
    bool running() const;
    // The value our preview's requests carry in `secretHeader`; never logged or shown.
    const std::string& secret() const;

    // The router script's text (written beside, never inside, the served folder).
    static std::string routerScript();

    // The state the reader thread shares with the object; defined in the source.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace skerro
