#include "support/TestMount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace skerro::test {

std::optional<TestMount> TestMount::tmpfs(const std::filesystem::path& folder, const std::string& options,
                                          bool readOnly) {
    unsigned long flags = readOnly ? MS_RDONLY : 0;
    if (::mount("skerro-test", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) return std::nullopt;
    return TestMount(folder);
}

std::optional<TestMount> TestMount::bind(const std::filesystem::path& source, const std::filesystem::path& folder) {
    if (::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::nullopt;
    return TestMount(folder);
}

TestMount::TestMount(TestMount&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }

TestMount::~TestMount() {
    if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
}

void fillFileSystem(const std::filesystem::path& folder) {
    const std::filesystem::path filler = folder / "filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + filler.string());
    const std::string block(4096, 'f');
    for (;;) {
        ssize_t written = ::write(fd, block.data(), block.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
    }
    ::close(fd);
}

}  // namespace skerro::test
