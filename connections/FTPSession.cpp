#include "connections/FTPSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "connections/FTPFileProvider.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"

namespace skerro {

namespace {

CURL* easyOf(void* handle) { return static_cast<CURL*>(handle); }
CURLM* multiOf(void* handle) { return static_cast<CURLM*>(handle); }

}  // namespace

FTPSession::FTPSession(Settings settings) : settings_(std::move(settings)) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) throw curlFailure(CURLE_FAILED_INIT);
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    // "NOOP" before each transfer's EPSV: libcurl 7.88 (Debian 12's) waits before connecting to the
    // passive port when the EPSV answer is already in as it finishes sending; after a command before
    // it, that answer is read in the step that connects at once.
    quote_ = curl_slist_append(nullptr, "NOOP");
    CURL* easy = easyOf(easy_);
    if (multi_ == nullptr || easy == nullptr || quote_ == nullptr) {
        release();
        throw curlFailure(CURLE_OUT_OF_MEMORY);
    }
    const long timeout = std::clamp(settings_.timeout, 5, 600);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, settings_.password.c_str());
    // libcurl keeps copies; ours go at once.
    std::fill(settings_.password.begin(), settings_.password.end(), '\0');
    settings_.password.clear();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout + 30);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // No SIZE before each RETR: the caller bounds every file by its listed size itself.
    curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(easy, CURLOPT_QUOTE, static_cast<curl_slist*>(quote_));
    if (settings_.requireTLS) curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (settings_.caCertificate) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caCertificate->c_str());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FTPSession::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

FTPSession::~FTPSession() { release(); }

void FTPSession::release() {
    if (multi_ != nullptr && easy_ != nullptr) {
        // The connection is closed by the multi handle's own handle, which takes the server answer
        // timeout of the handle added last: added once more with the short one, the QUIT waits at most that.
        curl_easy_setopt(easyOf(easy_), CURLOPT_SERVER_RESPONSE_TIMEOUT, quitSeconds);
        if (curl_multi_add_handle(multiOf(multi_), easyOf(easy_)) == CURLM_OK)
            curl_multi_remove_handle(multiOf(multi_), easyOf(easy_));
    }
    if (multi_ != nullptr) curl_multi_cleanup(multiOf(multi_));
    if (easy_ != nullptr) curl_easy_cleanup(easyOf(easy_));
    if (quote_ != nullptr) curl_slist_free_all(static_cast<curl_slist*>(quote_));
    multi_ = easy_ = quote_ = nullptr;
}

std::size_t FTPSession::write(char* data, std::size_t size, std::size_t count, void* session) {
    auto* self = static_cast<FTPSession*>(session);
    const std::size_t length = size * count;
    try {
        return self->receiver_ != nullptr && (*self->receiver_)(data, length) ? length : 0;
    } catch (...) {
        self->receiverFailure_ = std::current_exception();
        return 0;
    }
}

FTPSession::Result FTPSession::fetch(const std::string& url, const Receiver& receive, OperationControl* control,
                                     Answer answer, bool freshConnection) {
    CURL* easy = easyOf(easy_);
    CURLM* multi = multiOf(multi_);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, freshConnection ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_DIRLISTONLY, answer == Answer::names ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, answer == Answer::machineListing ? "MLSD" : nullptr);
    // Only the speed limit bounds a file; a listing is small, so a server that trickles it is stopped.
    const long listingSeconds = std::clamp(settings_.timeout, 5, 600) + 30L;
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, answer == Answer::file ? 0L : listingSeconds);
    receiver_ = &receive;
    receiverFailure_ = nullptr;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) throw curlFailure(CURLE_FAILED_INIT);
    Result result;
    result.code = CURLE_FAILED_INIT;
    bool cancelled = false;
    for (int running = 1;;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
        if (control != nullptr && control->isCancelled()) {
            cancelled = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, pollMilliseconds, nullptr);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) result.code = message->data.result;
    // A transfer removed before its end drops its connection without waiting for the server.
    curl_multi_remove_handle(multi, easy);
    receiver_ = nullptr;
    result.keptConnection = connected_ && !freshConnection;
    // libcurl closes the control connection after any other failure.
    connected_ = !cancelled && (result.code == CURLE_OK || result.code == CURLE_REMOTE_FILE_NOT_FOUND);
    if (cancelled) throw DuvaneError::cancelled();
    if (receiverFailure_) std::rethrow_exception(std::exchange(receiverFailure_, nullptr));
    return result;
}

}  // namespace skerro
