// Work shared out over threads: a stop said on the calling thread holds for
// every thread.
#include "engine/file_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

// Workers keep the item they took until the calling thread has been told
// to stop; once it has, no thread takes another item, and the share-out
// says it stopped.
TEST(ShareOut, AStopOnTheCallingThreadEndsTheWorkOfEveryThread) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kItems = 1000;
  std::atomic<std::size_t> started{0};
  std::atomic<bool> stopSaid{false};
  const bool finished = ShareOut(
      kItems, kThreads,
      [&](std::size_t) {
        ++started;
        while (!stopSaid.load()) std::this_thread::yield();
      },
      [&] {
        stopSaid = true;
        return true;
      });
  EXPECT_FALSE(finished);
  // At most the one item each worker had taken before.
  EXPECT_LE(started.load(), kThreads);
}

TEST(ShareOut, WithoutAStopEveryItemIsDoneOnceAndProgressCountsThem) {
  constexpr std::size_t kItems = 200;
  std::vector<std::atomic<int>> times(kItems);
  std::size_t lastProgress = 0;
  const bool finished = ShareOut(
      kItems, 4, [&](std::size_t item) { ++times[item]; }, [] { return false; },
      [&](std::size_t done) {
        EXPECT_GT(done, lastProgress);
        lastProgress = done;
      });
  EXPECT_TRUE(finished);
  for (std::size_t item = 0; item < kItems; ++item) EXPECT_EQ(times[item].load(), 1) << item;
  EXPECT_LE(lastProgress, kItems);
}

}  // namespace
}  // namespace quorvel
