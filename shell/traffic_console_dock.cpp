/*
 * Moves the traffic that the tap collects into the model piece by piece, and builds the panel in
 * which the user pauses, filters, copies and saves it. drain_timer_ runs Drain, which puts the
 * tap's entries behind those still in backlog_ and hands over to ShowSome; that gives the model
 * one piece and, while some are left, has next_piece_ call it again. A pause stops both steps, and
 * resuming drains at once. Copying and saving read the model, so they miss what still waits in the
 * tap or the backlog.
 */
#include "shell/traffic_console_dock.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "shell/reading_place.h"
#include "shell/save_file_prompt.h"
#include "shell/tavro_view.h"

namespace tavro {

namespace {

// Keeps the newest `max` entries; what goes is counted in one mark put in front, as the tap does.
void KeepNewest(std::deque<TrafficEntry>& entries, size_t max) {
  // Trimming leaves max + 1 entries, as the mark comes on top of the newest ones. With max 3 and
  // five entries, two go and four remain: the mark and the three newest.
  if (entries.size() <= max) return;
  TrafficEntry mark;
  mark.kind = TrafficEntry::Kind::kEarlierDropped;
  while (entries.size() > max) {
    const TrafficEntry& first = entries.front();
    // An older mark at the front stands for the lines it counted, not for one: if a mark of 7 and
    // one plain line go, the sum grows by 8. Count and time are read before pop_front, which
    // destroys the entry.
    mark.count += first.kind == TrafficEntry::Kind::kEarlierDropped ? first.count : 1;
    mark.time_ms = first.time_ms;
    entries.pop_front();
  }
  entries.push_front(std::move(mark));
}

}  // namespace

// The widgets are made without a parent; the layouts and setWidget give them one, so they are
// deleted with the panel. view may be null: the panel then hears no traffic.
TrafficConsoleDock::TrafficConsoleDock(CTavroView* view, QWidget* parent)
    : QDockWidget(QStringLiteral("Traffic console"), parent),
      view_(view),
      model_(new TrafficConsoleModel(this)),
      list_(new QListView),
      pause_button_(new QPushButton(QStringLiteral("Pause"))),
      filter_(new QLineEdit),
      hide_status_(new QCheckBox(QStringLiteral("Hide status lines"))),
      show_words_(new QCheckBox(QStringLiteral("In words"))),
      waiting_(new QLabel),
      answer_(new QLabel) {
  // The main window keeps the panel's place and visibility under this name.
  setObjectName(QStringLiteral("traffic_console"));

  auto* clear = new QPushButton(QStringLiteral("Clear"));
  auto* copy = new QPushButton(QStringLiteral("Copy"));
  auto* save = new QPushButton(QStringLiteral("Save as…"));
  pause_button_->setObjectName(QStringLiteral("pause"));
  clear->setObjectName(QStringLiteral("clear"));
  copy->setObjectName(QStringLiteral("copy"));
  save->setObjectName(QStringLiteral("save_as"));
  filter_->setObjectName(QStringLiteral("filter"));
  hide_status_->setObjectName(QStringLiteral("hide_status"));
  show_words_->setObjectName(QStringLiteral("show_words"));
  show_words_->setToolTip(QStringLiteral("Tell beside each line what it says (also its tool tip)"));
  list_->setObjectName(QStringLiteral("lines"));
  answer_->setObjectName(QStringLiteral("answer"));
  answer_->setTextFormat(Qt::PlainText);
  answer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  answer_->setWordWrap(true);
  answer_->setMinimumWidth(1);  // a long answer wraps instead of widening the panel
  answer_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  answer_->hide();
  pause_button_->setCheckable(true);
  filter_->setPlaceholderText(QStringLiteral("Filter"));
  filter_->setClearButtonEnabled(true);

  // Plain text rows in a fixed font; the list never interprets what the module sent.
  list_->setModel(model_);
  list_->setUniformItemSizes(true);
  // Laying out 20 000 rows at once would hold the window up under a flood; in pieces it does not.
  list_->setLayoutMode(QListView::Batched);
  list_->setBatchSize(2000);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setTextElideMode(Qt::ElideRight);
  // The list stays on the newest line until the user scrolls away from the end, and on the
  // line they read while old lines go, until they scroll back to the end.
  new ReadingPlace(list_);
  // The shortcut works while the list itself has the focus, so the same keys in the filter field
  // or on selected answer text still copy from there.
  auto* copy_keys = new QAction(list_);
  copy_keys->setShortcut(QKeySequence::Copy);
  copy_keys->setShortcutContext(Qt::WidgetShortcut);
  list_->addAction(copy_keys);

  auto* bar = new QHBoxLayout;
  bar->addWidget(pause_button_);
  bar->addWidget(clear);
  bar->addWidget(filter_, 1);
  bar->addWidget(hide_status_);
  bar->addWidget(show_words_);
  bar->addWidget(copy);
  bar->addWidget(save);
  bar->addWidget(waiting_);
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(bar);
  layout->addWidget(answer_);
  layout->addWidget(list_, 1);
  setWidget(body);

  connect(pause_button_, &QPushButton::toggled, this, &TrafficConsoleDock::SetPaused);
  connect(clear, &QPushButton::clicked, model_, &TrafficConsoleModel::Clear);
  connect(filter_, &QLineEdit::textChanged, model_, &TrafficConsoleModel::SetFilterText);
  connect(hide_status_, &QCheckBox::toggled, model_, &TrafficConsoleModel::SetHideStatusLines);
  connect(show_words_, &QCheckBox::toggled, model_, &TrafficConsoleModel::SetShowWords);
  connect(copy, &QPushButton::clicked, this, &TrafficConsoleDock::CopySelection);
  connect(copy_keys, &QAction::triggered, this, &TrafficConsoleDock::CopySelection);
  connect(save, &QPushButton::clicked, this, &TrafficConsoleDock::SaveAs);
  connect(model_, &TrafficConsoleModel::answerChanged, this, &TrafficConsoleDock::ShowAnswer);

  drain_timer_.setInterval(kHiddenDrainPeriodMs);
  connect(&drain_timer_, &QTimer::timeout, this, &TrafficConsoleDock::Drain);
  drain_timer_.start();
  connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    drain_timer_.setInterval(visible ? kDrainPeriodMs : kHiddenDrainPeriodMs);
    // What came while the panel was away is there the moment it opens.
    if (visible) Drain();
  });
  // With no interval the timer fires once the event loop has dealt with the events already
  // waiting, so painting and input get their turn between two pieces.
  next_piece_.setSingleShot(true);
  next_piece_.setInterval(0);
  connect(&next_piece_, &QTimer::timeout, this, &TrafficConsoleDock::ShowSome);

  // Comes last, when the model, the timers and the connections are ready. The session is given a
  // plain pointer to tap_, so the destructor has to take it back before the members go.
  if (view_) view_->session().AddLineObserver(&tap_);
}

TrafficConsoleDock::~TrafficConsoleDock() {
  // When the view went first, its link went with it and nothing reports any more.
  if (view_) view_->session().RemoveLineObserver(&tap_);
}

void TrafficConsoleDock::Drain() {
  if (paused_) {
    UpdatePauseState();
    return;
  }
  std::deque<TrafficEntry> entries = tap_.Drain();
  if (backlog_.empty()) {
    backlog_.swap(entries);
  } else {
    std::move(entries.begin(), entries.end(), std::back_inserter(backlog_));
  }
  // More than the console holds would only be shown to go again.
  KeepNewest(backlog_, TrafficConsoleModel::kMaxLines);
  ShowSome();
}

void TrafficConsoleDock::ShowSome() {
  // A next_piece_ shot that comes after a pause ends here and starts no other; the Drain of the
  // resume picks the backlog up again.
  if (paused_ || backlog_.empty()) return;
  // With 5000 entries waiting, three turns show 2000, 2000 and 1000.
  const auto end =
      backlog_.begin() + static_cast<std::ptrdiff_t>(std::min(kLinesPerTurn, backlog_.size()));
  std::deque<TrafficEntry> piece(std::make_move_iterator(backlog_.begin()),
                                 std::make_move_iterator(end));
  backlog_.erase(backlog_.begin(), end);
  model_->Append(piece);
  if (!backlog_.empty()) next_piece_.start();
}

void TrafficConsoleDock::SetPaused(bool paused) {
  paused_ = paused;
  // When the call did not come from the button, setChecked emits toggled and so enters this method
  // once more; the nested call finds the button already set and goes no deeper. paused_ is set
  // first so that the nested call sees the new state.
  pause_button_->setChecked(paused);
  pause_button_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  UpdatePauseState();
  if (!paused) Drain();
}

void TrafficConsoleDock::UpdatePauseState() {
  // Adds up both places where lines wait during a pause: 300 in the tap and 1200 left in backlog_
  // read "1500 new".
  waiting_->setText(paused_ ? QStringLiteral("%1 new").arg(tap_.Pending() + backlog_.size())
                            : QString());
}

void TrafficConsoleDock::OnTerminalCommand() {
  // The answer window is opened before show(), because a hidden panel drains the tap as it becomes
  // visible, and those lines are then judged against the new window.
  model_->MarkAnswersFrom(TrafficTap::NowMs());
  show();
  raise();
}

void TrafficConsoleDock::CopySelection() {
  // The selection may list its rows in the order they were picked, so they are sorted to read from
  // top to bottom.
  QModelIndexList selected = list_->selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& index : selected) lines << model_->ShownLine(index.row());
  if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void TrafficConsoleDock::ShowAnswer() {
  const QStringList lines = model_->answer_lines();
  answer_->setVisible(!lines.isEmpty());
  answer_->setText(QStringLiteral("Answer: ") + lines.join(QLatin1Char('\n')));
  answer_->setStyleSheet(model_->answer_has_error() ? QStringLiteral("color: #b00000;")
                                                    : QString());
}

bool TrafficConsoleDock::SaveTo(const QString& path, Rows rows) {
  // QSaveFile writes to a temporary file and puts it in the place of path at commit. A failed
  // write makes commit return false, and an existing file then stays as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  auto write = [&file](const QString& line) {
    file.write(line.toUtf8());
    file.write("\n", 1);
  };
  if (rows == Rows::kAll) {
    for (const QString& line : model_->AllSavedLines()) write(line);
  } else {
    const int count = model_->rowCount();
    for (int row = 0; row < count; ++row) write(model_->SavedLine(row));
  }
  return file.commit();
}

TrafficConsoleDock::Rows TrafficConsoleDock::AskWhichRows() {
  if (!model_->filtering()) return Rows::kAll;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Traffic console"),
                  QStringLiteral("The filter or \"Hide status lines\" hides some lines. Save "
                                 "every line, or only the lines shown?"),
                  QMessageBox::NoButton, this);
  QPushButton* all = box.addButton(QStringLiteral("All lines"), QMessageBox::AcceptRole);
  QPushButton* shown = box.addButton(QStringLiteral("Shown lines only"), QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(all);
  box.exec();
  // Both save buttons have the same role, so the button itself has to tell them apart. Cancel, or
  // closing the box, gives kNone.
  if (box.clickedButton() == all) return Rows::kAll;
  if (box.clickedButton() == shown) return Rows::kShown;
  return Rows::kNone;
}

void TrafficConsoleDock::SaveAs() {
  const Rows rows = AskWhichRows();
  if (rows == Rows::kNone) return;
  const SaveFilePrompt prompt{.caption = QStringLiteral("Save as…"),
                              .suggested_name = QStringLiteral("traffic.txt"),
                              .filter = QStringLiteral("Text files (*.txt);;All files (*)"),
                              .panel_title = QStringLiteral("Traffic console")};
  // The choice of rows is settled by now, but the lines are read when SaveTo runs, so the file
  // holds what the model has by then.
  prompt.Run(this, [this, rows](const QString& path) { return SaveTo(path, rows); });
}

}  // namespace tavro
