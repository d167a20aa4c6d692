#pragma once

#include <filesystem>

namespace skerro::test {

// The per-process sandbox the test main made: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR all
// point inside it, so no test touches the real home folder.
const std::filesystem::path& sandboxRoot();

// Used by the test mains: makes the sandbox, points the variables at it, and prepares the process.
void setUpTestProcess();

}  // namespace skerro::test
