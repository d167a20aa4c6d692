#pragma once

// Errors as tests compare them: by what code branches on (the kind and the system's code) and the
// item they name, never by their English text.
#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "core/DuvaneError.h"
#include "engine/TransferResult.h"

namespace skerro::test {

// The name of a kind, for failure messages.
inline const char* kindName(DuvaneError::Kind kind) {
    using Kind = DuvaneError::Kind;
    switch (kind) {
        case Kind::copyIntoItself: return "copyIntoItself";
        case Kind::sameSourceAndDestination: return "sameSourceAndDestination";
        case Kind::destinationExists: return "destinationExists";
        case Kind::notFound: return "notFound";
        case Kind::permissionDenied: return "permissionDenied";
        case Kind::invalidName: return "invalidName";
        case Kind::unsafeArchiveEntry: return "unsafeArchiveEntry";
        case Kind::processFailed: return "processFailed";
        case Kind::network: return "network";
        case Kind::unsupported: return "unsupported";
        case Kind::general: return "general";
        case Kind::cancelled: return "cancelled";
        case Kind::noSpace: return "noSpace";
        case Kind::sourceChanged: return "sourceChanged";
        case Kind::destinationChanged: return "destinationChanged";
        case Kind::busy: return "busy";
        case Kind::unsupportedType: return "unsupportedType";
    }
    return "?";
}

// One failure as a test expects it: the item (a failure's path, a thrown error's payload), its kind
// and the system's code, empty where no system call failed. The message is shown when a comparison
// fails and never compared.
struct FailureFacts {
    std::string item;
    DuvaneError::Kind kind = DuvaneError::Kind::general;
    std::error_code code;
    std::string message;

    friend bool operator==(const FailureFacts& a, const FailureFacts& b) {
        return a.item == b.item && a.kind == b.kind && a.code == b.code;
    }
    friend void PrintTo(const FailureFacts& facts, std::ostream* out) {
        *out << "{" << facts.item << ", " << kindName(facts.kind);
        if (facts.code) *out << ", " << facts.code.category().name() << " " << facts.code.value();
        if (!facts.message.empty()) *out << " (\"" << facts.message << "\")";
        *out << "}";
    }
};

// The system's code for an errno value, as DuvaneError::fromErrno keeps it.
inline std::error_code errnoCode(int errorNumber) { return {errorNumber, std::generic_category()}; }

inline FailureFacts factsOf(const TransferFailure& failure) {
    return {failure.path, failure.kind, failure.code, failure.message};
}
inline std::vector<FailureFacts> factsOf(const std::vector<TransferFailure>& failures) {
    std::vector<FailureFacts> facts;
    for (const TransferFailure& failure : failures) facts.push_back(factsOf(failure));
    return facts;
}
inline FailureFacts factsOf(const DuvaneError& error) {
    return {error.payload(), error.kind(), error.code(), error.description()};
}

// The facts of whatever `body` throws: a DuvaneError's as above, anything else's kind and code as
// errorFacts reads them (no item); records a test failure when nothing is thrown.
template <typename Body>
FailureFacts thrownFacts(Body body) {
    try {
        body();
    } catch (const DuvaneError& error) {
        return factsOf(error);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const ErrorFacts facts = errorFacts(error);
        return {std::string(), facts.kind, facts.code, errorDescription(error)};
    }
    ADD_FAILURE() << "expected an error";
    return {"(nothing thrown)"};
}

}  // namespace skerro::test
