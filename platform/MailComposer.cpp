/*
 * Hands files to the desktop's default mail client as attachments of a new message. send() asks
 * GIO for the handler of "mailto:", copies its details into a MailClient and lets launchFor()
 * build either an argument vector or a link. The form is chosen from the program's file name, and
 * it decides how paths are written: as file URIs, as plain paths, or as URIs encoded again inside
 * a link. An argument vector is spawned directly, while a link goes back to GIO.
 */
#include "platform/MailComposer.h"

#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>

#include "platform/DetachedProcess.h"
#include "platform/DuvaneError.h"
#include "platform/Localizer.h"

namespace skerro::MailComposer {

namespace fs = std::filesystem;

namespace {

// Tests ASCII ranges by hand, so the answer does not follow the locale and bytes of UTF-8
// sequences are encoded.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte: a space (0x20) becomes "%20" from its high half 2 and low half 0. keepSlash
// leaves path separators readable in a file URI; inside a link field they are encoded too.
std::string percentEncoded(std::string_view text, bool keepSlash) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // A plain char may be negative from 0x80 up, and its shifted value would then index
        // outside digits.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

struct NamedForm {
    const char* program;
    Form form;
};

// Names are compared whole and case-sensitively; a program not listed here gets the link.
constexpr NamedForm programs[] = {
    {"thunderbird", Form::thunderbird},
    {"thunderbird-esr", Form::thunderbird},
    {"icedove", Form::thunderbird},
    {"betterbird", Form::thunderbird},
    {"kmail", Form::kmail},
    {"claws-mail", Form::clawsMail},
    {"sylpheed", Form::clawsMail},
};

bool hasControlCharacter(const std::string& path) {
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        // The unsigned value matters here as well: the bytes of "é" would otherwise be negative
        // and count as control characters.
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// GIO may return null for either string, which leaves that field empty. The strings belong to
// info, so they are copied and outlive it.
MailClient clientOf(GAppInfo* info) {
    MailClient client;
    if (const char* id = g_app_info_get_id(info)) client.identifier = id;
    if (const char* executable = g_app_info_get_executable(info)) client.executable = executable;
    return client;
}

}  // namespace

std::string fileUri(const fs::path& file) {
    return "file://" + percentEncoded(fs::absolute(file).lexically_normal().native(), true);
}

Form formFor(const MailClient& client) {
    // Drops the folder, so "/usr/bin/kmail" and "kmail" match alike; an empty executable matches
    // nothing.
    const std::string program = fs::path(client.executable).filename().string();
    for (const NamedForm& named : programs)
        if (program == named.program) return named.form;
    return Form::mailtoLink;
}

Launch launchFor(const MailClient& client, const std::vector<fs::path>& files) {
    Launch launch;
    launch.form = formFor(client);
    switch (launch.form) {
        case Form::thunderbird: {
            // File URIs hold no quote or comma of their own, so none ends the list early.
            std::string list;
            // An empty list marks the first file, which takes no comma before its quote.
            for (const fs::path& file : files) list += (list.empty() ? "'" : ",'") + fileUri(file) + "'";
            launch.arguments = {client.executable, "-compose", "attachment=" + list};
            break;
        }
        case Form::kmail:
            launch.arguments = {client.executable};
            for (const fs::path& file : files) {
                launch.arguments.push_back("--attach");
                launch.arguments.push_back(fileUri(file));
            }
            break;
        case Form::clawsMail:
            launch.arguments = {client.executable, "--attach"};
            for (const fs::path& file : files) {
                // Made absolute, the path starts with "/", so a file named "-x" cannot be taken
                // for an option.
                const std::string path = fs::absolute(file).lexically_normal();
                // A running client gets the paths from the new one a line each, decoded even when given
                // as file URIs, so a line feed in a name would attach the file the rest names.
                if (hasControlCharacter(path))
                    throw DuvaneError::unsupported(
                        localized("This mail program reads a line break in a file name as the start of another "
                                  "file and could attach a file you did not choose. Rename the file or choose "
                                  "another mail program."));
                launch.arguments.push_back(path);
            }
            break;
        case Form::mailtoLink: {
            // The link's fields are percent-decoded once by the client, which leaves the file URI.
            launch.link = "mailto:";
            char separator = '?';
            for (const fs::path& file : files) {
                launch.link += separator + std::string("attach=") + percentEncoded(fileUri(file), false);
                separator = '&';
            }
            break;
        }
    }
    return launch;
}

std::optional<MailClient> defaultClient() {
    GAppInfo* info = g_app_info_get_default_for_uri_scheme("mailto");
    if (info == nullptr) return std::nullopt;
    MailClient client = clientOf(info);
    g_object_unref(info);
    return client;
}

void send(const std::vector<fs::path>& files) {
    GAppInfo* info = g_app_info_get_default_for_uri_scheme("mailto");
    if (info == nullptr) throw DuvaneError::general(localized("No mail program is installed."));
    const Launch launch = launchFor(clientOf(info), files);
    // Only the link form leaves the arguments empty.
    if (!launch.arguments.empty()) {
        g_object_unref(info);
        spawnDetached(launch.arguments, std::nullopt, true);
        return;
    }
    // A one-item list on the stack; it borrows the link's text, which lives until send() returns.
    GList links{const_cast<char*>(launch.link.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    const gboolean started = g_app_info_launch_uris(info, &links, nullptr, &error);
    g_object_unref(info);
    if (!started) {
        // Copied before g_error_free() releases the text.
        std::string message = error != nullptr && error->message != nullptr ? error->message : "";
        if (error != nullptr) g_error_free(error);
        throw DuvaneError::general(message.empty() ? localized("The mail program could not be started.") : message);
    }
}

}  // namespace skerro::MailComposer
