/*
 * Pins down the message texts of DuvaneError, its equality, and how DuvaneError::from translates
 * platform exceptions. The translation tests build an exception_ptr, pass it to from() together
 * with the path the caller was working on, and read the result back through errorDescription().
 * Errors that from() does not translate must come back as the very same exception, so those checks
 * compare the pointers instead of the texts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/DuvaneError.h"

using namespace skerro;

TEST(DuvaneErrorTest, EveryKindReadsItsMessage) {
    struct Case {
        DuvaneError error;
        const char* message;
    };
    // general() passes its text through untouched: "%@" is not treated as a placeholder, and an
    // empty text stays empty instead of gaining a default.
    const std::vector<Case> cases = {
        {DuvaneError::copyIntoItself("/a"), "A folder cannot be copied or moved into itself: /a"},
        {DuvaneError::sameSourceAndDestination("/a"), "Source and destination are identical: /a"},
        {DuvaneError::destinationExists("/a"), "The destination already exists: /a"},
        {DuvaneError::notFound("/a"), "Item not found: /a"},
        {DuvaneError::permissionDenied("/a"), "Access denied: /a"},
        {DuvaneError::invalidName("a/b"), "Invalid file name: a/b"},
        {DuvaneError::unsafeArchiveEntry("../x"),
         "Archive entry points outside the destination folder and was rejected: ../x"},
        {DuvaneError::processFailed("T", "D"), "T failed: D"},
        {DuvaneError::network("down"), "Network error: down"},
        {DuvaneError::unsupported("this"), "Not supported: this"},
        {DuvaneError::general("A finished sentence with %@ kept."), "A finished sentence with %@ kept."},
        {DuvaneError::general(""), ""},
        {DuvaneError::cancelled(), "The operation was cancelled."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.message);
        EXPECT_STREQ(c.error.what(), c.message);
    }
    // Equality takes in both the kind and the path: the same kind with another path differs, and
    // so does another kind with the same path.
    EXPECT_EQ(DuvaneError::notFound("/a"), DuvaneError::notFound("/a"));
    EXPECT_FALSE(DuvaneError::notFound("/a") == DuvaneError::notFound("/b"));
    EXPECT_FALSE(DuvaneError::notFound("/a") == DuvaneError::permissionDenied("/a"));
}

namespace {

// The error carries "/p" while the tests hand "/B" to from(), so a message ending in "/B" shows
// that the caller's path was used.
std::exception_ptr posix(int code) {
    return std::make_exception_ptr(std::system_error(code, std::generic_category(), "/p"));
}

std::string describe(const std::exception_ptr& error) { return errorDescription(error); }

}  // namespace

TEST(DuvaneErrorTest, PlatformErrorsMapToTheCommonKinds) {
    EXPECT_EQ(describe(DuvaneError::from(posix(ENOENT), "/B")), "Item not found: /B");
    EXPECT_EQ(describe(DuvaneError::from(posix(EACCES), "/B")), "Access denied: /B");
    EXPECT_EQ(describe(DuvaneError::from(posix(EPERM), "/B")), "Access denied: /B");
    EXPECT_EQ(describe(DuvaneError::from(posix(EEXIST), "/B")), "The destination already exists: /B");
    EXPECT_EQ(describe(DuvaneError::from(posix(ECANCELED), "/B")), "The operation was cancelled.");

    // No space is not one of the common kinds: the platform error comes back unchanged.
    auto noSpace = posix(ENOSPC);
    // Two exception_ptr values are equal when they refer to the same exception object, so a
    // rebuilt error with the same text would fail here.
    EXPECT_EQ(DuvaneError::from(noSpace, "/B"), noSpace);

    // A DuvaneError keeps its own path.
    auto own = std::make_exception_ptr(DuvaneError::notFound("/A"));
    EXPECT_EQ(describe(DuvaneError::from(own, "/B")), "Item not found: /A");

    // std::filesystem errors are platform errors too.
    std::exception_ptr fsError;
    try {
        (void)std::filesystem::file_size("/definitely/not/here");
    } catch (...) {
        fsError = std::current_exception();
    }
    EXPECT_EQ(describe(DuvaneError::from(fsError, "/B")), "Item not found: /B");
}

TEST(DuvaneErrorTest, AnUnderlyingAccessFailureMapsButOtherUnderlyingErrorsDoNot) {
    auto wrapped = [](int code) {
        try {
            try {
                throw std::system_error(code, std::generic_category());
            } catch (...) {
                std::throw_with_nested(std::runtime_error("could not save"));
            }
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    EXPECT_EQ(describe(DuvaneError::from(wrapped(EACCES), "/B")), "Access denied: /B");
    auto other = wrapped(ENOENT);
    // ENOENT becomes notFound when it is thrown directly, yet nested inside another error it
    // leaves the outer exception as it was.
    EXPECT_EQ(DuvaneError::from(other, "/B"), other);
}
