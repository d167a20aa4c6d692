#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace skerro {

class OperationControl;

// One FTP or FTPS login that libcurl keeps open between the files fetched through it, so the files of
// a job share one control connection and one login instead of a connection and login each. A fetch
// on a connection the server has closed meanwhile connects and logs in again. Used by one thread at a
// time. The destructor ends the login with a QUIT that waits for the server's answer at most
// quitSeconds.
class FTPSession {
public:
    struct Settings {
        std::string user;
        std::string password;
        std::optional<std::filesystem::path> caCertificate;  // none: the system's store
        bool requireTLS = false;
        int timeout = 20;  // seconds to connect; each answer of the server gets 30 more
    };
    // Gets each piece of the file as it arrives; false stops the transfer (curl's write error).
    using Receiver = std::function<bool(const char* data, std::size_t length)>;
    struct Result {
        int code = 0;                 // libcurl's CURLcode, 0 when the file arrived
        bool keptConnection = false;  // the fetch went over the connection an earlier one left open
    };
    static constexpr long quitSeconds = 3;
    static constexpr long pollMilliseconds = 50;  // how soon a cancel is noticed

    explicit FTPSession(Settings settings);
    ~FTPSession();
    FTPSession(const FTPSession&) = delete;
    FTPSession& operator=(const FTPSession&) = delete;

    // What a fetch asks for: a file, or a folder's LIST, NLST or MLSD answer.
    enum class Answer { file, listing, names, machineListing };
    // Fetches one file URL (see FTPFileProvider::ftpURL), or the listing of a folder URL. A listing
    // ends after the connection timeout and 30 seconds more, as a listing's own curl run does; a
    // file, however long, only when the server stalls. A cancel of `control` stops the transfer and
    // throws DuvaneError::cancelled; the connection is then dropped. `freshConnection` drops the kept
    // connection first.
    Result fetch(const std::string& url, const Receiver& receive, OperationControl* control,
                 Answer answer = Answer::file, bool freshConnection = false);

private:
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* session);
    void release();

    Settings settings_;
    void* multi_ = nullptr;
    void* easy_ = nullptr;
    void* quote_ = nullptr;
    const Receiver* receiver_ = nullptr;
    std::exception_ptr receiverFailure_;
    bool connected_ = false;  // the last fetch left its control connection open
};

}  // namespace skerro
