// The core's one way of working on several threads: a few workers that do
// numbered items ahead of the thread that called. A lock run hands them its
// files (the caller numbers the files, hands them over in the order it
// likes, waits for each result it needs, and can take back the files no
// worker has started); ShareOut hands them a batch of like items, as the
// strong format's key derivation does. The work never talks to the run's
// host: only the calling thread does, so the host sees every report in
// order and from one thread, and only the calling thread asks whether to
// stop: once it says so, no worker starts another item.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

// How many threads a run works on when asked for `wanted` (0: one per core
// the process may use): at least 1, at most kMostRunWorkers, and no more
// than there are files. With 1 the run does all its work itself.
std::size_t RunWorkerCount(std::size_t wanted, std::size_t files);

// Each worker holds its own buffers; this many keep a run's memory well
// under 64 MB whatever the machine.
inline constexpr std::size_t kMostRunWorkers = 8;

// Does `work(item)` for items 0 to count-1 on up to `threads` workers
// (counted as RunWorkerCount counts; with one, all on the calling thread).
// Only the calling thread asks `stop` (before it waits for each item, in
// order) and calls `progress` (with the number of items done so far, in
// order). When `stop` says yes, no item starts any more and false is
// returned once the running ones have finished.
bool ShareOut(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work,
              const std::function<bool()>& stop = {}, const std::function<void(std::size_t)>& progress = {});

class FileWorkers {
 public:
  // `work(item, worker)` does item number `item` (below `items`) on the
  // worker numbered `worker` (below `threads`); a worker's items never
  // overlap in time, so per-worker state needs no lock.
  using Work = std::function<void(std::size_t item, std::size_t worker)>;

  FileWorkers(std::size_t threads, std::size_t items, Work work);
  // Drops the items not started and waits for the running ones.
  ~FileWorkers();
  FileWorkers(const FileWorkers&) = delete;
  FileWorkers& operator=(const FileWorkers&) = delete;

  std::size_t threads() const { return threads_.size(); }

  // Queues `item` (one not queued or running now); it may have been done
  // before and taken back.
  void Submit(std::size_t item);
  // Waits until the submitted `item` is done. An exception its work threw
  // is thrown here, on the caller's thread.
  void WaitFor(std::size_t item);
  // Takes back every queued item no worker has started and waits for the
  // running ones to finish. Until the next Submit no work runs.
  void Quiesce();

 private:
  enum class State : unsigned char { kIdle, kQueued, kRunning, kDone };

  void Loop(std::size_t worker);

  Work work_;
  std::mutex mutex_;
  std::condition_variable wake_;  // workers: an item is queued, or stop
  std::condition_variable done_;  // caller: an item is done
  std::deque<std::size_t> queue_;
  std::vector<State> states_;
  std::vector<std::exception_ptr> errors_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quorvel
