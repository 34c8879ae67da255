#include "ui/user_list_model.h"

#include <algorithm>

#include "ui/text_convert.h"

namespace quorvel::ui {

CUserListModel::CUserListModel(std::vector<UserItem>& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

int CUserListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CUserListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant CUserListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const UserItem& item = Row(index.row());
  if (role == Qt::DecorationRole && index.column() == kUserId && !rowIcon_.isNull()) return rowIcon_;
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kUserId: return ToQt(item.userId);
    case kPassword: return ToQt(item.password);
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

void CUserListModel::Reload() {
  beginResetModel();
  endResetModel();
}

void CUserListModel::Append(std::vector<UserItem> items) {
  if (items.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  endInsertRows();
}

void CUserListModel::Replace(int row, UserItem item) {
  if (row < 0 || row >= rowCount()) return;
  rows_[static_cast<std::size_t>(row)] = std::move(item);
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CUserListModel::RemoveRows(QList<int> rows) {
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (int row : rows) {
    if (row < 0 || row >= rowCount()) continue;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
  }
}

void CUserListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

}  // namespace quorvel::ui
