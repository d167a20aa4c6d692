#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "core/FileProvider.h"

namespace skerro {

class OperationControl;

// What a few server providers can do beyond the common operations. Panels, tools and commands reach
// them through FileProvider's accessors (administrativeAccess(), remotePermissions(),
// protectedUpload()), which give none for every other provider, and never through a provider's
// class. The provider object itself implements them, so they live as long as it does.

// A server connection that can also work with the server's own administrator rights (a passwordless
// sudo) for a limited time.
class AdministrativeAccess {
public:
    enum class AccessMode { standard, administratorReadOnly, administratorReadWrite };

    virtual AccessMode accessMode() const = 0;
    // Meaningful in an administrator mode: false once the access has ended (closed, or its time ran out).
    virtual bool adminSessionIsValid() const = 0;
    // A fresh provider of the same connection (profile, password, process runner) in `mode`.
    virtual std::shared_ptr<FileProvider> makeProvider(AccessMode mode) const = 0;

protected:
    ~AdministrativeAccess() = default;
};

// Permission bits changed on the server, one item at a time, from the properties window, which shows
// one item of such a provider in its remote view.
class RemotePermissions {
public:
    // The connection as the properties window names it: its saved name (else the host) and its kind,
    // "Web server · SFTP".
    virtual std::string connectionLabel() const = 0;
    virtual bool canChangePermissions(const FileItem& item) const = 0;
    // Sets the item's permission bits; a refusal is a permissionDenied failure with the server's code.
    virtual void setPermissions(int mode, const FileItem& item, OperationControl* control) = 0;

protected:
    ~RemotePermissions() = default;
};

// An upload that can publish without replacing anything on the server.
class ProtectedUpload {
public:
    using PathHandler = std::function<void(const std::string& remotePath)>;

    struct Options {
        bool verify = true;  // each sent file is checked against its SHA-256 before it is published
        // Each file is sent under a temporary name and published only where no file of its name
        // exists; an existing target is left in place. Off: files replace existing ones.
        bool keepExisting = true;
    };

    // `onKept` gets every existing target left in place (without it an existing target fails the
    // upload), `onPublished` every target a protected upload published, as it is published (so a
    // caller knows what a failed upload already placed).
    virtual void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                        Options options, OperationControl* control, const PathHandler& onKept,
                        const FileProvider::ItemHandler& onItem, const FileProvider::EventHandler& onEvent,
                        const PathHandler& onPublished) = 0;

protected:
    ~ProtectedUpload() = default;
};

}  // namespace skerro
