/*
 * Turns connection profiles into stored text and JSON and back, and builds the address under which
 * the desktop mounts a share. Facts about a kind are looked up in the shared descriptor rows at
 * each call, while the authentication modes have their own small table here. Both directions of a
 * conversion read the same rows, so a name that was written is recognised when read. JSON decoding
 * relies on these lookups to reject unknown names.
 */
#include "connections/ConnectionProfile.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "connections/ConnectionKinds.h"

namespace skerro {

namespace {

// These strings end up in the stored JSON. Changing one makes profiles saved with the old text
// fail to decode.
constexpr std::pair<ConnectionProfile::AuthenticationMode, const char*> modeRows[] = {
    {ConnectionProfile::AuthenticationMode::automatic, "automatic"},
    {ConnectionProfile::AuthenticationMode::key, "key"},
    {ConnectionProfile::AuthenticationMode::secret, "secret"},
    {ConnectionProfile::AuthenticationMode::agent, "agent"},
};

// Characters a URL authority or path may carry as they are; everything else is percent-escaped.
std::string escaped(std::string_view text, std::string_view alsoAllowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned because a byte above 127 could otherwise be negative and index
    // outside the hex digits. The two UTF-8 bytes C3 A9 come out as "%C3%A9".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || alsoAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

int ConnectionProfile::defaultPort(Kind kind) { return connectionKind(kind).defaultPort; }

bool ConnectionProfile::isMountedBySystem(Kind kind) { return connectionKind(kind).isMountedBySystem(); }

std::optional<std::string> ConnectionProfile::mountURL() const {
    const char* scheme = connectionKind(kind).mountScheme;
    if (scheme == nullptr || host.empty()) return std::nullopt;
    // A host that is not a plain name or address literal would change what the address means.
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) ||
              std::string_view(".-_:[]%").find(c) != std::string_view::npos))
            return std::nullopt;
    std::string url = std::string(scheme) + "://";
    // "@", ":" and "/" are not in the allowed set here, so a user "a@b" becomes "a%40b" and cannot
    // end the user part early.
    if (!user.empty()) url += escaped(user, "!$&'()*+,;=") + "@";
    url += host;
    // A port equal to the kind's default is left out, so a profile with that port typed in and one
    // without a port give the same address.
    if (port && *port != defaultPort(kind)) url += ":" + std::to_string(*port);
    // The path is taken as plain text, not as already encoded: "docs/a b" becomes "/docs/a%20b",
    // and a "%" in it becomes "%25".
    if (!remotePath.empty())
        url += escaped(remotePath.front() == '/' ? remotePath : "/" + remotePath, "/!$&'()*+,;=:@");
    return url;
}

std::string rawValue(ConnectionProfile::Kind kind) { return std::string(connectionKind(kind).rawValue); }

std::string rawValue(ConnectionProfile::AuthenticationMode mode) {
    for (const auto& [m, raw] : modeRows)
        if (m == mode) return raw;
    return "automatic";
}

// The match is exact, including case. An unknown name gives an empty result, which from_json turns
// into an error.
template <>
std::optional<ConnectionProfile::Kind> fromRawValue<ConnectionProfile::Kind>(std::string_view text) {
    for (const ConnectionKindDescriptor& row : connectionKindDescriptors())
        if (text == row.rawValue) return row.kind;
    return std::nullopt;
}

template <>
std::optional<ConnectionProfile::AuthenticationMode> fromRawValue<ConnectionProfile::AuthenticationMode>(
    std::string_view text) {
    for (const auto& [mode, raw] : modeRows)
        if (text == raw) return mode;
    return std::nullopt;
}

const std::vector<ConnectionProfile::Kind>& allConnectionKinds() {
    static const std::vector<ConnectionProfile::Kind> kinds = [] {
        std::vector<ConnectionProfile::Kind> all;
        for (const ConnectionKindDescriptor& row : connectionKindDescriptors()) all.push_back(row.kind);
        return all;
    }();
    return kinds;
}

const std::vector<ConnectionProfile::AuthenticationMode>& allAuthenticationModes() {
    // Built on the first call and shared afterwards; the order is that of modeRows.
    static const std::vector<ConnectionProfile::AuthenticationMode> modes = [] {
        std::vector<ConnectionProfile::AuthenticationMode> all;
        for (const auto& [mode, raw] : modeRows) all.push_back(mode);
        return all;
    }();
    return modes;
}

std::string remoteRootURL(const ConnectionProfile& profile) {
    return profile.remotePath.empty() ? std::string("/") : profile.remotePath;
}

void to_json(nlohmann::json& json, const ConnectionProfile& profile) {
    json = nlohmann::json::object();
    if (profile.authenticationMode) json["authenticationMode"] = rawValue(*profile.authenticationMode);
    json["id"] = profile.id.uuidString();
    json["name"] = profile.name;
    json["kind"] = rawValue(profile.kind);
    json["host"] = profile.host;
    if (profile.port) json["port"] = *profile.port;
    json["user"] = profile.user;
    json["remotePath"] = profile.remotePath;
    json["keyFile"] = profile.keyFile;
    json["timeout"] = profile.timeout;
}

void from_json(const nlohmann::json& json, ConnectionProfile& profile) {
    // other_error derives from nlohmann::json::exception, so a caller that catches that type
    // handles bad values, missing keys and wrong types alike, as ConnectionStore::load does.
    auto invalid = [](const std::string& what) {
        return nlohmann::json::other_error::create(501, "invalid " + what, nullptr);
    };
    // Decoding fills a local profile that is moved out at the end, so a throw part way leaves the
    // caller's profile as it was.
    ConnectionProfile decoded;
    if (json.contains("authenticationMode") && !json.at("authenticationMode").is_null()) {
        decoded.authenticationMode =
            fromRawValue<ConnectionProfile::AuthenticationMode>(json.at("authenticationMode").get<std::string>());
        // Without this check an unknown mode would look the same as an absent one.
        if (!decoded.authenticationMode) throw invalid("authenticationMode");
    }
    std::optional<Uuid> id = Uuid::fromString(json.at("id").get<std::string>());
    if (!id) throw invalid("id");
    decoded.id = *id;
    decoded.name = json.at("name").get<std::string>();
    std::optional<ConnectionProfile::Kind> kind =
        fromRawValue<ConnectionProfile::Kind>(json.at("kind").get<std::string>());
    if (!kind) throw invalid("kind");
    decoded.kind = *kind;
    decoded.host = json.at("host").get<std::string>();
    if (json.contains("port") && !json.at("port").is_null()) decoded.port = json.at("port").get<int>();
    decoded.user = json.at("user").get<std::string>();
    decoded.remotePath = json.at("remotePath").get<std::string>();
    decoded.keyFile = json.at("keyFile").get<std::string>();
    decoded.timeout = json.at("timeout").get<int>();
    profile = std::move(decoded);
}

}  // namespace skerro
