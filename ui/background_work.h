// Long jobs of the window that keep it answering: work done on a worker
// thread while the event loop goes on (painting, timers), and long lists
// filled a part at a time. User input waits until the job is done, so the
// lists cannot change under it.
//
// Threads: the window keeps Qt's own for its background jobs. Each job
// (RunOnWorker here, the user list's random accounts, the lock page's look
// at the disk after a run) hands one core call to one worker of Qt's global
// pool through QtConcurrent::run; a lock, unlock or recover run goes to the
// one thread of CRunBridge. Inside a core call, the core's own threads are
// those of engine/file_workers.h, the one mechanism it has.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::ui {

// Runs `work` on a worker thread and returns what it returns; meanwhile
// the window's events go on, apart from user input.
template <typename Work>
auto RunOnWorker(Work work) -> std::invoke_result_t<Work> {
  using Result = std::invoke_result_t<Work>;
  QFutureWatcher<Result> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(QtConcurrent::run(std::move(work)));
  if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return watcher.result();
}

// How many rows a list takes in one go before the window's events run.
inline constexpr std::size_t kRowsAtOnce = 2000;

// Appends `items` to `model` (which has Append(std::vector<Item>)) a part
// at a time, letting the window's events other than user input run between
// the parts.
template <typename Model, typename Item>
void AppendInParts(Model& model, std::vector<Item> items) {
  for (std::size_t from = 0; from < items.size(); from += kRowsAtOnce) {
    const std::size_t to = std::min(items.size(), from + kRowsAtOnce);
    model.Append({std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(from)),
                  std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(to))});
    if (to < items.size()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

}  // namespace quorvel::ui
