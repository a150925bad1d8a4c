#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QTimer>
#include <deque>

#include "session/traffic_tap.h"
#include "shell/traffic_console_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace tavro {

class CTavroView;

// The "Traffic console" panel: every line to and from the module, live, with its time and
// direction, and the session marks. The link reports into a tap of its own; the panel takes
// what has come every 100 ms while it is shown (once a second while hidden, so that an idle
// window is not woken ten times a second for nobody), so a module that talks at full speed
// costs the window one batch per period, never a signal per line.
//
// Pause stops taking (the tap keeps collecting, within its bound); the filter and the switch
// that hides the module's periodic status lines choose what is shown; "In words" tells each line
// beside it; Copy takes the lines as
// shown, and "Save as…" asks, while rows are hidden, whether to save them all or the shown ones.
// The latest terminal command's answer stays in sight above the stream.
class TrafficConsoleDock : public QDockWidget {
  Q_OBJECT
 public:
  static constexpr int kDrainPeriodMs = 100;
  static constexpr int kHiddenDrainPeriodMs = 1000;
  // Lines shown per turn of the event loop: a big batch is shown in pieces, so that the window
  // answers in between.
  static constexpr size_t kLinesPerTurn = 2000;

  explicit TrafficConsoleDock(CTavroView* view, QWidget* parent = nullptr);
  ~TrafficConsoleDock() override;

  TrafficConsoleModel& model() { return *model_; }
  TrafficTap& tap() { return tap_; }
  bool paused() const { return paused_; }

  void SetPaused(bool paused);
  // The selected rows as shown, one per line, to the clipboard.
  void CopySelection();
  // Writes the shown rows (or every line held) with their full dates, UTF-8, one per line.
  enum class Rows { kShown, kAll, kNone };
  bool SaveTo(const QString& path, Rows rows = Rows::kShown);
  // What "Save as…" writes: every line when nothing is hidden, else the user's choice in a box
  // (kNone: cancelled).
  Rows AskWhichRows();
  // The line above the stream with the latest terminal command's answer.
  QLabel* answer() const { return answer_; }

 public slots:
  // A terminal command is going out: show the panel and mark what comes back.
  void OnTerminalCommand();

 private:
  void Drain();
  void ShowSome();
  void SaveAs();
  void UpdatePauseState();
  void ShowAnswer();

  QPointer<CTavroView> view_;
  TrafficTap tap_;
  TrafficConsoleModel* model_;
  QListView* list_;
  QPushButton* pause_button_;
  QLineEdit* filter_;
  QCheckBox* hide_status_;
  QCheckBox* show_words_;
  QLabel* waiting_;
  QLabel* answer_;
  QTimer drain_timer_;
  QTimer next_piece_;
  std::deque<TrafficEntry> backlog_;  // taken from the tap, not shown yet
  bool paused_ = false;
};

}  // namespace tavro
