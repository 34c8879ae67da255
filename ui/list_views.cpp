/*
 * Shared set-up for report-style QTreeView lists: SetUpReportList fixes how rows are selected and
 * edited, ShowFiltered puts a case-insensitive proxy between model and view, SelectedRows maps
 * selected proxy rows back to the source model, and AutoSizeColumns fits widths to content and
 * headers.
 */
#include "ui/list_views.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <algorithm>

namespace quorvel::ui {

void SetUpReportList(QTreeView* view) {
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setAllColumnsShowFocus(true);
  view->setItemsExpandable(false);
  view->header()->setStretchLastSection(true);
  view->header()->setSectionsMovable(false);
}

QList<int> SelectedRows(const QTreeView* view) {
  QList<int> rows;
  if (!view->selectionModel()) return rows;
  const auto* filter = qobject_cast<const QSortFilterProxyModel*>(view->model());
  for (const QModelIndex& index : view->selectionModel()->selectedRows())
    rows.append(filter ? filter->mapToSource(index).row() : index.row());
  // selectedRows comes in selection order; sorting gives the rows in source order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ShowFiltered(QTreeView* view, QAbstractItemModel* model, QLineEdit* filterBox) {
  auto* filter = new QSortFilterProxyModel(view);
  filter->setSourceModel(model);
  // Column -1 matches the text against every column.
  filter->setFilterKeyColumn(-1);
  filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
  view->setModel(filter);
  filterBox->setClearButtonEnabled(true);
  QObject::connect(filterBox, &QLineEdit::textChanged, filter,
                   [filter](const QString& text) { filter->setFilterFixedString(text); });
}

void AutoSizeColumns(QTreeView* view) {
  QHeaderView* header = view->header();
  view->setUpdatesEnabled(false);
  for (int column = 0; column < header->count(); ++column) {
    // Public in the base class, protected in QTreeView.
    const int content = static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column);
    const int title = header->sectionSizeHint(column);
    // A column with content 40 and title 25 gets 40; one with both under 10 gets 10.
    view->setColumnWidth(column, std::max({content, title, kMinimumColumnWidth}));
  }
  view->setUpdatesEnabled(true);
}

}  // namespace quorvel::ui
