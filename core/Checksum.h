#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct evp_md_st;

namespace skerro {

class OperationControl;

// SHA-256 of file contents, as 64 lower-case hexadecimal characters.
namespace Checksum {

// Reads the file in 4 MiB blocks with plain reads (never mapped, never read whole), running the
// control's checkpoint before each block; `progress` receives the bytes hashed so far after each
// block, on the calling thread. A cloud placeholder is downloaded first. Open and read failures
// come through DuvaneError::fromErrno with the file's path (notFound, permissionDenied, else the
// std::system_error); a cancelled control throws DuvaneError::cancelled().
std::string sha256OfFile(const std::filesystem::path& file, OperationControl* control = nullptr,
                         const std::function<void(std::int64_t)>& progress = {});

// The same for a file already open for reading, read from its current position to its end; `file`
// only names it in errors. The descriptor stays open.
std::string sha256OfOpenFile(int fd, const std::filesystem::path& file, OperationControl* control = nullptr,
                             const std::function<void(std::int64_t)>& progress = {});

// OpenSSL's SHA-256, looked up once for the process: an implicit look-up at every digest's start
// costs more than hashing a small file.
const evp_md_st* sha256Method();
// The 32 bytes of a digest as text, two characters per byte, high half first.
std::string hexDigest(const unsigned char* digest32);

}  // namespace Checksum

}  // namespace skerro
