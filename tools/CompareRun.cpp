/*
 * Compares two files and gives back either line rows with a summary or a summary alone. A sample
 * of each file picks the way: if one is over the size limit or looks binary, both are compared
 * byte by byte, otherwise both are read as text and compared by line. Cancellation can take effect
 * between the steps and is handed to the long ones; it leaves as an exception, while other errors
 * become the summary text.
 */
#include "tools/CompareRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "platform/Localizer.h"
#include "settings/Formatters.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

struct Sample {
    std::string head;  // at most textSampleSize bytes
    std::int64_t size = 0;
};

// The first bytes and the size of the opened file (a link is read as its target).
Sample sampleOf(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
    Sample sample;
    struct stat info {};
    // An error is noted here and thrown only after the descriptor has been closed.
    int failure = ::fstat(fd, &info) == 0 ? 0 : errno;
    sample.size = info.st_size;
    sample.head.resize(textSampleSize);
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so it repeats until the sample is full or the
    // file ends. An interrupted read is tried again.
    while (failure == 0 && filled < textSampleSize) {
        const ssize_t got = ::read(fd, sample.head.data() + filled, textSampleSize - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = errno;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failure != 0) throw std::system_error(failure, std::generic_category(), path.string());
    sample.head.resize(filled);
    return sample;
}

// Falls back to plain digits when the formatter gives no text.
std::string grouped(std::int64_t number) {
    if (std::optional<std::string> text = decimalFormatter().string(number)) return *text;
    return std::to_string(number);
}

std::string byteSummary(const FileCompare::ByteComparison& verdict) {
    using Kind = FileCompare::ByteComparison::Kind;
    switch (verdict.kind) {
        case Kind::identical: return localized("The files are identical (binary comparison).");
        case Kind::differentSizes:
            return localizedFormat("Different sizes: %@ / %@ bytes.",
                                   {grouped(verdict.leftSize), grouped(verdict.rightSize)});
        case Kind::firstDifference: {
            char hex[24];
            // Offset 255 becomes "FF" and is shown as 255 (0xFF). A 64-bit value needs at most 16
            // digits and the null, so it fits.
            std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(verdict.offset));
            return localizedFormat("First difference at offset %@ (0x%@).", {grouped(verdict.offset), hex});
        }
    }
    return {};
}

// Errors of one file carry its path (so "not found" names it).
template <typename Work>
auto forFile(const fs::path& path, Work work) {
    try {
        return work();
    } catch (const std::system_error&) {
        std::rethrow_exception(DuvaneError::fromErrno(path, std::current_exception()));
    }
}

CompareOutcome compare(const fs::path& left, const fs::path& right, bool ignoreWhitespace, bool ignoreCase,
                       OperationControl& control) {
    const Sample leftSample = forFile(left, [&] { return sampleOf(left); });
    control.checkpoint();
    const Sample rightSample = forFile(right, [&] { return sampleOf(right); });
    control.checkpoint();
    // Strictly greater: a file of exactly the limit is still compared by line.
    const bool tooLarge = leftSample.size > lineDiffSizeLimit || rightSample.size > lineDiffSizeLimit;
    if (tooLarge || looksBinary(leftSample.head) || looksBinary(rightSample.head))
        return {{}, byteSummary(FileCompare::compareBytes(left, right, &control))};

    FileCompare::Text leftText = forFile(left, [&] { return FileCompare::readText(left, lineDiffSizeLimit); });
    control.checkpoint();
    FileCompare::Text rightText = forFile(right, [&] { return FileCompare::readText(right, lineDiffSizeLimit); });
    control.checkpoint();
    CompareOutcome outcome;
    outcome.rows = FileCompare::diffLines(leftText.lines, rightText.lines, ignoreWhitespace, ignoreCase, &control);
    // The texts are moved only after the diff has read their lines, and stay with the rows in the
    // outcome.
    outcome.texts = {std::move(leftText.storage), std::move(rightText.storage)};
    std::int64_t different = 0;
    for (const FileCompare::DiffRow& row : outcome.rows)
        if (row.kind != FileCompare::DiffKind::equal) ++different;
    outcome.summary =
        different > 0 ? localizedFormat("%ld different lines.", {different}) : localized("The files are identical.");
    return outcome;
}

}  // namespace

CompareOutcome runComparison(const fs::path& left, const fs::path& right, bool ignoreWhitespace, bool ignoreCase,
                             OperationControl& control) {
    try {
        return compare(left, right, ignoreWhitespace, ignoreCase, control);
    } catch (const DuvaneError& error) {
        // Must come before the general handler, which would turn a cancellation into a message.
        if (error.isCancelled()) throw;
        return {{}, error.description()};
    } catch (const std::exception& error) {
        return {{}, errorDescription(error)};
    }
}

}  // namespace skerro
