// A table model over the project's accounts (CProjectData::users): columns
// "UserID", "Password", "E-mail", "Notes". The project keeps the rows; every
// change goes through the model so that views stay in step.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <utility>
#include <vector>

#include "engine/project_data.h"

namespace quorvel::ui {

class CUserListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kUserId = 0, kPassword = 1, kEmail = 2, kNotes = 3 };

  explicit CUserListModel(std::vector<UserItem>& rows, QObject* parent = nullptr);

  void SetRowIcon(const QIcon& icon) { rowIcon_ = icon; }
  // Passwords show as a row of dots (the same for every password, so its
  // length does not show either) unless shown is asked for.
  void SetPasswordsShown(bool shown);
  bool PasswordsShown() const { return passwordsShown_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  const UserItem& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  void Reload();
  void Append(std::vector<UserItem> items);
  void Replace(int row, UserItem item);
  // Removes the given rows (any order, duplicates allowed) and returns them
  // with their row numbers, in ascending order.
  std::vector<std::pair<int, UserItem>> RemoveRows(QList<int> rows);
  // Removes `count` rows from `first` on.
  void RemoveRange(int first, int count);
  // Puts rows that RemoveRows returned back where they were.
  void Reinsert(std::vector<std::pair<int, UserItem>> removed);
  void Clear();

 private:
  std::vector<UserItem>& rows_;
  QIcon rowIcon_;
  bool passwordsShown_ = false;
};

// What a hidden password looks like in the list.
inline constexpr char16_t kMaskedPassword[] = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

}  // namespace quorvel::ui
