#pragma once

#include <gtest/gtest.h>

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

}  // namespace skerro::test
