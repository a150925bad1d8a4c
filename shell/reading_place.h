#pragma once

#include <QObject>

class QListView;
class QModelIndex;

namespace tavro {

// Keeps a list of log lines on its newest row until the user scrolls away from the end, and
// then on the row the user scrolled to, until they scroll back to the end.
//
// The row read stays in sight while rows come and go above it (a full list drops its oldest
// rows with every new one) and through the list's own re-layouts: a batched layout shrinks the
// scroll range for a moment and the scroll bar clamps its value, which is neither the user
// leaving their place nor reaching the end. A new set of rows (a reset, as a new filter makes)
// shows the newest row again.
//
// The list scrolls a row at a time, so the scroll value is the top row.
class ReadingPlace : public QObject {
  Q_OBJECT
 public:
  // Attach once the list has its model.
  explicit ReadingPlace(QListView* list);

 private:
  void OnScrolled(int value);
  void OnRangeChanged(int maximum);
  void OnRowsInserted(const QModelIndex& parent, int first, int last);
  void OnRowsRemoved(const QModelIndex& parent, int first, int last);
  void OnReset();
  void ShowTopRow();

  QListView* list_;
  bool following_ = true;
  int top_row_ = 0;           // the row the user reads, while not following
  int last_value_ = 0;        // the scroll value before the latest change
  bool placing_ = false;      // the value is being set from here
};

}  // namespace tavro
