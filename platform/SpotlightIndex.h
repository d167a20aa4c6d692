#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"

namespace skerro {

// The desktop's file index: the SPARQL endpoint of Tracker's file miner on the session bus. It holds
// names, sizes, modification dates and the text of documents below the folders the desktop indexes.
// Every value reaches the query as a bound parameter, never as query text. Any thread.
class SpotlightIndex {
public:
    static constexpr const char* serviceName = "org.freedesktop.Tracker3.Miner.Files";

    // A query and the values of its parameters ("~name" in the text).
    struct Query {
        std::string sparql;
        std::vector<std::pair<std::string, std::string>> texts;
        std::vector<std::pair<std::string, std::int64_t>> integers;
        std::vector<std::pair<std::string, Date>> dates;
    };

    // Cancels a running query from any thread.
    class Cancellation {
    public:
        Cancellation();
        ~Cancellation();
        Cancellation(const Cancellation&) = delete;
        Cancellation& operator=(const Cancellation&) = delete;
        void cancel();
        bool isCancelled() const;
        void* handle() const { return cancellable_; }

    private:
        void* cancellable_;
    };

    // What one run may cost: the rows it reads from the bus, and how long each bus call (connecting,
    // preparing, executing, each row) may wait for an answer before the run is given up.
    struct Limits {
        std::size_t mostResults = 100'000;
        double callSeconds = 20;
    };

    // The index on the bus at `busAddress`; empty: the session bus of the environment.
    explicit SpotlightIndex(std::string busAddress = {});
    SpotlightIndex(std::string busAddress, Limits limits);
    // Tests answer the two questions below with an index of their own.
    virtual ~SpotlightIndex() = default;
    SpotlightIndex(const SpotlightIndex&) = default;
    SpotlightIndex& operator=(const SpotlightIndex&) = default;

    // Whether the index's service runs now. Only the bus is asked who owns the service's name, which
    // never starts the service: a search must not wake the desktop's indexer, which would then index
    // the home folder long after the program has quit.
    virtual bool isRunning(Cancellation* cancellation = nullptr) const;

    // Whether the index answers and holds every root folder (indexed folders hold their subfolders).
    virtual bool covers(const std::vector<std::filesystem::path>& roots, Cancellation* cancellation = nullptr) const;

    // The local paths the query's first column names (file: URIs), in the index's order, from the
    // first Limits::mostResults rows; `more` (when given) tells whether the index held further rows,
    // which are not read. `onCount` gets the number read so far now and then. Throws DuvaneError:
    // cancelled when cancelled; general with ETIMEDOUT as its code when a bus call outlasts
    // Limits::callSeconds (the run's own connection is closed then, so nothing waits on); general
    // with ESRCH as its code when the index's service is not running (it is never started); general
    // with the index's message when the bus or the query fails.
    virtual std::vector<std::filesystem::path> run(const Query& query, Cancellation& cancellation,
                                                   const std::function<void(long)>& onCount = {},
                                                   bool* more = nullptr) const;

    // The file: URI of a local path, its bytes percent-encoded as the index stores them.
    static std::string fileURI(const std::filesystem::path& path);

private:
    std::string busAddress_;
    Limits limits_;
};

}  // namespace skerro
