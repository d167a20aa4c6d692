#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

class OperationControl;

// Runs an external tool by absolute path, never through a shell: a cleaned environment, optional
// input, standard output and standard error collected without blocking, an output limit per stream,
// a time-out and cancellation. The tool runs in a process group of its own, and every way out
// other than a normal end stops the whole group, so helpers the tool started go with it. The run
// sleeps until a pipe or the tool's process descriptor (pidfd) has news; where the kernel offers no
// process descriptor the tool's exit is checked at growing intervals instead.
class ProcessRunner {
public:
    struct Output {
        std::int32_t status = 0;  // the exit code, or the number of the signal that ended the tool
        std::string stdout;       // bytes
        std::string stderr;       // bytes

        // UTF-8 with invalid sequences replaced; stderrText is trimmed of white space at both ends.
        std::string stdoutText() const;
        std::string stderrText() const;
    };

    static constexpr std::int64_t defaultOutputLimit = 16 * 1024 * 1024;

    // Blocks the calling thread (a background one) until the tool has finished; `onLine` gets each
    // line of standard output there, in order. A non-zero exit status is not a failure. Throws
    // DuvaneError: cancelled, unsupported (relative path, limit not positive), processFailed (launch,
    // I/O, output limit, output not closed 2 s after the exit, input incomplete with status 0),
    // network ("Timeout after %ld seconds.").
    static Output run(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::optional<std::filesystem::path>& workingDirectory = std::nullopt,
                      const std::map<std::string, std::string>& environment = {},
                      const std::optional<std::string>& input = std::nullopt,
                      std::optional<double> timeout = std::nullopt, OperationControl* control = nullptr,
                      const std::function<void(const std::string&)>& onLine = {},
                      std::int64_t outputLimit = defaultOutputLimit);

    // The variables no tool inherits: the archive tools' option variables.
    static const std::vector<std::string>& filteredEnvironmentNames();

    // Process-wide seams for tests: the wait without a process descriptor (as on kernels before
    // 5.3), and a hook at each check whether the tool has exited. Set before runs start.
    struct TestSeams {
        bool withoutProcessDescriptor = false;
        std::function<void()> onExitCheck;
    };
    static TestSeams& testSeams();
};

}  // namespace skerro
