#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>

#include "core/DuvaneError.h"

namespace skerro::test {

// The DuvaneError that `body` throws; records a test failure (and returns a placeholder) when it
// throws nothing or something else.
template <typename Body>
DuvaneError duvaneErrorOf(Body body) {
    try {
        body();
    } catch (const DuvaneError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a DuvaneError";
    return DuvaneError::general("none");
}

// The user's message of whatever `work` throws, or "(no error)".
inline std::string messageOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    return "(no error)";
}

}  // namespace skerro::test
