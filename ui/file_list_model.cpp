/*
 * Shows a row vector owned elsewhere as a table of three columns, or five with the result column,
 * and wraps every change of those rows in Qt's begin/end notifications so attached views stay in
 * step. Beside the rows it keeps three per-row vectors for result text, icons and asset flags;
 * they may be shorter than the rows, and an index past their end reads as empty, null or false.
 * Removing rows erases the matching slices of all three, while the reset-style changes (Reload,
 * Reinsert, Clear) drop them whole. Each setter tracks the lowest and highest row it touched and
 * emits one dataChanged over that span.
 */
#include "ui/file_list_model.h"

#include <algorithm>

#include "ui/row_undo.h"
#include "ui/text_convert.h"

namespace quorvel::ui {

// Only a reference is held, so the vector must outlive the model, and changes made to it outside
// the model reach views only through Reload.
CFileListModel::CFileListModel(std::vector<FileItem>& rows, bool withResultColumn, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), withResultColumn_(withResultColumn) {}

int CFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CFileListModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Without the result column only kFileName, kSize and kPath exist; kResult and kType are columns
  // 3 and 4.
  return withResultColumn_ ? 5 : 3;
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const FileItem& item = Row(index.row());
  // Only the file name column gets an icon: the row's own, else the shared one, else none when
  // both are null.
  if (role == Qt::DecorationRole && index.column() == kFileName) {
    const QIcon icon = RowIcon(index.row());
    if (!icon.isNull()) return icon;
    return {};
  }
  // Tooltips show the same text as the cell.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case kFileName: return PathToQt(item.fileName);
    case kSize: return ToQt(item.sizeText);
    case kPath: return PathToQt(item.path);
    case kResult: return Result(index.row());
    case kType: return IsAsset(index.row()) ? QStringLiteral("asset") : QStringLiteral("page");
  }
  return {};
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kFileName: return QStringLiteral("FileName");
    case kSize: return QStringLiteral("Size");
    case kPath: return QStringLiteral("Path");
    case kResult: return QStringLiteral("Result");
    case kType: return QStringLiteral("Type");
  }
  return {};
}

void CFileListModel::Reload() {
  beginResetModel();
  // The side vectors belong to the replaced rows, so they are dropped rather than matched to the
  // new ones.
  results_.clear();
  icons_.clear();
  assets_.clear();
  endResetModel();
}

void CFileListModel::Append(std::vector<FileItem> items) {
  if (items.empty()) return;
  const int first = rowCount();
  // New rows go at the end: with 10 rows and 3 items, rows 10 to 12 are announced.
  beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  endInsertRows();
}

std::vector<std::pair<int, FileItem>> CFileListModel::RemoveRows(QList<int> rows) {
  // Sorting and dropping duplicates turns, e.g., {5, 2, 3, 5} into {2, 3, 5}.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<std::pair<int, FileItem>> removed;
  for (int row : rows) {
    // Copies are taken before anything is erased, so their numbers are the original positions;
    // numbers out of range are not returned.
    if (row >= 0 && row < rowCount()) removed.emplace_back(row, rows_[static_cast<std::size_t>(row)]);
  }
  // From the bottom up, one contiguous run at a time, so the numbers of the
  // rows still to remove stay valid.
  int end = static_cast<int>(rows.size());
  while (end > 0) {
    int last = rows[end - 1];
    int begin = end - 1;
    while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
    int first = rows[begin];
    // A run holding a negative or too-large number is skipped whole, including its valid rows.
    if (first >= 0 && last < rowCount()) {
      beginRemoveRows({}, first, last);
      rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
      // A side vector may end inside or before the run; only the part it covers is erased, which
      // keeps it aligned with the remaining rows.
      if (static_cast<std::size_t>(first) < results_.size()) {
        results_.erase(results_.begin() + first,
                       results_.begin() + std::min<std::size_t>(results_.size(), static_cast<std::size_t>(last) + 1));
      }
      if (static_cast<std::size_t>(first) < assets_.size()) {
        assets_.erase(assets_.begin() + first,
                      assets_.begin() + std::min<std::size_t>(assets_.size(), static_cast<std::size_t>(last) + 1));
      }
      if (static_cast<std::size_t>(first) < icons_.size()) {
        icons_.erase(icons_.begin() + first,
                     icons_.begin() + std::min<std::size_t>(icons_.size(), static_cast<std::size_t>(last) + 1));
      }
      endRemoveRows();
    }
    end = begin;
  }
  return removed;
}

void CFileListModel::RemoveRange(int first, int count) {
  // A range running past the end removes nothing, not even its valid part.
  if (first < 0 || count <= 0 || first + count > rowCount()) return;
  QList<int> rows;
  for (int row = first; row < first + count; ++row) rows.append(row);
  RemoveRows(std::move(rows));
}

void CFileListModel::Reinsert(std::vector<std::pair<int, FileItem>> removed) {
  if (removed.empty()) return;
  beginResetModel();
  // Results, icons and asset flags are dropped for every row, not only the reinserted ones, since
  // the positions of later rows shift.
  MergeRemovedRows(rows_, std::move(removed));
  results_.clear();
  icons_.clear();
  assets_.clear();
  endResetModel();
}

void CFileListModel::Clear() {
  beginResetModel();
  rows_.clear();
  results_.clear();
  icons_.clear();
  assets_.clear();
  endResetModel();
}

QString CFileListModel::Result(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < results_.size() ? results_[static_cast<std::size_t>(row)]
                                                                        : QString();
}

void CFileListModel::SetResults(const std::vector<std::pair<int, QString>>& results) {
  // first starts past the end and last at -1, so when no touched row is in range last stays below
  // first and no signal is emitted.
  int first = rowCount();
  int last = -1;
  for (const auto& [row, text] : results) {
    if (row < 0) continue;
    // A result for a row not yet appended widens results_ and is kept for when the row arrives,
    // but it is left out of the changed span.
    if (results_.size() <= static_cast<std::size_t>(row)) results_.resize(static_cast<std::size_t>(row) + 1);
    results_[static_cast<std::size_t>(row)] = text;
    if (row < rowCount()) {
      first = std::min(first, row);
      last = std::max(last, row);
    }
  }
  if (last >= first) emit dataChanged(index(first, kResult), index(last, kResult));
}

void CFileListModel::SetRowStates(const std::vector<RowState>& states) {
  int first = rowCount();
  int last = -1;
  for (const RowState& state : states) {
    // Unlike results and asset marks, states for rows that do not exist yet are dropped.
    if (state.row < 0 || state.row >= rowCount()) continue;
    const auto row = static_cast<std::size_t>(state.row);
    if (results_.size() <= row) results_.resize(row + 1);
    if (icons_.size() <= row) icons_.resize(row + 1);
    results_[row] = state.result;
    icons_[row] = state.icon;
    // The size text is written into the project's own row, not into a side vector.
    rows_[row].sizeText = state.sizeText;
    first = std::min(first, state.row);
    last = std::max(last, state.row);
  }
  // Icon and size change as well, so every column of the span is announced.
  if (last >= first) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void CFileListModel::MarkAssets(const std::vector<int>& rows) {
  int first = rowCount();
  int last = -1;
  for (int row : rows) {
    if (row < 0) continue;
    if (assets_.size() <= static_cast<std::size_t>(row)) assets_.resize(static_cast<std::size_t>(row) + 1);
    assets_[static_cast<std::size_t>(row)] = true;
    if (row < rowCount()) {
      first = std::min(first, row);
      last = std::max(last, row);
    }
  }
  // Without the result column there is no kType cell to refresh, but the marks are still kept.
  if (withResultColumn_ && last >= first) emit dataChanged(index(first, kType), index(last, kType));
}

bool CFileListModel::IsAsset(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < assets_.size() && assets_[static_cast<std::size_t>(row)];
}

QIcon CFileListModel::RowIcon(int row) const {
  if (row >= 0 && static_cast<std::size_t>(row) < icons_.size() && !icons_[static_cast<std::size_t>(row)].isNull())
    return icons_[static_cast<std::size_t>(row)];
  // A missing or null per-row icon falls back to the shared one, which may itself be null.
  return rowIcon_;
}

}  // namespace quorvel::ui
