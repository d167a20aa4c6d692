#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/DuvaneError.h"

namespace skerro {

// One item a job could not transfer: its path, the localized reason, and what happened for code to
// branch on (the error's kind and the system's code).
struct TransferFailure {
    std::string path;
    std::string message;
    DuvaneError::Kind kind = DuvaneError::Kind::general;
    std::error_code code;

    TransferFailure() = default;
    TransferFailure(std::string path, std::string message, DuvaneError::Kind kind = DuvaneError::Kind::general,
                    std::error_code code = {})
        : path(std::move(path)), message(std::move(message)), kind(kind), code(code) {}

    static TransferFailure of(std::string path, const std::exception_ptr& error) {
        const ErrorFacts facts = errorFacts(error);
        return {std::move(path), errorDescription(error), facts.kind, facts.code};
    }
    static TransferFailure of(std::string path, const std::exception& error) {
        const ErrorFacts facts = errorFacts(error);
        return {std::move(path), errorDescription(error), facts.kind, facts.code};
    }
    // The same item with the same message: the kind and code come with the message's error.
    friend bool operator==(const TransferFailure& a, const TransferFailure& b) {
        return a.path == b.path && a.message == b.message;
    }
};

// What a copy or move job returns; it never throws.
struct TransferResult {
    // The top-level sources (standardized) that finished without any new failure or skip.
    std::set<std::filesystem::path> successfulSources;
    // Files completed; a native move counts the files of its tree (at least 1), a package counts 1.
    std::int64_t processedFiles = 0;
    std::int64_t skipped = 0;
    std::vector<TransferFailure> failures;  // in the order they happened
    bool cancelled = false;
    friend bool operator==(const TransferResult&, const TransferResult&) = default;

    // The result of a job that threw instead of returning one: cancelled for the cancellation error,
    // else one failure with no path carrying the error's message, kind and code.
    static TransferResult ofThrown(const std::exception_ptr& error) {
        TransferResult result;
        if (errorFacts(error).kind == DuvaneError::Kind::cancelled)
            result.cancelled = true;
        else
            result.failures.push_back(TransferFailure::of(std::string(), error));
        return result;
    }
};

}  // namespace skerro
