// What Ctrl+Z takes back in a page's list: the rows last added at its end,
// or the rows last removed from anywhere in it, a step at a time, newest
// first. The list must change only through steps recorded here (or through
// changes that neither add nor remove rows) for the recorded row numbers to
// stay true; a project load forgets every step.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel::ui {

template <typename Item>
class RowUndo {
 public:
  // Removed rows with the row number each had, in ascending order.
  using RemovedRows = std::vector<std::pair<int, Item>>;

  struct Step {
    bool added = false;
    int first = 0;  // added: the first added row
    int count = 0;  // added: how many
    RemovedRows removed;
  };

  void Added(int first, int count) {
    if (count <= 0) return;
    Push(Step{true, first, count, {}});
  }
  void Removed(RemovedRows removed) {
    if (removed.empty()) return;
    Push(Step{false, 0, 0, std::move(removed)});
  }
  bool Empty() const { return steps_.empty(); }
  std::optional<Step> Take() {
    if (steps_.empty()) return std::nullopt;
    Step step = std::move(steps_.back());
    steps_.pop_back();
    return step;
  }
  void Clear() { steps_.clear(); }

 private:
  // Enough to take back a run of slips; old steps go first.
  static constexpr std::size_t kSteps = 100;

  void Push(Step step) {
    steps_.push_back(std::move(step));
    if (steps_.size() > kSteps) steps_.pop_front();
  }

  std::deque<Step> steps_;
};

// Puts removed rows back at the row numbers they had; `removed` is in
// ascending order of those numbers, as RowUndo keeps it.
template <typename Item>
void MergeRemovedRows(std::vector<Item>& rows, std::vector<std::pair<int, Item>> removed) {
  std::vector<Item> merged;
  merged.reserve(rows.size() + removed.size());
  std::size_t next = 0;
  std::size_t kept = 0;
  const std::size_t total = rows.size() + removed.size();
  for (std::size_t position = 0; position < total; ++position) {
    if (next < removed.size() && static_cast<std::size_t>(removed[next].first) <= position) {
      merged.push_back(std::move(removed[next++].second));
    } else if (kept < rows.size()) {
      merged.push_back(std::move(rows[kept++]));
    } else {
      merged.push_back(std::move(removed[next++].second));
    }
  }
  rows = std::move(merged);
}

}  // namespace quorvel::ui
