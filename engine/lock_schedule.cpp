/*
 * Splits the process's open-file limit, less 64, into counts of grouped and read-ahead files.
 */
#include "engine/lock_schedule.h"

#include <algorithm>

#include "platform/file_system.h"

namespace quorvel {

OpenFileBudget BudgetOpenFiles(std::size_t threads) {
  const std::size_t limit = platform::OpenFileLimit();
  // A limit of 1024 gives 160 slots, then 53 ahead and 107 grouped.
  const std::size_t slots = limit > 64 ? (limit - 64) / 6 : 0;
  const std::size_t ahead = threads > 1 ? std::min(slots / 3, kMostGroupFiles) : 0;
  return {std::clamp<std::size_t>(slots - ahead, 4, kMostGroupFiles), ahead};
}

}  // namespace quorvel
