/*
 * Checks the messages, kinds and system codes of DuvaneError and how other errors are turned into
 * one. fromErrno has two uses here: with an error number, given or read from errno, it returns a
 * DuvaneError, and with an exception pointer it returns an exception pointer, either a mapped
 * error or the very one it was given. errorFacts and errorDescription then read kind, code and
 * text from such a pointer, whether or not it holds a DuvaneError.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/DuvaneError.h"

using namespace skerro;

// Several factories take a path that their message leaves out, such as noSpace and
// destinationChanged. A general message is passed on as it stands, so the %@ in it is not treated
// as a placeholder.
TEST(DuvaneErrorTest, EveryKindReadsItsMessage) {
    struct Case {
        DuvaneError error;
        const char* message;
    };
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
        {DuvaneError::noSpace("/a"), "Not enough free space on the destination volume."},
        {DuvaneError::sourceChanged(), "The source changed or the copy is incomplete."},
        {DuvaneError::destinationChanged("/a"), "The destination changed during the operation."},
        {DuvaneError::busy(), "Another protected file operation is running."},
        {DuvaneError::unsupportedType("/a"), "Not supported: Unsupported file type."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.message);
        EXPECT_STREQ(c.error.what(), c.message);
        // An error code converts to false when its value is 0, which is what errors made by these
        // factories hold.
        EXPECT_FALSE(c.error.code()) << c.message << ": only errors from the system carry a code";
    }
    // Equality needs both the same kind and the same path: a different path alone, or a different
    // kind alone, makes two errors unequal.
    EXPECT_EQ(DuvaneError::notFound("/a"), DuvaneError::notFound("/a"));
    EXPECT_FALSE(DuvaneError::notFound("/a") == DuvaneError::notFound("/b"));
    EXPECT_FALSE(DuvaneError::notFound("/a") == DuvaneError::permissionDenied("/a"));
}

namespace {

// Wraps an errno value the way a failed platform call would report it. Its text "/p" differs from
// the path the tests pass to fromErrno, so it would show if it leaked into a mapped message.
std::exception_ptr posix(int code) {
    return std::make_exception_ptr(std::system_error(code, std::generic_category(), "/p"));
}

std::string describe(const std::exception_ptr& error) { return errorDescription(error); }

}  // namespace

// Pairs of numbers share a kind, EPERM with EACCES and ENOSPC with EDQUOT, yet each error keeps
// its own number as code. EIO has no kind of its own and becomes general, with the path and the
// system's text as its message.
TEST(DuvaneErrorTest, FromErrnoGivesTheKindAndKeepsTheCode) {
    struct Case {
        int errorNumber;
        DuvaneError::Kind kind;
        std::string description;
    };
    const std::string path = "/data/item";
    for (const Case& c : std::initializer_list<Case>{
             {EPERM, DuvaneError::Kind::permissionDenied, "Access denied: /data/item"},
             {EACCES, DuvaneError::Kind::permissionDenied, "Access denied: /data/item"},
             {ENOENT, DuvaneError::Kind::notFound, "Item not found: /data/item"},
             {EEXIST, DuvaneError::Kind::destinationExists, "The destination already exists: /data/item"},
             {ENOSPC, DuvaneError::Kind::noSpace, "Not enough free space on the destination volume."},
             {EDQUOT, DuvaneError::Kind::noSpace, "Not enough free space on the destination volume."},
             {ECANCELED, DuvaneError::Kind::cancelled, "The operation was cancelled."},
             {EIO, DuvaneError::Kind::general, "/data/item: " + std::string(std::strerror(EIO))},
         }) {
        const DuvaneError error = DuvaneError::fromErrno(path, c.errorNumber);
        EXPECT_EQ(error.kind(), c.kind) << c.errorNumber;
        EXPECT_EQ(error.code(), std::error_code(c.errorNumber, std::generic_category())) << c.errorNumber;
        EXPECT_EQ(error.code(), std::errc(c.errorNumber)) << c.errorNumber << ": compares with the portable condition";
        EXPECT_EQ(error.description(), c.description) << c.errorNumber;
        // Set directly before the call that reads it, because library calls in between may
        // overwrite errno.
        errno = c.errorNumber;
        EXPECT_EQ(DuvaneError::fromErrno(path), error) << c.errorNumber << ": the one-argument form reads errno";
    }
}

TEST(DuvaneErrorTest, CaughtPlatformErrorsMapAsTheirErrnoDoes) {
    auto facts = [](const std::exception_ptr& error) { return errorFacts(error); };
    // For these five numbers the exception must map to the same kind, text and code that the
    // number alone gives.
    for (int errorNumber : {ENOENT, EACCES, EPERM, EEXIST, ECANCELED}) {
        const auto mapped = DuvaneError::fromErrno("/B", posix(errorNumber));
        EXPECT_EQ(describe(mapped), DuvaneError::fromErrno("/B", errorNumber).description()) << errorNumber;
        EXPECT_EQ(facts(mapped).kind, DuvaneError::fromErrno("/B", errorNumber).kind()) << errorNumber;
        EXPECT_EQ(facts(mapped).code, std::error_code(errorNumber, std::generic_category())) << errorNumber;
    }
    // Other platform errors keep the system's text, and still tell their kind and code.
    for (auto [errorNumber, kind] :
         {std::pair{ENOSPC, DuvaneError::Kind::noSpace}, std::pair{EIO, DuvaneError::Kind::general}}) {
        const auto original = posix(errorNumber);
        // Exception pointers are equal only when they refer to the same exception object, so this
        // shows that the original came back and not a converted copy.
        EXPECT_EQ(DuvaneError::fromErrno("/B", original), original) << errorNumber;
        // errorFacts finds the kind from the system code even though the exception was never
        // turned into a DuvaneError: ENOSPC still reads as noSpace.
        EXPECT_EQ(facts(original).kind, kind) << errorNumber;
        EXPECT_EQ(facts(original).code, std::error_code(errorNumber, std::generic_category())) << errorNumber;
    }
    // A DuvaneError keeps its own path.
    auto own = std::make_exception_ptr(DuvaneError::notFound("/A"));
    EXPECT_EQ(describe(DuvaneError::fromErrno("/B", own)), "Item not found: /A");

    // std::filesystem errors are platform errors too.
    std::exception_ptr fsError;
    // Asking for the size of a missing file makes the library throw a filesystem_error, which
    // derives from std::system_error.
    try {
        (void)std::filesystem::file_size("/definitely/not/here");
    } catch (...) {
        fsError = std::current_exception();
    }
    EXPECT_EQ(facts(DuvaneError::fromErrno("/B", fsError)).kind, DuvaneError::Kind::notFound);
    // The path given to fromErrno is used, not the one stored in the filesystem exception.
    EXPECT_EQ(describe(DuvaneError::fromErrno("/B", fsError)), "Item not found: /B");

    // What is not a platform error comes back unchanged, and says no kind but general.
    auto plain = std::make_exception_ptr(std::runtime_error("plain"));
    EXPECT_EQ(DuvaneError::fromErrno("/B", plain), plain);
    EXPECT_EQ(facts(plain).kind, DuvaneError::Kind::general);
    EXPECT_FALSE(facts(plain).code);
    // A null pointer goes in and comes out as null, so callers may pass on the absence of an
    // error.
    EXPECT_EQ(DuvaneError::fromErrno("/B", std::exception_ptr()), std::exception_ptr());
}

TEST(DuvaneErrorTest, AnUnderlyingAccessFailureMapsButOtherUnderlyingErrorsDoNot) {
    // Builds a runtime_error that carries a system_error nested inside it. The inner throw is
    // caught and rethrown as the nested cause, and the outer handler returns the pair. The last
    // return only satisfies the compiler, since the code before it always throws.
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
    // The outer exception has no system code, so the result can come only from the nested EACCES.
    // The text "could not save" gives way to the access message with the path /B.
    const auto denied = DuvaneError::fromErrno("/B", wrapped(EACCES));
    EXPECT_EQ(errorFacts(denied).kind, DuvaneError::Kind::permissionDenied);
    EXPECT_EQ(errorFacts(denied).code, std::errc::permission_denied);
    EXPECT_EQ(describe(denied), "Access denied: /B");
    // A nested ENOENT is not mapped, although a direct one is: the wrapper comes back as the same
    // object, and its own message is kept.
    auto other = wrapped(ENOENT);
    EXPECT_EQ(DuvaneError::fromErrno("/B", other), other);
}
