#pragma once

#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace skerro {

// The one error type shown to users. Each kind carries its own message; `general` carries a finished,
// already localized sentence. Beside the message an error keeps what the system said (`code()`: the
// errno, or a library's own code) so callers branch on the kind or the code, never on the text.
// Platform errors are turned into the common kinds by fromErrno().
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
        noSpace,             // the destination volume is full (ENOSPC, EDQUOT)
        sourceChanged,       // the source is not what was planned, or its copy is incomplete
        destinationChanged,  // the destination is not what was planned
        busy,                // another protected file operation holds the lock
        unsupportedType,     // an item type the operation cannot handle (a socket, a device ...)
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
    // The kinds with a fixed message; the path, when given, is kept as the payload.
    static DuvaneError noSpace(std::string path = {}) { return {Kind::noSpace, std::move(path)}; }
    static DuvaneError sourceChanged(std::string path = {}) { return {Kind::sourceChanged, std::move(path)}; }
    static DuvaneError destinationChanged(std::string path = {}) { return {Kind::destinationChanged, std::move(path)}; }
    static DuvaneError busy() { return {Kind::busy, {}}; }
    static DuvaneError unsupportedType(std::string path = {}) { return {Kind::unsupportedType, std::move(path)}; }

    // The error to throw after a failed system call on `path`: EPERM and EACCES give
    // permissionDenied(path), ENOENT notFound(path), EEXIST destinationExists(path), ENOSPC and EDQUOT
    // noSpace(path), ECANCELED cancelled; anything else a general "<path>: <the C library's text>".
    // The error number is kept as code(). The one-argument form reads errno: call it before anything
    // can change errno.
    static DuvaneError fromErrno(const std::filesystem::path& path, int errorNumber);
    static DuvaneError fromErrno(const std::filesystem::path& path) { return fromErrno(path, errno); }
    // The same mapping for a caught error, first match wins: a DuvaneError is returned unchanged; a
    // std::system_error (a std::filesystem error too) with errno EPERM, EACCES, ENOENT, EEXIST or
    // ECANCELED maps as fromErrno(path, errno) does; an error whose nested (underlying) error is EPERM or
    // EACCES gives permissionDenied(path); anything else is returned unchanged, keeping the system's own
    // text and code (errorFacts reads its kind from the code).
    static std::exception_ptr fromErrno(const std::filesystem::path& path, const std::exception_ptr& error);

    // This error with what the system said attached, for an error made from a library's own code.
    DuvaneError withCode(std::error_code code) const {
        DuvaneError copy = *this;
        copy.code_ = code;
        return copy;
    }

    Kind kind() const { return kind_; }
    bool isCancelled() const { return kind_ == Kind::cancelled; }
    // The first payload text (path, name, tool, detail or message); empty for `cancelled`.
    const std::string& payload() const { return payload_; }
    // The second payload text: the detail of `processFailed`, otherwise empty.
    const std::string& detail() const { return detail_; }
    // What the system said, when the error came from it (fromErrno, withCode); empty otherwise.
    const std::error_code& code() const { return code_; }

    // The user's message, localized when the error was made.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const DuvaneError& a, const DuvaneError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_ && a.detail_ == b.detail_;
    }

private:
    DuvaneError(Kind kind, std::string payload, std::string detail = {});

    Kind kind_;
    std::string payload_;
    std::string detail_;
    std::string description_;
    std::error_code code_;
};

// What a caught error says for code to branch on: the kind and code of a DuvaneError; for a
// std::system_error its code and the kind fromErrno gives that errno (`general` for another category);
// `general` and no code for anything else.
struct ErrorFacts {
    DuvaneError::Kind kind = DuvaneError::Kind::general;
    std::error_code code;
};
ErrorFacts errorFacts(const std::exception_ptr& error);
ErrorFacts errorFacts(const std::exception& error);

// The message to show for any error: the description of a DuvaneError, what() of anything else.
std::string errorDescription(const std::exception_ptr& error);
std::string errorDescription(const std::exception& error);

}  // namespace skerro
