#include "engine/file_workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace quorvel {
namespace {

// The cores this process may run on (taskset, a container's share), which
// can be fewer than the machine has.
std::size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t RunWorkerCount(std::size_t wanted, std::size_t files) {
  std::size_t count = wanted != 0 ? wanted : UsableCores();
  count = std::min({std::max<std::size_t>(count, 1), kMostRunWorkers, std::max<std::size_t>(files, 1)});
  return count;
}

FileWorkers::FileWorkers(std::size_t threads, std::size_t items, Work work)
    : work_(std::move(work)), states_(items, State::kIdle), errors_(items) {
  threads_.reserve(threads);
  for (std::size_t worker = 0; worker < std::max<std::size_t>(threads, 1); ++worker)
    threads_.emplace_back([this, worker] { Loop(worker); });
}

FileWorkers::~FileWorkers() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FileWorkers::Submit(std::size_t item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.at(item) = State::kQueued;
    errors_[item] = nullptr;
    queue_.push_back(item);
  }
  wake_.notify_one();
}

void FileWorkers::WaitFor(std::size_t item) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return states_.at(item) == State::kDone || states_[item] == State::kIdle; });
  if (errors_[item]) std::rethrow_exception(std::exchange(errors_[item], nullptr));
}

void FileWorkers::Quiesce() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (std::size_t item : queue_) states_[item] = State::kIdle;
  queue_.clear();
  done_.wait(lock, [&] { return running_ == 0; });
}

void FileWorkers::Loop(std::size_t worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const std::size_t item = queue_.front();
    queue_.pop_front();
    states_[item] = State::kRunning;
    ++running_;
    lock.unlock();
    std::exception_ptr error;
    try {
      work_(item, worker);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    errors_[item] = error;
    states_[item] = State::kDone;
    --running_;
    done_.notify_all();
  }
}

bool ShareOut(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work,
              const std::function<bool()>& stop, const std::function<void(std::size_t)>& progress) {
  const std::size_t workers = RunWorkerCount(threads, count);
  if (workers == 1) {
    for (std::size_t item = 0; item < count; ++item) {
      if (stop && stop()) return false;
      work(item);
      if (progress) progress(item + 1);
    }
    return true;
  }
  // The calling thread asks `stop` before it waits for each item, in
  // order, and keeps two items a worker queued ahead of the one it waits
  // for. It asks under a lock that a worker takes before it starts an item:
  // once `stop` says yes, an item a worker takes does nothing, and the
  // queued ones are taken back.
  std::mutex asking;
  bool stopped = false;
  FileWorkers pool(workers, count, [&](std::size_t item, std::size_t) {
    {
      std::lock_guard<std::mutex> lock(asking);
      if (stopped) return;
    }
    work(item);
  });
  std::size_t queued = 0;
  for (std::size_t item = 0; item < count; ++item) {
    {
      std::lock_guard<std::mutex> lock(asking);
      stopped = stop && stop();
    }
    if (stopped) {
      pool.Quiesce();
      return false;
    }
    for (; queued < std::min(count, item + 2 * workers); ++queued) pool.Submit(queued);
    pool.WaitFor(item);
    if (progress) progress(item + 1);
  }
  return true;
}

}  // namespace quorvel
