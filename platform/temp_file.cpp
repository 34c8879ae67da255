/*
 * Reads the umask by setting and restoring it, then masks 0666 with it: umask 022 gives 0644.
 */
#include "platform/temp_file.h"

#include <sys/stat.h>

namespace quorvel::platform {

mode_t DefaultFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace quorvel::platform
