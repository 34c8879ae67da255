// The wizard's page container: a row of tabs over one page area that keeps
// exactly one page visible, the one whose tab is selected. The owner
// declares how many pages there are, hands each page over (the control owns
// it from then on) and drives the selection; a tab chosen with the mouse or
// the keyboard shows its page without any help from the owner.
#pragma once

#include <QString>
#include <QTabWidget>

namespace quorvel::ui {

class CPageTabCtrl : public QTabWidget {
  Q_OBJECT

 public:
  static constexpr int kSlotCount = 50;
  static constexpr int kMaxPageCount = kSlotCount - 1;

  explicit CPageTabCtrl(QWidget* parent = nullptr);

  // Declares the number of pages; refuses (false, nothing changed) more than
  // kMaxPageCount. Selects slot 0.
  bool SetPageCount(int count);
  int PageCount() const { return pageCount_; }

  // Puts `page` into `slot` under a tab titled `title`; slots are filled in
  // order. False (and the page left to the caller) for a slot outside the
  // declared count or out of order.
  bool SetPage(int slot, QWidget* page, const QString& title);
  QWidget* Page(int slot) const;

  // Selects tab `index` and shows its page; an index without a page changes
  // nothing.
  void SelectPage(int index);
  int CurrentPage() const { return currentIndex(); }

 private:
  int pageCount_ = 0;
};

}  // namespace quorvel::ui
