#include "engine/LargeFileCopy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include "core/DuvaneError.h"
#include "engine/OpenDescriptor.h"
#include "engine/SafeCopyStore.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;
using Writing = LargeFileCopy::Writing;

constexpr std::int64_t largeFileMiB = 1024 * 1024;

// Bytes that differ from block to block, so a block copied to the wrong place shows.
std::string largeFileBytes(std::int64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

void writeLargeFileAt(const fs::path& file, std::int64_t offset, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size())) << file;
    ::close(fd);
}

class LargeFileCopyTest : public ::testing::Test {
protected:
    TempTree tree;

    void TearDown() override {
        LargeFileCopy::setAfterReadHookForTesting(nullptr);
        LargeFileCopy::setEarlyFlushForTesting(nullptr);
        LargeFileCopy::setWritingForTesting(Writing::inKernel);
    }

    // Copies `source` into a fresh "copy" the way the job does (a trailing hole given its length by
    // the caller) and says whether the verification finds in it what was hashed.
    struct Outcome {
        LargeFileCopy::Copied copied;
        bool matches = false;
    };
    // A copy that fails throws its error, as LargeFileCopy::copy does.
    Outcome copyAndVerify(const fs::path& source, Writing writing) {
        const fs::path copy = tree.path("copy");
        fs::remove(copy);
        const OpenDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        const OpenDescriptor output(::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        EXPECT_TRUE(input);
        EXPECT_TRUE(output);
        struct stat status {};
        ::fstat(input.get(), &status);
        Outcome outcome;
        outcome.copied = LargeFileCopy::copy(
            {input.get(), output.get(), source, copy}, status.st_size, writing, [] {}, [](auto) {});
        if (outcome.copied.dataEnd < status.st_size) {
            EXPECT_EQ(::ftruncate(output.get(), status.st_size), 0);
        }
        ::fsync(output.get());
        outcome.matches = LargeFileCopy::matches(output.get(), status.st_size, *outcome.copied.chunks, nullptr, copy);
        return outcome;
    }
};

// Each way of writing gives a byte-exact copy whose digest is the file's SHA-256 and which the
// verification accepts: a file ending on a chunk's edge, one with a short last chunk, one with a hole
// inside and one ending in a hole (holes stay holes: they take no blocks in the copy).
TEST_F(LargeFileCopyTest, EachWayOfWritingCopiesTheFileExactlyAndHoldsItsHoles) {
    struct Case {
        const char* what;
        std::int64_t size;
        std::optional<std::pair<std::int64_t, std::int64_t>> hole;  // [start, end), page aligned
    };
    for (const Writing writing : {Writing::fromBuffers, Writing::inKernel}) {
        for (const Case& c : std::initializer_list<Case>{
                 {"ending on a chunk's edge", 16 * largeFileMiB, std::nullopt},
                 {"with a short last chunk", 20 * largeFileMiB + 12345, std::nullopt},
                 {"with a hole inside", 20 * largeFileMiB + 12345, std::pair{3 * largeFileMiB, 13 * largeFileMiB}},
                 {"ending in a hole", 18 * largeFileMiB, std::pair{9 * largeFileMiB, 18 * largeFileMiB}},
             }) {
            const std::string what =
                std::string(c.what) + (writing == Writing::inKernel ? " (in the kernel)" : " (from the buffers)");
            const fs::path source = tree.path("source");
            fs::remove(source);
            std::string bytes = largeFileBytes(c.size);
            if (c.hole) {
                std::fill(bytes.begin() + c.hole->first, bytes.begin() + c.hole->second, '\0');
                writeLargeFileAt(source, 0, bytes.substr(0, static_cast<std::size_t>(c.hole->first)));
                if (c.hole->second < c.size)
                    writeLargeFileAt(source, c.hole->second, bytes.substr(static_cast<std::size_t>(c.hole->second)));
                ASSERT_EQ(::truncate(source.c_str(), c.size), 0) << what;
            } else {
                writeLargeFileAt(source, 0, bytes);
            }

            const Outcome outcome = copyAndVerify(source, writing);
            EXPECT_TRUE(outcome.matches) << what;
            EXPECT_EQ(outcome.copied.digest, SafeCopyStore::digest(source)) << what;
            EXPECT_TRUE(tree.read("copy") == bytes) << what;
            if (c.hole) {
                struct stat copy {};
                ASSERT_EQ(::stat(tree.path("copy").c_str(), &copy), 0) << what;
                EXPECT_LE(copy.st_blocks * 512, c.size - (c.hole->second - c.hole->first) + largeFileMiB) << what;
            }
        }
    }
}

// The source changed right after a block was read and hashed, before it reached the copy: the
// kernel's copy takes the changed bytes, and the verification re-read finds them unlike what was
// hashed; the buffers' copy writes what was hashed (the job's re-check of the source then refuses it).
TEST_F(LargeFileCopyTest, TheVerificationProvesTheCopyAgainstWhatWasHashed) {
    for (const Writing writing : {Writing::fromBuffers, Writing::inKernel}) {
        const char* what = writing == Writing::inKernel ? "in the kernel" : "from the buffers";
        const fs::path source = tree.path("source");
        fs::remove(source);
        const std::string bytes = largeFileBytes(20 * largeFileMiB + 12345);
        writeLargeFileAt(source, 0, bytes);
        const std::string original = SafeCopyStore::digest(source);
        int changes = 0;
        LargeFileCopy::setAfterReadHookForTesting([&](std::int64_t offset, std::size_t length) {
            if (offset > 9 * largeFileMiB || offset + static_cast<std::int64_t>(length) <= 9 * largeFileMiB) return;
            writeLargeFileAt(source, 9 * largeFileMiB, "changed behind the copy's back");
            ++changes;
        });
        const Outcome outcome = copyAndVerify(source, writing);
        LargeFileCopy::setAfterReadHookForTesting(nullptr);
        EXPECT_EQ(changes, 1) << what;
        EXPECT_EQ(outcome.copied.digest, original) << what << ": the digest is of what was read";
        EXPECT_EQ(outcome.matches, writing == Writing::fromBuffers) << what;
    }
}

// A disk that fails the flushes made while the file is copied: the copy fails with that error.
// The kernel reports a write-back error once per open file, so the closing flush on the same
// descriptor would find nothing to report and the copy would pass as durable.
TEST_F(LargeFileCopyTest, AFlushThatFailsWhileTheFileIsCopiedFailsTheCopy) {
    const fs::path source = tree.path("source");
    writeLargeFileAt(source, 0, largeFileBytes(20 * largeFileMiB));
    for (const Writing writing : {Writing::fromBuffers, Writing::inKernel}) {
        const char* what = writing == Writing::inKernel ? "in the kernel" : "from the buffers";
        std::atomic<int> flushes{0};
        LargeFileCopy::setEarlyFlushForTesting([&](int) {
            ++flushes;
            errno = EIO;
            return -1;
        });
        try {
            copyAndVerify(source, writing);
            ADD_FAILURE() << what << ": the copy passed";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.code(), std::errc::io_error) << what << ": " << error.description();
            EXPECT_NE(error.description().find(tree.path("copy").string()), std::string::npos) << error.description();
        }
        EXPECT_GE(flushes.load(), 1) << what;
    }
}

}  // namespace
}  // namespace skerro
