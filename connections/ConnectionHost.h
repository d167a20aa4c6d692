#pragma once

#include <memory>
#include <string>

namespace skerro {

class FileProvider;

// What connecting needs of the main window: a panel to show a proved provider, and a note that a
// share is about to be mounted so the window follows it.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    // The provider belongs to the panel from now on; the panel closes it.
    virtual void openProviderInActivePanel(std::shared_ptr<FileProvider> provider) = 0;
    virtual void awaitMount(const std::string& shareURL) = 0;
};

}  // namespace skerro
