#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

// Starts a program the user keeps open for as long as they like (a terminal, an editor, a mail
// client, the desktop's settings): `arguments` is the argument vector, the program first (an
// absolute path, or with `searchPath` a name looked up on PATH). It runs in a session of its own,
// reads nothing from our standard input and, when `folder` is given, starts there. One small thread
// waits for its end so it leaves no zombie. Throws DuvaneError::fromErrno(program, error) when it
// cannot be started.
void spawnDetached(const std::vector<std::string>& arguments,
                   const std::optional<std::filesystem::path>& folder = std::nullopt, bool searchPath = false);

}  // namespace skerro
