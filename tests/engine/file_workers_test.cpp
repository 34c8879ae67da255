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
// says it stopped. The stop comes after the first item is done, when the
// workers hold items and more wait for them.
TEST(ShareOut, AStopOnTheCallingThreadEndsTheWorkOfEveryThread) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kItems = 1000;
  std::atomic<std::size_t> started{0};
  std::atomic<bool> stopSaid{false};
  int asked = 0;
  std::size_t doneWhenStopped = 0;
  const bool finished = ShareOut(
      kItems, kThreads,
      [&](std::size_t item) {
        ++started;
        while (item != 0 && !stopSaid.load()) std::this_thread::yield();
      },
      [&] {
        if (++asked < 2) return false;
        stopSaid = true;
        return true;
      },
      [&](std::size_t done) { doneWhenStopped = done; });
  EXPECT_FALSE(finished);
  EXPECT_EQ(doneWhenStopped, 1u);
  // The first item, and at most the one item each worker had taken since.
  EXPECT_GE(started.load(), 1u);
  EXPECT_LE(started.load(), 1 + kThreads);
}

// Told to stop before the first item, no thread starts one.
TEST(ShareOut, AStopBeforeTheFirstItemStartsNone) {
  for (std::size_t threads : {1u, 4u}) {
    std::atomic<std::size_t> started{0};
    EXPECT_FALSE(ShareOut(100, threads, [&](std::size_t) { ++started; }, [] { return true; })) << threads;
    EXPECT_EQ(started.load(), 0u) << threads;
  }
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
