// A table model over one file list of the project (CProjectData::files or
// lockedFiles). The project keeps the rows; the model only shows them and
// makes every change through itself so that views stay in step. The Lock
// page's list adds a "Result" column with each file's outcome and a "Type"
// column that tells the site's other files (assets) from its pages, which
// are view state and not part of the project.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "engine/project_data.h"

namespace quorvel::ui {

class CFileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kFileName = 0, kSize = 1, kPath = 2, kResult = 3, kType = 4 };

  CFileListModel(std::vector<FileItem>& rows, bool withResultColumn, QObject* parent = nullptr);

  void SetRowIcon(const QIcon& icon) { rowIcon_ = icon; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  const FileItem& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  // After the rows were replaced outside the model (a project load).
  void Reload();
  void Append(std::vector<FileItem> items);
  // Removes the given rows (any order, duplicates allowed) and returns them
  // with their row numbers, in ascending order.
  std::vector<std::pair<int, FileItem>> RemoveRows(QList<int> rows);
  // Removes `count` rows from `first` on.
  void RemoveRange(int first, int count);
  // Puts rows that RemoveRows returned back where they were. Results and
  // icons of single rows are forgotten.
  void Reinsert(std::vector<std::pair<int, FileItem>> removed);
  void Clear();

  // Result cells of rows, each (row, text); a row's may be set before the
  // row is appended. The views hear of them in one change.
  void SetResults(const std::vector<std::pair<int, QString>>& results);
  QString Result(int row) const;
  // Rows as found on disk after a run: the Result cell, an icon in place of
  // the one all rows share, and the size; in one change too.
  struct RowState {
    int row;
    QString result;
    QIcon icon;
    std::string sizeText;
  };
  void SetRowStates(const std::vector<RowState>& states);
  QIcon RowIcon(int row) const;
  // Rows that are assets of the site, not pages; a row's may be set before
  // the row is appended.
  void MarkAssets(const std::vector<int>& rows);
  bool IsAsset(int row) const;

 private:
  std::vector<FileItem>& rows_;
  bool withResultColumn_;
  std::vector<QString> results_;
  std::vector<QIcon> icons_;  // per row; a null icon takes rowIcon_
  std::vector<bool> assets_;  // per row
  QIcon rowIcon_;
};

}  // namespace quorvel::ui
