#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skerro {

class OperationControl;

// The whole-file SHA-256 of the bytes it is given in order, in one pass, with what the verification
// needs to re-read the temporary chunk by chunk on several threads: the hash's state where each chunk
// begins and the digest of everything up to where each ends. A chunk read back is hashed on from its
// start state and must come to its end digest; when every chunk does, the temporary's SHA-256 is the
// whole-file digest (the last end digest is that digest).
class ChunkedDigest {
public:
    explicit ChunkedDigest(std::int64_t chunkSize);
    ~ChunkedDigest();
    ChunkedDigest(const ChunkedDigest&) = delete;
    ChunkedDigest& operator=(const ChunkedDigest&) = delete;

    void add(const unsigned char* data, std::size_t size);
    // The whole-file digest; the chunks are complete from here on.
    std::array<unsigned char, 32> finish();

    std::int64_t chunkSize() const { return chunkSize_; }
    std::size_t chunkCount() const { return ends_.size(); }
    // Hashes `chunk` from its start state with `context`, which it resets; one caller per chunk.
    bool startChunk(std::size_t chunk, EVP_MD_CTX* context) const;
    const std::array<unsigned char, 32>& endOf(std::size_t chunk) const { return ends_[chunk]; }

private:
    void markStart();
    std::array<unsigned char, 32> digestSoFar() const;

    std::int64_t chunkSize_;
    EVP_MD_CTX* whole_;
    std::int64_t filled_ = 0;
    std::vector<EVP_MD_CTX*> starts_;
    std::vector<std::array<unsigned char, 32>> ends_;
};

// The contents of one large file copied into its temporary in one pass, and proven there afterwards.
// Each byte of the source is read once into a bounded ring of buffers and hashed once, on a thread of
// its own that the reading never waits for while a buffer is free; the bytes reach the temporary once,
// extent by extent, so holes stay holes (hashed as the zeros they read as). The hashing gives the
// whole-file SHA-256 and the chunks that the verification re-reads the flushed temporary against, on
// as many threads as the process may run on.
class LargeFileCopy {
public:
    // How a block that was read and handed to the hasher reaches the temporary: written from the very
    // buffer that was hashed, or copied once more by the kernel from the source (copy_file_range),
    // which spares the write's pass through user space. The verification proves either against the
    // bytes that were hashed, so a source changed between the read and the kernel's copy fails it.
    // A file system that cannot copy in the kernel gets the buffers' bytes instead.
    enum class Writing { fromBuffers, inKernel };

    // Files this large take this way when they are hashed; smaller ones are not worth a thread.
    static constexpr std::int64_t smallestFile = 8 * 1024 * 1024;
    static constexpr std::size_t blockSize = 1024 * 1024;
    static constexpr std::size_t ringBlocks = 8;
    static constexpr std::int64_t chunkSize = 8 * 1024 * 1024;

    struct Files {
        int source = -1;
        int output = -1;
        std::filesystem::path sourcePath;     // names the source's read errors
        std::filesystem::path temporaryPath;  // names the temporary's write errors
    };
    struct Copied {
        std::int64_t dataEnd = 0;  // where the last data written ends; a trailing hole is the caller's
        std::string digest;        // the whole-file SHA-256 of what was read, in hex
        std::shared_ptr<const ChunkedDigest> chunks;
    };

    // Copies the `size` bytes of `files.source` to `files.output` at the same offsets. `beforeBlock`
    // runs before each block (the job's pause and cancel; what it throws ends the copy), `copied` is
    // told of each block's bytes once they are written. A source shorter than `size` throws the
    // source-changed error; a failing read or write throws the errno's error for its file.
    static Copied copy(const Files& files, std::int64_t size, Writing writing, const std::function<void()>& beforeBlock,
                       const std::function<void(std::int64_t)>& copied);

    // Whether `file` (`size` bytes) holds, chunk by chunk, what `expected` hashed: its chunks read back
    // and hashed on up to verifyingThreads() threads, each taking the next chunk not yet taken. Throws
    // the errno's error for `path` on a failing read, and the cancel when `control` is cancelled.
    static bool matches(int file, std::int64_t size, const ChunkedDigest& expected, OperationControl* control,
                        const std::filesystem::path& path);

    // The cores this process may run on (sched_getaffinity), at least one.
    static unsigned verifyingThreads();

    // The way copies take; the faster of the two where both work.
    static Writing writing();
    // Bench and test only: the way copies take from now on.
    static void setWritingForTesting(Writing writing);
    // Test only: how the copy's early flushes are made from now on (fdatasync, or a stand-in that
    // sets errno and returns -1 to play a failing disk); empty restores fdatasync. Set before a copy
    // starts, never during one.
    static void setEarlyFlushForTesting(std::function<int(int)> flush);
    // Test only: called on the copying thread after each block was read and handed to the hasher and
    // before it is written, with the block's offset and length, so a test can change the source
    // exactly there. Never set in the program.
    static void setAfterReadHookForTesting(std::function<void(std::int64_t offset, std::size_t length)> hook);
};

}  // namespace skerro
