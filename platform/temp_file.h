// The permission bits a new file gets, for code that creates files with
// bits of its own choosing (staging files take a target's bits, or these).
#pragma once

#include <sys/types.h>

namespace quorvel::platform {

// The permission bits a new file gets under the current umask.
mode_t DefaultFileMode();

}  // namespace quorvel::platform
