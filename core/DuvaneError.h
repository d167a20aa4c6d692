#pragma once

#include <exception>
#include <string>

namespace skerro {

// The one error type shown to users. Each kind carries its own message; `general` carries a finished,
// already localized sentence. Platform errors (std::system_error with an errno) are turned into the
// common kinds by from().
class DuvaneError : public std::exception {
public:
    enum class Kind {
        copyIntoItself,
        sameSourceAndDestination,
        destinationExists,
        notFound,
        permissionDenied,
        invalidName,
        unsafeArchiveEntry,
        processFailed,
        network,
        unsupported,
        general,
        cancelled,
    };

    static DuvaneError copyIntoItself(std::string path) { return {Kind::copyIntoItself, std::move(path)}; }
    static DuvaneError sameSourceAndDestination(std::string path) {
        return {Kind::sameSourceAndDestination, std::move(path)};
    }
    static DuvaneError destinationExists(std::string path) { return {Kind::destinationExists, std::move(path)}; }
    static DuvaneError notFound(std::string path) { return {Kind::notFound, std::move(path)}; }
    static DuvaneError permissionDenied(std::string path) { return {Kind::permissionDenied, std::move(path)}; }
    static DuvaneError invalidName(std::string name) { return {Kind::invalidName, std::move(name)}; }
    static DuvaneError unsafeArchiveEntry(std::string entry) { return {Kind::unsafeArchiveEntry, std::move(entry)}; }
    static DuvaneError processFailed(std::string tool, std::string detail) {
        return {Kind::processFailed, std::move(tool), std::move(detail)};
    }
    static DuvaneError network(std::string detail) { return {Kind::network, std::move(detail)}; }
    static DuvaneError unsupported(std::string detail) { return {Kind::unsupported, std::move(detail)}; }
    static DuvaneError general(std::string message) { return {Kind::general, std::move(message)}; }
    static DuvaneError cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    bool isCancelled() const { return kind_ == Kind::cancelled; }
    // The first payload text (path, name, tool, detail or message); empty for `cancelled`.
    const std::string& payload() const { return payload_; }
    // The second payload text: the detail of `processFailed`, otherwise empty.
    const std::string& detail() const { return detail_; }

    // The user's message, localized when the error was made.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const DuvaneError& a, const DuvaneError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_ && a.detail_ == b.detail_;
    }

    // Maps a platform error to the common kinds, first match wins: a DuvaneError is returned unchanged;
    // a std::system_error with errno EPERM or EACCES gives permissionDenied(path), ENOENT notFound(path),
    // EEXIST destinationExists(path), ECANCELED cancelled; an error whose nested (underlying) error is
    // EPERM or EACCES gives permissionDenied(path); anything else is returned unchanged.
    static std::exception_ptr from(std::exception_ptr error, const std::string& path);

private:
    DuvaneError(Kind kind, std::string payload, std::string detail = {});

    Kind kind_;
    std::string payload_;
    std::string detail_;
    std::string description_;
};

// The message to show for any error: the description of a DuvaneError, what() of anything else.
std::string errorDescription(const std::exception_ptr& error);
std::string errorDescription(const std::exception& error);

}  // namespace skerro
