#include "tests/support/unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::testing {

int RunUnprivileged(const std::function<int()>& body) {
  constexpr uid_t kNobody = 65534;
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(kCannotDropRoot);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvel::testing
