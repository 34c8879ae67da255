// Helpers shared by the report-style lists of the pages: the common set-up,
// the selected rows in list order, and fitting the columns once per command
// (each column as wide as the wider of its content and its header, and
// never narrower than 10 pixels).
#pragma once

#include <QList>

class QAbstractItemModel;
class QLineEdit;
class QTreeView;

namespace quorvel::ui {

inline constexpr int kMinimumColumnWidth = 10;

// Whole-row selection of several rows, no editing, no tree decoration.
void SetUpReportList(QTreeView* view);
// The selected rows, top to bottom, as rows of the list's own model (also
// when the view shows it through a filter).
QList<int> SelectedRows(const QTreeView* view);
// Shows `model` in `view` through a filter driven by `filterBox`: only the
// rows with a cell that holds the typed text, letter case ignored.
void ShowFiltered(QTreeView* view, QAbstractItemModel* model, QLineEdit* filterBox);
void AutoSizeColumns(QTreeView* view);

}  // namespace quorvel::ui
