/*
 * Turns failures into errors whose text can be shown to the user. The constructor picks a format
 * by kind and stores the finished text at once. Code that caught a lower-level failure passes it
 * through from, which replaces a few errno values with the matching kind and hands everything else
 * back as the same pointer. errorDescription then yields the text for either result.
 */
#include "core/DuvaneError.h"

#include <cerrno>
#include <system_error>

#include "platform/Localizer.h"

namespace skerro {

namespace {

const char* formatOf(DuvaneError::Kind kind) {
    using Kind = DuvaneError::Kind;
    switch (kind) {
        case Kind::copyIntoItself: return "A folder cannot be copied or moved into itself: %@";
        case Kind::sameSourceAndDestination: return "Source and destination are identical: %@";
        case Kind::destinationExists: return "The destination already exists: %@";
        case Kind::notFound: return "Item not found: %@";
        case Kind::permissionDenied: return "Access denied: %@";
        case Kind::invalidName: return "Invalid file name: %@";
        case Kind::unsafeArchiveEntry:
            return "Archive entry points outside the destination folder and was rejected: %@";
        case Kind::processFailed: return "%@ failed: %@";
        case Kind::network: return "Network error: %@";
        case Kind::unsupported: return "Not supported: %@";
        case Kind::general: return "%@";
        case Kind::cancelled: return "The operation was cancelled.";
    }
    return "%@";
}

// A code's number is an errno only in these two categories. A std::ios_base::failure, for
// instance, is a std::system_error too and can carry std::io_errc::stream, whose value 1 equals
// EPERM; without this test it would read as denied access.
bool isPosixError(const std::system_error& error) {
    return error.code().category() == std::generic_category() || error.code().category() == std::system_category();
}

}  // namespace

DuvaneError::DuvaneError(Kind kind, std::string payload, std::string detail)
    : kind_(kind), payload_(std::move(payload)), detail_(std::move(detail)) {
    // Only processFailed fills two placeholders, payload first and detail second. A general
    // payload becomes the text as it is, without lookup or formatting, so a percent sign in it is
    // kept.
    switch (kind_) {
        case Kind::general: description_ = payload_; break;
        case Kind::cancelled: description_ = localized(formatOf(kind_)); break;
        case Kind::processFailed: description_ = localizedFormat(formatOf(kind_), {payload_, detail_}); break;
        default: description_ = localizedFormat(formatOf(kind_), {payload_}); break;
    }
}

std::exception_ptr DuvaneError::from(std::exception_ptr error, const std::string& path) {
    if (!error) return error;
    // An error that wraps an access failure of the system underneath reads as that failure.
    auto underlyingDenial = [&](const std::exception& outer) -> std::exception_ptr {
        // One level of nesting is opened, no deeper. The null test is needed because a
        // nested_exception built outside a handler holds no exception, and std::rethrow_exception
        // must not be given null.
        auto nested = dynamic_cast<const std::nested_exception*>(&outer);
        if (nested == nullptr || !nested->nested_ptr()) return nullptr;
        try {
            std::rethrow_exception(nested->nested_ptr());
        } catch (const std::system_error& underlying) {
            int code = underlying.code().value();
            if (isPosixError(underlying) && (code == EPERM || code == EACCES))
                return std::make_exception_ptr(permissionDenied(path));
        } catch (...) {
        }
        return nullptr;
    };
    try {
        std::rethrow_exception(error);
    } catch (const DuvaneError&) {
        // Already classified: the kind and payload chosen closer to the failure win over the path
        // given here.
        return error;
    } catch (const std::system_error& systemError) {
        if (isPosixError(systemError)) {
            switch (systemError.code().value()) {
                case EPERM:
                case EACCES: return std::make_exception_ptr(permissionDenied(path));
                case ENOENT: return std::make_exception_ptr(notFound(path));
                case EEXIST: return std::make_exception_ptr(destinationExists(path));
                case ECANCELED: return std::make_exception_ptr(cancelled());
                default: break;
            }
        }
        // Reached for errno values without a case above and for codes of other categories.
        if (auto mapped = underlyingDenial(systemError)) return mapped;
        return error;
    } catch (const std::exception& other) {
        if (auto mapped = underlyingDenial(other)) return mapped;
        return error;
    } catch (...) {
        return error;
    }
}

std::string errorDescription(const std::exception& error) {
    if (auto duvane = dynamic_cast<const DuvaneError*>(&error)) return duvane->description();
    return error.what();
}

std::string errorDescription(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorDescription(e);
    } catch (...) {
        return localized("An unknown error occurred.");
    }
}

}  // namespace skerro
