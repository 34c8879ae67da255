// Helpers shared by the report-style lists of the pages: the common set-up,
// the selected rows in list order, and fitting the columns once per command
// (each column as wide as the wider of its content and its header, and
// never narrower than 10 pixels).
#pragma once

#include <QList>

class QTreeView;

namespace quorvel::ui {

inline constexpr int kMinimumColumnWidth = 10;

// Whole-row selection of several rows, no editing, no tree decoration.
void SetUpReportList(QTreeView* view);
// The selected rows, top to bottom.
QList<int> SelectedRows(const QTreeView* view);
void AutoSizeColumns(QTreeView* view);

}  // namespace quorvel::ui
