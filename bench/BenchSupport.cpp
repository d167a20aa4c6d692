#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace skerro::bench {

namespace fs = std::filesystem;

fs::path makeTemporaryFolder(const fs::path& base, const std::string& name) {
    std::string pattern = (base / (name + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return fs::path(buffer.data());
}

fs::path diskBase() {
    const char* base = std::getenv("SKERRO_BENCH_DIR");
    return base && base[0] == '/' ? fs::path(base) : fs::path("/var/tmp");
}

void fillPseudoRandom(std::vector<unsigned char>& block, std::uint64_t& state) {
    for (auto& byte : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<unsigned char>(state);
    }
}

void writePseudoRandomFile(const fs::path& path, std::int64_t size, std::uint64_t& state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 20)));
    for (std::int64_t written = 0; written < size;) {
        fillPseudoRandom(block, state);
        std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(size - written, block.size()));
        if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        written += static_cast<std::int64_t>(chunk);
    }
    ::close(fd);
}

void runTool(std::vector<std::string> arguments, bool discardOutput) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (discardOutput) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

double peakResidentMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace skerro::bench
