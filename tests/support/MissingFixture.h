#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace skerro::test {

// True when SKERRO_REQUIRE_FIXTURES is set to anything but "" or "0". CI sets it: there every
// fixture is installed, so one that is missing is a broken machine, not a reason to skip.
inline bool fixturesRequired() {
    const char* value = std::getenv("SKERRO_REQUIRE_FIXTURES");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace skerro::test

// Leaves the test because `fixture` (a server, a tool, root, a mount, a bus) is not there. On a
// developer's machine the test skips; under SKERRO_REQUIRE_FIXTURES it fails, naming the fixture.
// The message starts "[fixture <name>] " in both cases, so the run's summary can count skips by
// what they lacked. The reason is anything a gtest message takes (text or a std::string):
//
//     if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
#define SKERRO_SKIP_WITHOUT_FIXTURE(fixture, reason)                                         \
    do {                                                                                     \
        if (::skerro::test::fixturesRequired())                                              \
            GTEST_FAIL() << "[fixture " << (fixture) << "] " << (reason)                     \
                         << " (SKERRO_REQUIRE_FIXTURES is set: this fixture must be there)"; \
        GTEST_SKIP() << "[fixture " << (fixture) << "] " << (reason);                        \
    } while (false)
