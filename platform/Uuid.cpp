#include "platform/Uuid.h"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace skerro {

namespace {

// Random bytes are drawn from the kernel a page at a time and handed out sixteen at a time: a copy
// of many small files makes a record (and a working name) per file, and one getrandom per file
// was a tenth of its system calls. Each thread has its own page; a forked child, which starts
// with its parent's, throws it away, so parent and child never hand out the same bytes.
constexpr std::size_t randomPoolSize = 4096;

std::atomic<std::uint64_t>& forkGeneration() {
    static std::atomic<std::uint64_t> generation{0};
    static const bool watching = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { generation.fetch_add(1, std::memory_order_relaxed); }) == 0;
    }();
    static_cast<void>(watching);
    return generation;
}

struct RandomPool {
    std::array<std::uint8_t, randomPoolSize> bytes{};
    std::size_t used = randomPoolSize;
    std::uint64_t generation = 0;

    void take(std::uint8_t* out, std::size_t count) {
        const std::uint64_t now = forkGeneration().load(std::memory_order_relaxed);
        if (generation != now || randomPoolSize - used < count) {
            fill();
            generation = now;
        }
        std::memcpy(out, bytes.data() + used, count);
        // Never handed out twice, and not left behind in memory once used.
        std::memset(bytes.data() + used, 0, count);
        used += count;
    }
    void fill() {
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                used = randomPoolSize;
                throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
            }
            filled += static_cast<std::size_t>(got);
        }
        used = 0;
    }
};

}  // namespace

Uuid Uuid::random() {
    thread_local RandomPool pool;
    Uuid uuid;
    pool.take(uuid.bytes_.data(), uuid.bytes_.size());
    uuid.bytes_[6] = static_cast<std::uint8_t>((uuid.bytes_[6] & 0x0F) | 0x40);
    uuid.bytes_[8] = static_cast<std::uint8_t>((uuid.bytes_[8] & 0x3F) | 0x80);
    return uuid;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes_[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

bool Uuid::isNil() const {
    for (auto b : bytes_)
        if (b != 0) return false;
    return true;
}

}  // namespace skerro

std::size_t std::hash<skerro::Uuid>::operator()(const skerro::Uuid& uuid) const noexcept {
    std::size_t value = 0;
    std::memcpy(&value, uuid.bytes().data(), sizeof value);
    return value;
}
