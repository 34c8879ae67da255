/*
 * Keeps a declared page count and fills tabs strictly in order up to it; lookups and selection
 * ignore indexes that have no tab.
 */
#include "ui/page_tab_ctrl.h"

namespace quorvel::ui {

CPageTabCtrl::CPageTabCtrl(QWidget* parent) : QTabWidget(parent) {
  setObjectName("pageTabs");
  setDocumentMode(false);
  setUsesScrollButtons(false);
}

bool CPageTabCtrl::SetPageCount(int count) {
  if (count < 0 || count > kMaxPageCount) return false;
  pageCount_ = count;
  if (this->count() > 0) setCurrentIndex(0);
  return true;
}

bool CPageTabCtrl::SetPage(int slot, QWidget* page, const QString& title) {
  // Requiring slot == count() accepts only the next empty slot: with two tabs placed, slot 2 is
  // taken and slot 3 refused.
  if (!page || slot < 0 || slot >= pageCount_ || slot != count()) return false;
  insertTab(slot, page, title);
  return true;
}

QWidget* CPageTabCtrl::Page(int slot) const { return slot >= 0 && slot < count() ? widget(slot) : nullptr; }

void CPageTabCtrl::SelectPage(int index) {
  if (index < 0 || index >= count()) return;
  setCurrentIndex(index);
}

}  // namespace quorvel::ui
