#include "engine/SafeRename.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// EINVAL also means "a folder into itself" (or, for a swap, out of itself); only otherwise is it the
// file system refusing the flag.
bool nested(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ignored;
    std::string first = std::filesystem::weakly_canonical(a, ignored).string();
    std::string second = std::filesystem::weakly_canonical(b, ignored).string();
    if (first.empty() || second.empty()) return false;
    return first == second || second.starts_with(first + "/") || first.starts_with(second + "/");
}

bool flagRefused(int error, const std::filesystem::path& from, const std::filesystem::path& to) {
    return error == ENOSYS || error == ENOTSUP || (error == EINVAL && !nested(from, to));
}

}  // namespace

void renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (flagRefused(error, from, to))
        throw DuvaneError::general(localizedFormat(
            "The file system of “%@” cannot rename without replacing; the item was left as it was.", {to.string()}));
    errno = error;
    throw posixError(to);
}

void exchangeEntries(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return;
    int error = errno;
    if (flagRefused(error, a, b))
        throw DuvaneError::general(localizedFormat(
            "The file system of “%@” cannot swap two items in one step; the items were left as they were.",
            {b.string()}));
    errno = error;
    throw posixError(b);
}

}  // namespace skerro
