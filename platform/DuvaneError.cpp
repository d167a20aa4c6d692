/*
 * Builds the localized message of an error once, in the constructor, and translates system errors
 * into the same set of kinds. The errno form of fromErrno holds the mapping; the exception form
 * and errorFacts both go through it, so a changed case there also changes the kind errorFacts
 * reports. Exceptions held by pointer are rethrown locally to learn their type, and the original
 * pointer is returned when no mapping applies.
 */
#include "platform/DuvaneError.h"

#include <cerrno>
#include <system_error>

#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

namespace {

// Returns the untranslated format; the constructor localizes it. The placeholders must match the
// arguments passed there: two for processFailed, none for the kinds localized without arguments,
// one for the rest.
const char* formatOf(DuvaneError::Kind kind) {
    using Kind = DuvaneError::Kind;
    switch (kind) {
        case Kind::copyIntoItself: return translatable("A folder cannot be copied or moved into itself: %@");
        case Kind::sameSourceAndDestination: return translatable("Source and destination are identical: %@");
        case Kind::destinationExists: return translatable("The destination already exists: %@");
        case Kind::notFound: return translatable("Item not found: %@");
        case Kind::permissionDenied: return translatable("Access denied: %@");
        case Kind::invalidName: return translatable("Invalid file name: %@");
        case Kind::unsafeArchiveEntry:
            return translatable("Archive entry points outside the destination folder and was rejected: %@");
        case Kind::processFailed: return translatable("%@ failed: %@");
        case Kind::network: return translatable("Network error: %@");
        case Kind::unsupported: return translatable("Not supported: %@");
        case Kind::general: return "%@";
        case Kind::cancelled: return translatable("The operation was cancelled.");
        case Kind::noSpace: return translatable("Not enough free space on the destination volume.");
        case Kind::sourceChanged: return translatable("The source changed or the copy is incomplete.");
        case Kind::destinationChanged: return translatable("The destination changed during the operation.");
        case Kind::busy: return translatable("Another protected file operation is running.");
        case Kind::unsupportedType: return translatable("Unsupported file type.");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new kind lacks a format.
    return "%@";
}

// On POSIX systems both categories carry errno values. Codes of other categories must not be
// compared with errno constants, since equal numbers mean different things there.
bool isPosixError(const std::system_error& error) {
    return error.code().category() == std::generic_category() || error.code().category() == std::system_category();
}

}  // namespace

DuvaneError::DuvaneError(Kind kind, std::string payload, std::string detail)
    : kind_(kind), payload_(std::move(payload)), detail_(std::move(detail)) {
    // Works on the members, since the parameters have been moved from.
    switch (kind_) {
        case Kind::general: description_ = payload_; break;
        case Kind::cancelled:
        case Kind::noSpace:
        case Kind::sourceChanged:
        case Kind::destinationChanged:
        case Kind::busy: description_ = localized(formatOf(kind_)); break;
        // Reads as the unsupported kind always read for these items.
        case Kind::unsupportedType:
            // The inner text is localized first and then becomes the argument, which reads "Not
            // supported: Unsupported file type." in English. The payload does not appear in the
            // message.
            description_ = localizedFormat(formatOf(Kind::unsupported), {localized(formatOf(kind_))});
            break;
        case Kind::processFailed: description_ = localizedFormat(formatOf(kind_), {payload_, detail_}); break;
        default: description_ = localizedFormat(formatOf(kind_), {payload_}); break;
    }
}

DuvaneError DuvaneError::fromErrno(const std::filesystem::path& path, int errorNumber) {
    const std::error_code code(errorNumber, std::generic_category());
    switch (errorNumber) {
        case EPERM:
        case EACCES: return permissionDenied(path.string()).withCode(code);
        case ENOENT: return notFound(path.string()).withCode(code);
        case EEXIST: return destinationExists(path.string()).withCode(code);
        case ENOSPC:
        case EDQUOT: return noSpace(path.string()).withCode(code);
        case ECANCELED: return cancelled().withCode(code);
        // For EIO on /a/b this gives "/a/b: Input/output error" with the usual C library text.
        default: return general(path.string() + ": " + code.message()).withCode(code);
    }
}

std::exception_ptr DuvaneError::fromErrno(const std::filesystem::path& path, const std::exception_ptr& error) {
    if (!error) return error;
    // An error that wraps an access failure of the system underneath reads as that failure.
    auto underlyingDenial = [&](const std::exception& outer) -> std::exception_ptr {
        // Only an exception that also derives from std::nested_exception, as
        // std::throw_with_nested makes it, has a cause to look at. Just one level is examined.
        auto nested = dynamic_cast<const std::nested_exception*>(&outer);
        if (nested == nullptr || !nested->nested_ptr()) return nullptr;
        try {
            std::rethrow_exception(nested->nested_ptr());
        } catch (const std::system_error& underlying) {
            int code = underlying.code().value();
            if (isPosixError(underlying) && (code == EPERM || code == EACCES))
                return std::make_exception_ptr(fromErrno(path, code));
        } catch (...) {
        }
        return nullptr;
    };
    try {
        std::rethrow_exception(error);
    } catch (const DuvaneError&) {
        return error;
    } catch (const std::system_error& systemError) {
        if (isPosixError(systemError)) {
            switch (systemError.code().value()) {
                case EPERM:
                case EACCES:
                case ENOENT:
                case EEXIST:
                case ECANCELED: return std::make_exception_ptr(fromErrno(path, systemError.code().value()));
                // Other codes, ENOSPC and EDQUOT among them, go on to the nested check and
                // otherwise keep their exception; errorFacts still reads noSpace from those two.
                default: break;
            }
        }
        if (auto mapped = underlyingDenial(systemError)) return mapped;
        return error;
    } catch (const std::exception& other) {
        if (auto mapped = underlyingDenial(other)) return mapped;
        return error;
    } catch (...) {
        return error;
    }
}

ErrorFacts errorFacts(const std::exception& error) {
    if (auto duvane = dynamic_cast<const DuvaneError*>(&error)) return {duvane->kind(), duvane->code()};
    if (auto system = dynamic_cast<const std::system_error*>(&error)) {
        if (!isPosixError(*system)) return {DuvaneError::Kind::general, system->code()};
        // The mapping is used for its kind alone, so the path is left empty. The caller gets the
        // code as it was thrown, with its own category.
        return {DuvaneError::fromErrno({}, system->code().value()).kind(), system->code()};
    }
    return {};
}

ErrorFacts errorFacts(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorFacts(e);
    } catch (...) {
        return {};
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
