#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "connections/ConnectionProfile.h"

namespace skerro {

class ConnectionHost;
class FileProvider;

// Connecting and testing saved connections, and the dialogs around it. The Connection Center window
// comes later; these operations need no window of their own and run on the main thread. Every
// dialog is an application-modal QDialog a test can find and answer.
class ConnectionsWindowController {
public:
    // Object names of the dialogs, for tests.
    static constexpr const char* progressDialogName = "ConnectionProgress";
    static constexpr const char* passwordDialogName = "ConnectionPassword";
    static constexpr const char* failureDialogName = "ConnectionFailure";
    static constexpr const char* keyDialogName = "UnsafeKeyPermissions";

    // Opens a saved connection without a window: finds its password (asking when it needs one), then
    // connects it into the host's active panel.
    static void connect(const ConnectionProfile& profile, ConnectionHost& host);
    // Proves the connection by reading its start folder behind a progress dialog with Cancel; then
    // hands the provider to the host (connect) or reports success (test). Shares are mounted by the
    // desktop. Failures end in the failure dialog.
    static void connectOrTest(const ConnectionProfile& profile, const std::optional<std::string>& password,
                              ConnectionHost& host, bool test, const std::function<void()>& completion = {});
    // "Password for user@host": the text (possibly empty), or none when cancelled.
    static std::optional<std::string> askPassword(const ConnectionProfile& profile);
    static void showConnectionFailure(const std::exception_ptr& error, const std::optional<ConnectionProfile>& profile);
    // True when the key may be used now: safe already, or repaired by the user's choice.
    static bool confirmKeyPermissions(const std::string& path, bool connecting);

    // Seams: how providers are made (tests hand in their own), how a share is mounted (by default
    // "gio mount" in the background), and what the Help buttons open.
    using ProviderFactory =
        std::function<std::shared_ptr<FileProvider>(const ConnectionProfile&, const std::optional<std::string>&)>;
    static ProviderFactory& providerFactory();
    static std::function<void(const std::string& url)>& mountShare();
    static std::function<void(const std::string& topic)>& helpHandler();
};

}  // namespace skerro
