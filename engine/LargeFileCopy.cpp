#include "engine/LargeFileCopy.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/TransferErrors.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void shaUnavailable() { throw DuvaneError::general(localized("SHA-256 is not available.")); }

EVP_MD_CTX* newContext() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) shaUnavailable();
    return context;
}

struct DigestContext {
    EVP_MD_CTX* context = newContext();
    DigestContext() = default;
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

// Written data is handed to the disk in steps of this size, so the closing fsync finds little left.
constexpr std::int64_t writebackStep = 8 * 1024 * 1024;

std::mutex& seamMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::function<void(std::int64_t, std::size_t)>& afterReadHook() {
    static auto* hook = new std::function<void(std::int64_t, std::size_t)>();
    return *hook;
}

// How an early flush is made: fdatasync, or a test's stand-in for a disk that fails.
std::function<int(int)>& earlyFlush() {
    static auto* flush = new std::function<int(int)>(::fdatasync);
    return *flush;
}

std::atomic<LargeFileCopy::Writing>& chosenWriting() {
    static std::atomic<LargeFileCopy::Writing> writing{LargeFileCopy::Writing::inKernel};
    return writing;
}

// Refusals of copy_file_range that mean "not here" rather than a failing disk: the buffers' bytes are
// written instead.
bool kernelCopyRefused(int error) {
    return error == EXDEV || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EBADF ||
           error == ETXTBSY || error == EPERM;
}

// The ring between the reader and the hasher: pieces (a buffer's block, or zeros for a hole) hashed
// in the order they were handed over. A buffer is read into again only once every piece handed over
// from it is hashed; until the ring is full the reader never waits.
class HashingRing {
public:
    explicit HashingRing(std::int64_t chunkSize)
        : chunks_(std::make_shared<ChunkedDigest>(chunkSize)), worker_([this] { work(); }) {}
    ~HashingRing() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    HashingRing(const HashingRing&) = delete;
    HashingRing& operator=(const HashingRing&) = delete;

    // Hands a piece over, once the hasher has room for it; returns its number.
    std::uint64_t handOver(const unsigned char* data, std::size_t size) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return handedOver_ - hashed_ < pending_.size(); });
        pending_[handedOver_ % pending_.size()] = {data, size};
        const std::uint64_t number = ++handedOver_;
        guard.unlock();
        changed_.notify_all();
        return number;
    }
    // Waits until the pieces up to number `number` are hashed.
    void waitUntilHashed(std::uint64_t number) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return hashed_ >= number; });
    }
    std::shared_ptr<ChunkedDigest> finish() {
        waitUntilHashed(handedOver_);
        return chunks_;
    }

private:
    void work() {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [&] { return stopping_ || hashed_ < handedOver_; });
            if (stopping_) return;
            const auto [data, size] = pending_[hashed_ % pending_.size()];
            guard.unlock();
            chunks_->add(data, size);
            guard.lock();
            ++hashed_;
            changed_.notify_all();
        }
    }

    std::shared_ptr<ChunkedDigest> chunks_;
    std::mutex lock_;
    std::condition_variable changed_;
    // Pieces handed over and not yet hashed; holes take places too, so it is larger than the ring.
    std::array<std::pair<const unsigned char*, std::size_t>, 4 * LargeFileCopy::ringBlocks> pending_{};
    std::uint64_t handedOver_ = 0;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

// Flushes what the copy wrote so far, in steps, on a thread of its own while the copy
// goes on: on a disk whose own cache is flushed only when asked (a virtual disk above all), the
// device's write of the whole file otherwise waits for the closing fsync and adds its whole length
// to the copy. The closing fsync still decides durability, but a write-back error is reported once
// per open file: one an early flush met is kept and fails the copy, or the closing fsync on the
// same descriptor would report success.
class EarlyFlusher {
public:
    // A sixteenth of the file, at least a writeback step and at most 64 MiB: few flushes for a
    // file of some megabytes, and little left for the closing one however large the file is.
    static std::int64_t stepFor(std::int64_t size) {
        return std::clamp<std::int64_t>(size / 16, writebackStep, 64 * 1024 * 1024);
    }

    EarlyFlusher(int output, std::int64_t step, std::function<int(int)> flush)
        : output_(output), step_(step), flush_(std::move(flush)), worker_([this] { work(); }) {}
    ~EarlyFlusher() { stop(); }
    EarlyFlusher(const EarlyFlusher&) = delete;
    EarlyFlusher& operator=(const EarlyFlusher&) = delete;

    // Ends the flushing once the flushes asked for are made and gives the errno the first failing
    // flush ended with, 0 when none failed.
    int stop() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
        return error_;
    }

    // Everything up to `end` is written.
    void writtenUpTo(std::int64_t end) {
        {
            std::lock_guard guard(lock_);
            if (end - asked_ < step_) return;
            asked_ = end;
        }
        changed_.notify_all();
    }

private:
    void work() {
        std::unique_lock guard(lock_);
        std::int64_t flushed = 0;
        for (;;) {
            changed_.wait(guard, [&] { return stopping_ || asked_ > flushed; });
            // A flush asked for is made even when stopping: whether it ran never depends on how soon
            // this thread woke.
            if (asked_ == flushed) return;
            flushed = asked_;
            guard.unlock();
            const int result = flush_(output_) == 0 ? 0 : errno;
            guard.lock();
            if (result != 0 && result != EINTR && error_ == 0) error_ = result;
        }
    }

    int output_;
    std::int64_t step_;
    std::function<int(int)> flush_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::int64_t asked_ = 0;
    bool stopping_ = false;
    int error_ = 0;
    std::thread worker_;
};

void writeAllAt(int output, const unsigned char* data, std::size_t length, std::int64_t offset,
                const fs::path& temporary) {
    for (std::size_t done = 0; done < length;) {
        const ssize_t written = ::pwrite(output, data + done, length - done, offset + static_cast<std::int64_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw DuvaneError::fromErrno(temporary);
        done += static_cast<std::size_t>(written);
    }
}

// The kernel's copy of [offset, offset + length) from source to output. False when the file systems
// cannot (nothing was copied then); a failure of the disk throws.
bool copyInKernel(const LargeFileCopy::Files& files, std::int64_t offset, std::size_t length) {
    loff_t in = offset;
    loff_t out = offset;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t copied = ::copy_file_range(files.source, &in, files.output, &out, length - done, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && done == 0 && kernelCopyRefused(errno)) return false;
        if (copied < 0) throw DuvaneError::fromErrno(files.temporaryPath);
        // The source ended early: it is not the file that was read.
        if (copied == 0) throw sourceChangedError();
        done += static_cast<std::size_t>(copied);
    }
    return true;
}

}  // namespace

// ---- ChunkedDigest ----

ChunkedDigest::ChunkedDigest(std::int64_t chunkSize) : chunkSize_(chunkSize), whole_(newContext()) {
    if (EVP_DigestInit_ex(whole_, Checksum::sha256Method(), nullptr) != 1) {
        EVP_MD_CTX_free(whole_);
        shaUnavailable();
    }
    markStart();
}

ChunkedDigest::~ChunkedDigest() {
    EVP_MD_CTX_free(whole_);
    for (EVP_MD_CTX* start : starts_) EVP_MD_CTX_free(start);
}

void ChunkedDigest::add(const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const auto take =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), chunkSize_ - filled_));
        EVP_DigestUpdate(whole_, data, take);
        filled_ += static_cast<std::int64_t>(take);
        data += take;
        size -= take;
        if (filled_ == chunkSize_) {
            ends_.push_back(digestSoFar());
            markStart();
        }
    }
}

std::array<unsigned char, 32> ChunkedDigest::finish() {
    if (filled_ > 0) {
        ends_.push_back(digestSoFar());
        filled_ = 0;
    }
    std::array<unsigned char, 32> value{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(whole_, value.data(), &length);
    return value;
}

bool ChunkedDigest::startChunk(std::size_t chunk, EVP_MD_CTX* context) const {
    return EVP_MD_CTX_copy_ex(context, starts_[chunk]) == 1;
}

void ChunkedDigest::markStart() {
    EVP_MD_CTX* start = newContext();
    if (EVP_MD_CTX_copy_ex(start, whole_) != 1) {
        EVP_MD_CTX_free(start);
        shaUnavailable();
    }
    starts_.push_back(start);
    filled_ = 0;
}

std::array<unsigned char, 32> ChunkedDigest::digestSoFar() const {
    DigestContext copy;
    std::array<unsigned char, 32> value{};
    unsigned int length = 0;
    if (EVP_MD_CTX_copy_ex(copy.context, whole_) != 1 || EVP_DigestFinal_ex(copy.context, value.data(), &length) != 1)
        shaUnavailable();
    return value;
}

// ---- LargeFileCopy ----

LargeFileCopy::Writing LargeFileCopy::writing() { return chosenWriting(); }

void LargeFileCopy::setWritingForTesting(Writing writing) { chosenWriting() = writing; }

void LargeFileCopy::setEarlyFlushForTesting(std::function<int(int)> flush) {
    std::lock_guard guard(seamMutex());
    earlyFlush() = flush ? std::move(flush) : std::function<int(int)>(::fdatasync);
}

void LargeFileCopy::setAfterReadHookForTesting(std::function<void(std::int64_t, std::size_t)> hook) {
    std::lock_guard guard(seamMutex());
    afterReadHook() = std::move(hook);
}

unsigned LargeFileCopy::verifyingThreads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
}

LargeFileCopy::Copied LargeFileCopy::copy(const Files& files, std::int64_t size, Writing writing,
                                          const std::function<void()>& beforeBlock,
                                          const std::function<void(std::int64_t)>& copied) {
    std::function<void(std::int64_t, std::size_t)> hook;
    std::function<int(int)> flush;
    {
        std::lock_guard guard(seamMutex());
        hook = afterReadHook();
        flush = earlyFlush();
    }
    (void)::posix_fadvise(files.source, 0, 0, POSIX_FADV_SEQUENTIAL);
    bool inKernel = writing == Writing::inKernel;

    // The ring's buffers and one more that stays zero: what a hole is hashed as.
    std::unique_ptr<unsigned char[]> buffers(new unsigned char[(ringBlocks + 1) * blockSize]());
    const unsigned char* zeros = buffers.get() + ringBlocks * blockSize;
    std::array<std::uint64_t, ringBlocks> lastPieceOf{};  // per buffer: the last piece handed over from it
    // Made after the buffers, so it is gone (its thread joined) before they are.
    HashingRing ring(chunkSize);
    // Not worth a thread for a file that would be flushed early once at most.
    std::optional<EarlyFlusher> flusher;
    if (const std::int64_t step = EarlyFlusher::stepFor(size); size >= 2 * step)
        flusher.emplace(files.output, step, std::move(flush));

    std::pair<std::int64_t, std::int64_t> extent{0, 0};  // the data extent being copied, [start, end)
    std::uint64_t block = 0;
    std::int64_t position = 0;
    std::int64_t dataEnd = 0;
    std::int64_t handedToDisk = 0;
    while (position < size) {
        beforeBlock();
        if (position >= extent.second) {
            extent = nextDataExtent(files.source, position, size);
            // Reserved without changing the size, so a copy that comes up short can never pass the size
            // check; only what will be written.
            if (extent.second > extent.first)
                (void)::fallocate(files.output, FALLOC_FL_KEEP_SIZE, extent.first, extent.second - extent.first);
        }
        if (position < extent.first) {
            const auto length = static_cast<std::size_t>(std::min<std::int64_t>(extent.first - position, blockSize));
            ring.handOver(zeros, length);
            position += static_cast<std::int64_t>(length);
            copied(static_cast<std::int64_t>(length));
            continue;
        }
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(extent.second - position, blockSize));
        const std::size_t slot = block % ringBlocks;
        unsigned char* buffer = buffers.get() + slot * blockSize;
        ring.waitUntilHashed(lastPieceOf[slot]);
        const ssize_t got = ::pread(files.source, buffer, wanted, position);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DuvaneError::fromErrno(files.sourcePath);
        }
        // Shorter than it was when the copy began.
        if (got == 0) throw sourceChangedError();
        const auto length = static_cast<std::size_t>(got);
        lastPieceOf[slot] = ring.handOver(buffer, length);
        if (hook) hook(position, length);
        if (!inKernel || !copyInKernel(files, position, length)) {
            inKernel = false;
            writeAllAt(files.output, buffer, length, position, files.temporaryPath);
        }
        position += got;
        dataEnd = position;
        if (position - handedToDisk >= writebackStep) {
            // Starts writing back without waiting; the caller's fsync still makes it durable.
            (void)::sync_file_range(files.output, handedToDisk, position - handedToDisk, SYNC_FILE_RANGE_WRITE);
            handedToDisk = position;
            if (flusher) flusher->writtenUpTo(position);
        }
        copied(got);
        ++block;
    }

    if (flusher) {
        if (const int error = flusher->stop(); error != 0) throw DuvaneError::fromErrno(files.temporaryPath, error);
    }
    std::shared_ptr<ChunkedDigest> chunks = ring.finish();
    Copied result;
    result.dataEnd = dataEnd;
    result.digest = Checksum::hexDigest(chunks->finish().data());
    result.chunks = std::move(chunks);
    return result;
}

bool LargeFileCopy::matches(int file, std::int64_t size, const ChunkedDigest& expected, OperationControl* control,
                            const fs::path& path) {
    const std::int64_t chunk = expected.chunkSize();
    const std::size_t count = static_cast<std::size_t>((size + chunk - 1) / chunk);
    if (count != expected.chunkCount()) return false;
    (void)::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::atomic<std::size_t> next{0};
    std::atomic<bool> differs{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> failure{0};
    // A quarter of a block per thread, so the memory stays small on a machine of many cores.
    constexpr std::size_t pieceSize = blockSize / 4;
    const auto work = [&] {
        std::unique_ptr<unsigned char[]> piece(new unsigned char[pieceSize]);
        DigestContext context;
        for (;;) {
            const std::size_t index = next++;
            if (index >= count || differs || failure != 0 || stopped) return;
            if (control && control->isCancelled()) {
                stopped = true;
                return;
            }
            if (!expected.startChunk(index, context.context)) {
                failure = ENOMEM;
                return;
            }
            const std::int64_t start = static_cast<std::int64_t>(index) * chunk;
            const std::int64_t end = std::min(size, start + chunk);
            for (std::int64_t at = start; at < end;) {
                const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(end - at, pieceSize));
                const ssize_t got = ::pread(file, piece.get(), wanted, at);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    failure = got < 0 ? errno : EIO;
                    return;
                }
                EVP_DigestUpdate(context.context, piece.get(), static_cast<std::size_t>(got));
                at += got;
            }
            std::array<unsigned char, 32> value{};
            unsigned int length = 0;
            EVP_DigestFinal_ex(context.context, value.data(), &length);
            if (value != expected.endOf(index)) differs = true;
        }
    };
    const unsigned threads = std::min<unsigned>(verifyingThreads(), static_cast<unsigned>(count));
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    if (stopped) throw DuvaneError::cancelled();
    if (failure != 0) throw DuvaneError::fromErrno(path, failure);
    return !differs;
}

}  // namespace skerro
