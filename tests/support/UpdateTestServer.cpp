/*
 * Runs a local HTTPS server in a Python child process and makes the signed material an update test
 * needs. The server's constructor creates a CA and a certificate, starts the script and learns its
 * port through a pipe. After that the two processes share only files: serve() writes what the
 * script reads, and the script appends to the log that requests() returns. UpdateSigningKey,
 * makeTarGz and makeFeed stand apart from the server; a test joins them by signing an archive,
 * serving it and describing it in a feed.
 */
#include "support/UpdateTestServer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "core/ProcessRunner.h"
#include "platform/Base64.h"

namespace skerro::test {
namespace fs = std::filesystem;

namespace {

// Each GET is logged before it is answered, so redirects and 404s are recorded too. Only the last
// path component picks the file. "/redirect/a" leads to "/a", and "/redirect-http/a" to a plain
// http address on the same port. "/cut/a" announces the full length but sends half: for 1001 bytes
// the header says 1001 and 500 follow. Port 0 lets the kernel choose a free port, which is printed
// once the socket is listening and wrapped in TLS; the flush matters because stdout is a pipe.
constexpr const char* serverScript = R"(import http.server, os, ssl, sys
folder, cert, key, log = sys.argv[1:5]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def redirect(self, location):
        self.send_response(302)
        self.send_header('Location', location)
        self.send_header('Content-Length', '0')
        self.end_headers()
    def do_GET(self):
        with open(log, 'a') as notes:
            notes.write(self.path + '\n')
        path = self.path
        if path.startswith('/redirect-http/'):
            return self.redirect('http://127.0.0.1:%d/%s' % (self.server.server_port, path[len('/redirect-http/'):]))
        if path.startswith('/redirect/'):
            return self.redirect('/' + path[len('/redirect/'):])
        cut = path.startswith('/cut/')
        name = os.path.basename(path)
        file = os.path.join(folder, name)
        if not os.path.isfile(file):
            return self.send_error(404)
        with open(file, 'rb') as source:
            data = source.read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data[:len(data) // 2] if cut else data)
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
# Clients that hang up on purpose (a refused download) are no news.
server.handle_error = lambda request, address: None
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
)";

// The arguments name files without a folder, such as "ca.key", so they depend on `folder` being
// the working directory.
void openssl(const std::vector<std::string>& arguments, const fs::path& folder) {
    const auto output = ProcessRunner::run("/usr/bin/openssl", arguments, folder, {}, std::nullopt, 60.0);
    if (output.status != 0) throw std::runtime_error("openssl failed: " + output.stderrText());
}

}  // namespace

UpdateTestServer& UpdateTestServer::shared() {
    // Built on first use and kept until exit, so the request log and served files carry over from
    // one test to the next. If the constructor throws, the next call tries again.
    static UpdateTestServer server;
    return server;
}

UpdateTestServer::UpdateTestServer() {
    const fs::path root = tree_.root();
    folder_ = tree_.folder("served");
    requestLog_ = tree_.file("requests.log");
    caFile_ = root / "ca.pem";
    // Clients check an IP address against the certificate's subjectAltName, so the address must be
    // listed there. The last openssl step reads this file.
    tree_.file("server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    tree_.file("server.py", serverScript);
    // The order matters: the CA comes first, then the server's key and request, then the CA signs
    // that request. -nodes leaves the keys without a passphrase, so neither openssl nor the script
    // stops to ask for one.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key",
             "-out", "ca.pem", "-days", "2", "-subj", "/CN=Skerro Duvane Test CA"},
            root);
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key",
             "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
            root);
    openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
             "server.pem", "-days", "2", "-extfile", "server.ext"},
            root);

    int pipeEnds[2];
    // Close-on-exec shuts both ends in the Python process, while the copy that dup2 puts on stdout
    // does not inherit the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::vector<std::string> arguments = {"/usr/bin/python3",
                                                (root / "server.py").string(),
                                                folder_.string(),
                                                (root / "server.pem").string(),
                                                (root / "server.key").string(),
                                                requestLog_.string()};
    // A failed fork needs no branch of its own: with the write end closed below, the read finds
    // the end of the pipe, the port stays 0 and the constructor throws.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string line;
    pollfd waiting{pipeEnds[0], POLLIN, 0};
    // The port may arrive in pieces, so reading goes on to the newline. Each wait lasts at most 20
    // seconds, and a child that dies early closes the pipe, which ends the loop.
    while (line.find('\n') == std::string::npos && ::poll(&waiting, 1, 20000) > 0) {
        char buffer[64];
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count <= 0) break;
        line.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    // atoi stops at the newline, so "43127\n" gives 43127; an empty line gives 0, which counts as
    // a failed start.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the test HTTPS server did not start");
}

UpdateTestServer::~UpdateTestServer() {
    // kill() with -1 would signal every process it may reach, so only a real child pid gets
    // through.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string UpdateTestServer::url(const std::string& path) const {
    // `path` is appended as it is and must begin with a slash.
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void UpdateTestServer::serve(const std::string& name, const std::string& bytes) const {
    // The script opens the file anew for each request, so new bytes are served without a restart.
    // `name` should be a plain file name, as the script ignores folders in the request path.
    std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> UpdateTestServer::requests() const {
    std::vector<std::string> paths;
    // The constructor creates the log empty, so this gives an empty list, not an exception, before
    // the first request. A followed redirect appears as two entries, with the prefix and then
    // without.
    std::istringstream lines(readFile(requestLog_));
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    return paths;
}

UpdateSigningKey::UpdateSigningKey() {
    openssl({"genpkey", "-algorithm", "ed25519", "-out", "update.pem"}, tree_.root());
    FILE* file = std::fopen((tree_.root() / "update.pem").c_str(), "r");
    if (!file) throw std::runtime_error("no key");
    // The object owns this key until its destructor frees it.
    key_ = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!key_) throw std::runtime_error("unreadable key");
}

UpdateSigningKey::~UpdateSigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string UpdateSigningKey::publicKey() const {
    // A raw Ed25519 public key is 32 bytes. `size` goes in as the room available and comes back as
    // the length written.
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return raw;
}

std::string UpdateSigningKey::sign(const std::string& bytes) const {
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing. For the same reason the whole
    // message goes in one EVP_DigestSign call, not in pieces.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(context);
    return signature;
}

std::string makeTarGz(const std::map<std::string, std::string>& entries) {
    // The archive is written straight into this 8 MiB buffer, which caps the compressed size and
    // must not be resized until the writer is closed.
    std::string buffer(8 << 20, '\0');
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    // No time in the gzip header: the same entries give the same bytes in any second.
    archive_write_set_filter_option(writer, "gzip", "timestamp", nullptr);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    // The map yields its paths sorted, so the order is repeatable and "app/" comes before
    // "app/bin/tool".
    for (const auto& [path, contents] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, path.c_str());
        const bool folder = !path.empty() && path.back() == '/';
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        // Folders and paths containing "bin/" are executable: "app/bin/tool" gets 0755,
        // "app/share/icon" gets 0644.
        archive_entry_set_perm(entry, folder || path.find("bin/") != std::string::npos ? 0755 : 0644);
        // A tar header carries the size, so it has to be set before the header is written.
        archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(contents.size()));
        archive_write_header(writer, entry);
        if (!folder) archive_write_data(writer, contents.data(), contents.size());
        archive_entry_free(entry);
    }
    // Closing writes out the end of the archive and of the gzip stream; only then is `used` final
    // and the buffer fit to be cut to it.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

std::string makeFeed(const std::string& version, std::int64_t build, const std::string& url, std::int64_t length,
                     const std::string& signature, const std::string& notes) {
    // The values go in unchecked, so a test can pass a length or signature that does not match the
    // download. The signature is raw bytes, which JSON text cannot hold, hence the Base64.
    nlohmann::json feed = {
        {"version", version},
        {"build", build},
        {"date", "2026-12-01T09:30:00Z"},
        {"url", url},
        {"length", length},
        {"signature", base64Encode(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size())}};
    // With empty notes the key is absent, not present with an empty value.
    if (!notes.empty()) feed["notes"] = notes;
    return feed.dump();
}

}  // namespace skerro::test
