/*
 * Serves the account vector that the caller owns to Qt views as a four-column table, and brackets
 * every change to that vector with the matching Qt notifications so that views and proxies stay in
 * step. Edits to one row or one contiguous block use row-level insert, remove or dataChanged
 * signals, while scattered removals, reinsertion and clearing use a model reset. RemoveRows
 * returns what it took out, with each row's position, and Reinsert accepts exactly that value, so
 * the two form the removal half of an undo.
 */
#include "ui/user_list_model.h"

#include <algorithm>

#include "ui/row_undo.h"
#include "ui/text_convert.h"

namespace quorvel::ui {

// rows_ is a reference to the caller's vector, not a copy, so that vector must outlive the model.
// A change made to the vector directly reaches views only after Reload.
CUserListModel::CUserListModel(std::vector<UserItem>& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

int CUserListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CUserListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant CUserListModel::data(const QModelIndex& index, int role) const {
  // The bound check rejects an index that a view still holds after its row was removed.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const UserItem& item = Row(index.row());
  // The icon goes only on the user ID cell, and only once SetRowIcon gave a non-null one.
  if (role == Qt::DecorationRole && index.column() == kUserId && !rowIcon_.isNull()) return rowIcon_;
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kUserId: return ToQt(item.userId);
    case kPassword:
      // An empty password stays blank while masked, so an account without a password can still be
      // told apart.
      if (!passwordsShown_ && !item.password.empty()) return QString::fromUtf16(kMaskedPassword);
      return ToQt(item.password);
    case kEmail: return ToQt(item.email);
    case kNotes: return ToQt(item.notes);
  }
  return {};
}

QVariant CUserListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kUserId: return QStringLiteral("UserID");
    case kPassword: return QStringLiteral("Password");
    case kEmail: return QStringLiteral("E-mail");
    case kNotes: return QStringLiteral("Notes");
  }
  return {};
}

void CUserListModel::SetPasswordsShown(bool shown) {
  if (passwordsShown_ == shown) return;
  passwordsShown_ = shown;
  // Only the password column changes. With no rows, index(-1, kPassword) would be invalid, hence
  // the guard.
  if (rowCount() > 0) emit dataChanged(index(0, kPassword), index(rowCount() - 1, kPassword));
}

void CUserListModel::Reload() {
  // Views discard everything and refetch, which suits a vector that was refilled behind the
  // model's back.
  beginResetModel();
  endResetModel();
}

void CUserListModel::Append(std::vector<UserItem> items) {
  if (items.empty()) return;
  const int first = rowCount();
  // Example: with 3 rows and 2 items, rows 3 to 4 are announced before the move-insert.
  beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  endInsertRows();
}

void CUserListModel::Replace(int row, UserItem item) {
  if (row < 0 || row >= rowCount()) return;
  rows_[static_cast<std::size_t>(row)] = std::move(item);
  // Refreshes every column of the row, 0 through 3.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

std::vector<std::pair<int, UserItem>> CUserListModel::RemoveRows(QList<int> rows) {
  // Normalises the input. Example: {5, 2, 5, 9} on 6 rows becomes {2, 5}, ascending and in range,
  // which the one-pass removal below depends on.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int row) { return row < 0 || row >= rowCount(); }),
             rows.end());
  std::vector<std::pair<int, UserItem>> removed;
  if (rows.isEmpty()) return removed;
  removed.reserve(static_cast<std::size_t>(rows.size()));
  // Copies each row before anything is erased, so the stored numbers are positions in the list as
  // it was.
  for (int row : rows) removed.emplace_back(row, rows_[static_cast<std::size_t>(row)]);
  if (rows.size() == 1) {
    beginRemoveRows({}, rows.first(), rows.first());
    rows_.erase(rows_.begin() + rows.first());
    endRemoveRows();
    return removed;
  }
  // Many rows at once: one pass over the list rather than one per row.
  beginResetModel();
  std::vector<UserItem> kept;
  kept.reserve(rows_.size() - removed.size());
  std::size_t next = 0;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    // Walks both sequences in ascending order. Example: 5 rows and removed rows {1, 3} keep rows
    // 0, 2 and 4.
    if (next < removed.size() && static_cast<std::size_t>(removed[next].first) == row) {
      ++next;
      continue;
    }
    kept.push_back(std::move(rows_[row]));
  }
  rows_ = std::move(kept);
  endResetModel();
  return removed;
}

void CUserListModel::RemoveRange(int first, int count) {
  // A range that is out of bounds or empty is ignored. Example: first 4 and count 3 on 6 rows
  // gives 7 > 6, so nothing is removed.
  if (first < 0 || count <= 0 || first + count > rowCount()) return;
  beginRemoveRows({}, first, first + count - 1);
  rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
  endRemoveRows();
}

void CUserListModel::Reinsert(std::vector<std::pair<int, UserItem>> removed) {
  if (removed.empty()) return;
  beginResetModel();
  // A reset, because the returned rows may land anywhere in the list.
  MergeRemovedRows(rows_, std::move(removed));
  endResetModel();
}

void CUserListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

}  // namespace quorvel::ui
