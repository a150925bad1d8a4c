#include "shell/reading_place.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QScrollBar>
#include <algorithm>

namespace tavro {

ReadingPlace::ReadingPlace(QListView* list) : QObject(list), list_(list) {
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  QScrollBar* scroll = list_->verticalScrollBar();
  last_value_ = scroll->value();
  connect(scroll, &QScrollBar::valueChanged, this, &ReadingPlace::OnScrolled);
  connect(scroll, &QScrollBar::rangeChanged, this,
          [this](int, int maximum) { OnRangeChanged(maximum); });
  QAbstractItemModel* model = list_->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, &ReadingPlace::OnRowsInserted);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &ReadingPlace::OnRowsRemoved);
  connect(model, &QAbstractItemModel::modelReset, this, &ReadingPlace::OnReset);
}

void ReadingPlace::OnScrolled(int value) {
  const int before = last_value_;
  last_value_ = value;
  if (placing_) return;
  const int maximum = list_->verticalScrollBar()->maximum();
  // The range shrank under the value (a re-layout under way): the user is still where they were.
  if (value == maximum && before > maximum) return;
  following_ = value >= maximum;
  if (!following_) top_row_ = value;
}

void ReadingPlace::OnRangeChanged(int maximum) {
  // Called before the scroll bar bounds its value to the new range.
  QScrollBar* scroll = list_->verticalScrollBar();
  placing_ = true;
  if (following_) {
    scroll->setValue(maximum);
  } else if (top_row_ <= maximum) {
    scroll->setValue(top_row_);
  }
  placing_ = false;
}

void ReadingPlace::OnRowsInserted(const QModelIndex& parent, int first, int last) {
  if (following_ || parent.isValid() || first > top_row_) return;
  top_row_ += last - first + 1;
  ShowTopRow();
}

void ReadingPlace::OnRowsRemoved(const QModelIndex& parent, int first, int last) {
  if (following_ || parent.isValid() || first > top_row_) return;
  // Rows above the one read move it up; when it went itself, the next row kept is read.
  top_row_ = last < top_row_ ? top_row_ - (last - first + 1) : first;
  ShowTopRow();
}

void ReadingPlace::OnReset() {
  following_ = true;
  top_row_ = 0;
}

void ReadingPlace::ShowTopRow() {
  QScrollBar* scroll = list_->verticalScrollBar();
  placing_ = true;
  scroll->setValue(std::min(top_row_, scroll->maximum()));
  placing_ = false;
}

}  // namespace tavro
