/*
 * Hashes a file with SHA-256 block by block and returns the digest as hexadecimal text. The path
 * variant fetches a cloud placeholder, opens the file and hands the descriptor to the variant for
 * open files, which does the reading. Small owner structs release the descriptor and the OpenSSL
 * context on every exit, including exceptions thrown by the checkpoint or the progress callback.
 */
#include "core/Checksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "platform/Localizer.h"

namespace skerro::Checksum {

namespace {

constexpr std::size_t blockSize = 4 * 1024 * 1024;

// The error code is passed by value, so errno is captured at the call, before building the
// exception can change it.
[[noreturn]] void throwFileError(int code, const std::filesystem::path& file) {
    auto error = std::make_exception_ptr(std::system_error(code, std::generic_category(), file.string()));
    std::rethrow_exception(DuvaneError::fromErrno(file, error));
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

}  // namespace

// Reads exactly 32 bytes, so the caller must supply that many. The byte 0xA7 gives 'a' from its
// high half, then '7' from its low half.
std::string hexDigest(const unsigned char* digest32) {
    static constexpr char alphabet[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (int i = 0; i < 32; ++i) {
        text.push_back(alphabet[digest32[i] >> 4]);
        text.push_back(alphabet[digest32[i] & 0x0F]);
    }
    return text;
}

std::string sha256OfFile(const std::filesystem::path& file, OperationControl* control,
                         const std::function<void(std::int64_t)>& progress) {
    downloadCloudFiles({file}, control);

    FileDescriptor input;
    input.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) throwFileError(errno, file);
    return sha256OfOpenFile(input.fd, file, control, progress);
}

const EVP_MD* sha256Method() {
    // Never freed: it lives as long as the process, like the provider that holds it.
    static const EVP_MD* const method = [] {
        // If the fetch fails, the built-in method object is used instead. The static initialiser
        // runs once, even when several threads arrive together.
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return method;
}

std::string sha256OfOpenFile(int fd, const std::filesystem::path& file, OperationControl* control,
                             const std::function<void(std::int64_t)>& progress) {
    DigestContext digest;
    if (digest.context == nullptr || EVP_DigestInit_ex(digest.context, sha256Method(), nullptr) != 1)
        throw DuvaneError::general(localized("SHA-256 is not available."));
    // Not value-initialised: four megabytes of zeroes per call would cost time for nothing.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    std::int64_t total = 0;
    for (;;) {
        if (control) control->checkpoint();
        ssize_t got = ::read(fd, buffer.get(), blockSize);
        if (got < 0) {
            // An interrupted read is not an error; the loop retries it, passing the checkpoint
            // again first.
            if (errno == EINTR) continue;
            throwFileError(errno, file);
        }
        // An empty file ends here on the first pass: progress is never called and the result is
        // the digest of empty input.
        if (got == 0) break;
        EVP_DigestUpdate(digest.context, buffer.get(), static_cast<std::size_t>(got));
        // A read may return less than a full block, so the count comes from the bytes received.
        // With full reads, a 10 MiB file reports 4194304, 8388608 and 10485760.
        total += got;
        if (progress) progress(total);
    }
    unsigned char result[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.context, result, &length);
    return hexDigest(result);
}

}  // namespace skerro::Checksum
