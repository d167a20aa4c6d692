/*
 * Runs a real file indexer over a small tree, so that searches can be tested against a live index.
 * The first call of shared builds the tree and private settings, starts a session bus, hands its
 * address to the miner and then polls until a text search finds a known file. Success or failure
 * is remembered for the process, so later calls return at once. The bus can also be started on its
 * own, with a chosen folder of services.
 */
#include "search/IndexedTree.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "connections/ConnectionTestServers.h"
#include "platform/SpotlightIndex.h"

namespace skerro::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* minerPath = "/usr/libexec/tracker-miner-fs-3";

// Sets access and modification time alike, in whole seconds; a fraction is cut off.
void setTime(const fs::path& path, double seconds) {
    timeval times[2]{{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ::utimes(path.c_str(), times);
}

// Two minutes at most for the miner to claim its name, list the tree and the extractor to read its
// texts: on a loaded machine the miner alone took nearly one.
bool waitForIndex(const std::string& address) {
    const SpotlightIndex index(address);
    SpotlightIndex::Query query;
    // Matches on file text and not on names, so a hit proves both that the miner has listed the
    // file and that its text has been extracted.
    query.sparql = "SELECT ?u WHERE { ?ie nie:isStoredAs ?f ; fts:match ~word . ?f nie:url ?u }";
    query.texts = {{"word", "\"signed\""}};
    // 1200 pauses of 100 ms make the two minutes; the time the queries take comes on top.
    for (int i = 0; i < 1200; ++i) {
        SpotlightIndex::Cancellation cancellation;
        // A query may throw while the index is not reachable yet. That counts as not ready, and
        // the loop tries again.
        try {
            if (!index.run(query, cancellation).empty()) return true;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

std::unique_ptr<ChildProcess> startSessionBus(const fs::path& folder, const std::vector<std::string>& environment,
                                              std::string& address, const fs::path& serviceFolder) {
    const std::string services = serviceFolder.empty() ? std::string("<standard_session_servicedirs/>")
                                                       : "<servicedir>" + serviceFolder.string() + "</servicedir>";
    // The name is fixed, so each bus needs a folder of its own.
    const fs::path config = folder / "bus.conf";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                             "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << folder.string() << "</listen>" << services
                          << "<auth>EXTERNAL</auth><policy "
                             "context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow "
                             "eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // Services the bus starts (the text extractor) inherit its environment.
    auto bus = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                 "--print-address=1"},
        environment, std::string(), true);
    // Reads the address that --print-address=1 writes to standard output. With --nofork the daemon
    // stays the direct child, so ending the returned process ends the bus.
    address = bus->firstLine();
    return bus;
}

// Defined here because the header only declares ChildProcess, and unique_ptr needs the complete
// type to delete one.
IndexedTree::~IndexedTree() {
    // The miner and its bus end before their folders go.
    miner_.reset();
    bus_.reset();
}

IndexedTree* IndexedTree::shared(std::string* whyNot) {
    // Kept for the whole test process; the miner, the bus and the folders go at its exit.
    static std::unique_ptr<IndexedTree> made;
    static std::string reason;
    static bool tried = false;
    if (!tried) {
        // Set before the work starts, so a failure is not tried again: later tests get the same
        // reason without waiting two minutes each.
        tried = true;
        if (::access(minerPath, X_OK) != 0) {
            reason = "tracker-miner-fs-3 is not installed";
        } else {
            // Held locally until the index answers. If it does not, this object goes at the end of
            // the block and takes the miner, the bus and both folders with it.
            auto indexed = std::make_unique<IndexedTree>();
            indexed->home_ = std::make_unique<TempTree>();
            indexed->tree_ = std::make_unique<TempTree>();
            TempTree* tree = indexed->tree_.get();
            tree->file("docs/invoice-2024.txt", "Payment due for the quarterly report.");
            tree->file("docs/letter.txt", "Say \"hi\" OR leave.");
            tree->file("docs/notes.md", "nothing to see");
            // The word "signed" is what waitForIndex looks for. It has to stay in this file and
            // out of the others, or the wait would prove something else.
            tree->file("docs/deep/contract.txt", "signed contract text");
            tree->file("big.dat", std::string(200'000, 'z'));
            tree->file("small.dat", "zz");
            // Done before the miner starts, so the old times are the ones it indexes.
            setTime(tree->path("docs/notes.md"), 1'500'000'000);
            setTime(tree->path("small.dat"), 1'500'000'000);

            const fs::path root = indexed->home_->root();
            // A private set of the XDG folders keeps the miner away from the user's own index and
            // settings. The runtime folder is then closed to other users, as the XDG rules ask.
            for (const char* folder : {"config/glib-2.0/settings", "data", "cache", "runtime", "tmp"})
                fs::create_directories(root / folder);
            ::chmod((root / "runtime").c_str(), 0700);
            // The keyfile backend, chosen by GSETTINGS_BACKEND below, reads its settings from this
            // path under XDG_CONFIG_HOME. They limit the miner to the test tree and let it begin
            // without a delay.
            std::ofstream(root / "config/glib-2.0/settings/keyfile")
                << "[org/freedesktop/tracker/miner/files]\nindex-recursive-directories=['" << tree->root().string()
                << "']\nindex-single-directories=@as []\ninitial-sleep=0\nindex-removable-devices=false\n";
            // The miner skips its temporary folder: that lies outside the tree.
            const std::vector<std::string> environment{"HOME=" + root.string(),
                                                       "XDG_CONFIG_HOME=" + (root / "config").string(),
                                                       "XDG_DATA_HOME=" + (root / "data").string(),
                                                       "XDG_CACHE_HOME=" + (root / "cache").string(),
                                                       "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                                       "TMPDIR=" + (root / "tmp").string(),
                                                       "GSETTINGS_BACKEND=keyfile"};
            indexed->bus_ = startSessionBus(root, environment, indexed->address_);
            std::vector<std::string> minerEnvironment = environment;
            // The address is known only once the bus runs, so it is added to a copy of the
            // environment the bus was given.
            minerEnvironment.push_back("DBUS_SESSION_BUS_ADDRESS=" + indexed->address_);
            indexed->miner_ = std::make_unique<ChildProcess>(std::vector<std::string>{minerPath}, minerEnvironment);
            if (waitForIndex(indexed->address_))
                made = std::move(indexed);
            else
                reason = "the miner did not index the tree within two minutes";
        }
    }
    // The reason is written only on failure, and the caller may pass null if it does not want it.
    if (!made && whyNot) *whyNot = reason;
    return made.get();
}

}  // namespace skerro::test
