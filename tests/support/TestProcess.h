#pragma once

#include <functional>

namespace skerro::test {

// Runs `body` in a forked child and returns its exit status (the body's return value), or -1 when
// the child died of a signal. For crash tests and for code that must not run in the test process.
int runInChild(const std::function<int()>& body);

// As runInChild, but the child first drops to the unprivileged user "nobody" (uid and gid 65534),
// so "permission denied" can be tested when the suite runs as root. Files the body must reach need
// permissions for other users.
int runUnprivileged(const std::function<int()>& body);

// True when the process may drop to another user (it runs as root).
bool canDropPrivileges();

}  // namespace skerro::test
