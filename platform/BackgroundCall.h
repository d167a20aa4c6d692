#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/Dispatch.h"
#include "platform/DuvaneError.h"

namespace skerro {

// The value a background call returned, or the error it threw, as thrown (a DuvaneError keeps its
// kind and the system's code).
template <typename T>
class CallResult {
public:
    static CallResult of(T value) { return CallResult(std::move(value), nullptr); }
    static CallResult failed(std::exception_ptr error) { return CallResult(std::nullopt, std::move(error)); }

    bool succeeded() const { return !error_; }
    // The value; a failed call throws its error.
    T& value() {
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }
    const std::exception_ptr& error() const { return error_; }
    bool isCancelled() const { return error_ && errorFacts(error_).kind == DuvaneError::Kind::cancelled; }

private:
    CallResult(std::optional<T> value, std::exception_ptr error) : value_(std::move(value)), error_(std::move(error)) {}
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <>
class CallResult<void> {
public:
    static CallResult of() { return CallResult(nullptr); }
    static CallResult failed(std::exception_ptr error) { return CallResult(std::move(error)); }

    bool succeeded() const { return !error_; }
    void value() const {
        if (error_) std::rethrow_exception(error_);
    }
    const std::exception_ptr& error() const { return error_; }
    bool isCancelled() const { return error_ && errorFacts(error_).kind == DuvaneError::Kind::cancelled; }

private:
    explicit CallResult(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

// A failed call's error as the one error type: a DuvaneError as it was thrown, anything else a
// `general` one that keeps its text and the system's code.
inline DuvaneError asDuvaneError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DuvaneError& thrown) {
        return thrown;
    } catch (...) {
        return DuvaneError::general(errorDescription(error)).withCode(errorFacts(error).code);
    }
}

// Runs `work` on the global pool and hands its CallResult to `onMain` on the main thread. `dropped`
// (when set) is asked before the work starts and again before the result is handed over; once it
// says yes, nothing more happens. `onMain` is nullptr when nothing waits for the result. Windows use
// BackgroundJob::call, whose callers say whether a cancel drops the call; this is its mechanism, for the
// platform's own views beneath the engine.
template <typename Work, typename OnMain>
void backgroundCall(QualityOfService quality, Work work, std::function<bool()> dropped, OnMain onMain) {
    using Value = std::decay_t<std::invoke_result_t<Work&>>;
    Dispatch::global(quality).async(
        [work = std::move(work), dropped = std::move(dropped), onMain = std::move(onMain)]() mutable {
            if (dropped && dropped()) return;
            std::optional<CallResult<Value>> result;
            try {
                if constexpr (std::is_void_v<Value>) {
                    work();
                    result = CallResult<Value>::of();
                } else {
                    result = CallResult<Value>::of(work());
                }
            } catch (...) {
                result = CallResult<Value>::failed(std::current_exception());
            }
            if constexpr (!std::is_null_pointer_v<OnMain>) {
                Dispatch::main().async(
                    [dropped = std::move(dropped), onMain = std::move(onMain), result = std::move(*result)]() mutable {
                        if (dropped && dropped()) return;
                        onMain(std::move(result));
                    });
            }
        });
}

}  // namespace skerro
