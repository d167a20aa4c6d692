#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/TempTree.h"

namespace skerro::test {

class ChildProcess;

// A session bus of its own (dbus-daemon) listening in `folder`, for services started with
// `environment`; `address` receives its address. The bus starts the services of the desktop, or with
// `serviceFolder` only those described there. The bus ends with the returned process.
std::unique_ptr<ChildProcess> startSessionBus(const std::filesystem::path& folder,
                                              const std::vector<std::string>& environment, std::string& address,
                                              const std::filesystem::path& serviceFolder = {});

// A real file miner (Tracker's tracker-miner-fs-3) on a private session bus, started once per test
// process, with HOME and the XDG folders in a temporary folder and one small tree indexed:
// docs/invoice-2024.txt, docs/letter.txt, docs/notes.md (2017), docs/deep/contract.txt, big.dat
// (200,000 bytes) and small.dat (2017). The text extractor is started by the bus.
class IndexedTree {
public:
    // The indexed tree, or none with the reason in `whyNot` (the miner is not installed, or did not
    // index the tree within two minutes).
    static IndexedTree* shared(std::string* whyNot);

    const std::string& busAddress() const { return address_; }
    const TempTree& tree() const { return *tree_; }

    IndexedTree() = default;
    ~IndexedTree();

private:
    std::string address_;
    std::unique_ptr<TempTree> home_;
    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> miner_;
};

}  // namespace skerro::test
