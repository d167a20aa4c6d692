#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

// Sending files by email: the desktop has no share picker, so the items go to the desktop's default
// mail client (GIO's default handler of "mailto:" links), attached the way that client takes them.
// A client started directly gets an argument vector; every other one gets a "mailto:" link with one
// "attach" field per file, started by GIO with the link as one argument. No shell runs.
namespace MailComposer {

struct MailClient {
    std::string identifier;  // the desktop entry's id ("thunderbird.desktop"); may be empty
    std::string executable;  // the program its Exec line starts, as the entry names it
};

enum class Form {
    thunderbird,  // thunderbird -compose "attachment='file:///a','file:///b'"
    kmail,        // kmail --attach file:///a --attach file:///b
    clawsMail,    // claws-mail --attach /a /b (Sylpheed alike); no path with a control character
    mailtoLink,   // the entry started by GIO with mailto:?attach=...&attach=...
};

struct Launch {
    Form form = Form::mailtoLink;
    std::vector<std::string> arguments;  // the program first; empty for a link
    std::string link;                    // the "mailto:" link; empty for an argument vector
};

// Decided by the program the entry starts, not by its id: a client wrapped by another program (a
// Flatpak's "flatpak run ...") cannot take our arguments and gets the link.
Form formFor(const MailClient& client);
// Throws DuvaneError::unsupported with the reason when the client cannot be given a file whole.
Launch launchFor(const MailClient& client, const std::vector<std::filesystem::path>& files);

// "file://" and the absolute path with every byte but letters, digits, "-._~" and "/" percent-encoded,
// so quotes, commas, spaces and "$" never reach a client's own parsing as themselves.
std::string fileUri(const std::filesystem::path& file);

// GIO's default handler of "mailto:" links; none when no mail client is installed.
std::optional<MailClient> defaultClient();

// Starts the default mail client with a new message holding the files. Throws DuvaneError when there
// is none, it cannot be given the files (unsupported, with the reason) or it cannot be started.
void send(const std::vector<std::filesystem::path>& files);

}  // namespace MailComposer

}  // namespace skerro
