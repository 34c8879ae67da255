/*
 * Runs a test body in a forked child that, when started as root, first switches to the group and
 * user kNobody, so that file permissions apply to it. RunUnprivileged passes back the child's exit
 * code. RunUnprivilegedForText carries the body's text back to the parent through a pipe.
 */
#include "tests/support/unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::testing {
namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

int RunUnprivileged(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    // The group is changed before the user because, once setuid has dropped root, the process may
    // no longer change its group; either failure exits with kCannotDropRoot.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(kCannotDropRoot);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit code, so this gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> RunUnprivilegedForText(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(kCannotDropRoot);
    const std::string text = body();
    // Loops because write may take only part of the text; each pass sends the rest from `at`.
    for (std::size_t at = 0; at < text.size();) {
      ssize_t n = ::write(pipeEnds[1], text.data() + at, text.size() - at);
      if (n <= 0) ::_exit(1);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  // Reads to end-of-file before waitpid, so a child whose text overflows the pipe buffer is not
  // left blocked; EOF comes only because the parent closed its own write end above.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A body returning text cannot exit with kCannotDropRoot, so this code means only that root
  // could not be dropped.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDropRoot) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed (status " + std::to_string(status) + ")";
  return text;
}

}  // namespace quorvel::testing
