// Runs a piece of a test in a child process that has given up root, for
// tests of permissions: root may read and write any file, which would hide
// what a read-only file or an unreadable folder does.
#pragma once

#include <functional>

namespace quorvel::testing {

// The child's exit code when it could not give up root; tests skip then.
inline constexpr int kCannotDropRoot = 77;

// Runs `body` in a child process as user "nobody" (when started as root)
// and returns what it returned, or -1 when the child did not exit normally.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace quorvel::testing
