// Runs a piece of a test in a child process that has given up root, for
// tests of permissions: root may read and write any file, which would hide
// what a read-only file or an unreadable folder does.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvel::testing {

// The child's exit code when it could not give up root; tests skip then.
inline constexpr int kCannotDropRoot = 77;

// Runs `body` in a child process as user "nobody" (when started as root)
// and returns what it returned, or -1 when the child did not exit normally.
int RunUnprivileged(const std::function<int()>& body);

// The same for a body that reports in text: returns what it returned, or
// empty optional when root cannot be given up here (tests skip then). A
// child that fails otherwise returns a text saying so, which no test expects.
std::optional<std::string> RunUnprivilegedForText(const std::function<std::string()>& body);

}  // namespace quorvel::testing
