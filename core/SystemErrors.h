#pragma once

#include <exception>
#include <filesystem>
#include <system_error>

#include "core/DuvaneError.h"

namespace skerro {

// Throws the failure of a system call on `path` as the DuvaneError of its errno, with the system's own
// error nested beneath it so that its code is kept.
[[noreturn]] inline void throwSystemError(int code, const std::filesystem::path& path) {
    auto error = std::make_exception_ptr(std::system_error(code, std::generic_category(), path.string()));
    std::rethrow_exception(DuvaneError::fromErrno(path, error));
}

}  // namespace skerro
