#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "session/traffic_tap.h"

namespace tavro {

// The lines of the traffic console: the newest entries of the tap, each as one line of plain
// text, "HH:MM:SS.mmm", a direction and the text:
//   "→" a line sent to the module, "←" a line received, "⇐" a line received within two seconds
//   of a terminal command that can be its answer (the module's periodic status lines cannot),
//   "✗" an error the module answered ("#ERR,…"), "•" a mark (session, dropped lines).
// A saved line is the same with the full local date and time in ISO 8601 in front.
//
// Holds the last kMaxLines entries and at most kMaxChars characters of their text; what goes
// is counted by one "N earlier lines dropped" mark at the top. A text filter and a switch that
// hides the module's periodic status lines choose which rows are shown.
//
// Every line either way can be read in words ("switch relay 1 on", "TMP_1 23.58 °C, …"): always
// as its tool tip, and beside the line while the words are switched on, when they are copied,
// saved and found by the filter as well. The words are worked out when a line is first shown.
class TrafficConsoleModel : public QAbstractListModel {
  Q_OBJECT
 public:
  static constexpr size_t kMaxLines = 20000;
  static constexpr size_t kMaxChars = size_t{4} << 20;
  static constexpr int64_t kAnswerWindowMs = 2000;

  enum Role { kAnswerRole = Qt::UserRole + 1, kMarkRole, kErrorRole, kWordsRole };

  // Stands between a line and its words.
  static inline const QString kWordsSeparator = QStringLiteral("  —  ");

  explicit TrafficConsoleModel(QObject* parent = nullptr, size_t max_lines = kMaxLines,
                               size_t max_chars = kMaxChars);

  // Adds a batch from the tap, oldest first.
  void Append(const std::deque<TrafficEntry>& entries);

  // A terminal command went out at `time_ms`: lines received from then on for two seconds are
  // its likely answer.
  void MarkAnswersFrom(int64_t time_ms);

  // The lines that answered the latest terminal command, as shown; empty before any.
  QStringList answer_lines() const { return answer_lines_; }
  bool answer_has_error() const { return answer_has_error_; }

  void Clear();
  void SetFilterText(const QString& text);
  void SetHideStatusLines(bool hide);
  void SetShowWords(bool show);
  bool show_words() const { return show_words_; }
  QString filter_text() const { return filter_text_; }
  bool hide_status_lines() const { return hide_status_lines_; }

  // The shown rows, as shown and as saved.
  QString ShownLine(int row) const;
  QString SavedLine(int row) const;
  // Every line held as saved, whatever the filter and the status switch hide.
  QStringList AllSavedLines() const;
  // A filter or the status switch hides rows.
  bool filtering() const { return hide_status_lines_ || !filter_text_.isEmpty(); }
  // Every entry held, shown or not (the drop mark included).
  size_t held() const { return lines_.size() + (front_mark_ ? 1 : 0); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;

 signals:
  // answer_lines() changed.
  void answerChanged();

 public:
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  enum class LineKind : uint8_t { kSent, kReceived, kMark };

  struct Line {
    uint64_t number = 0;  // counts every line ever held, so rows can find their line
    int64_t time_ms = 0;
    LineKind kind = LineKind::kMark;
    bool status = false;  // a periodic status line
    bool answer = false;  // received within an answer window
    bool error = false;   // the module's "#ERR" reply
    uint64_t lines = 1;   // how many lines go when this one goes (a drop mark stands for many)
    QString text;         // direction and text, as shown after the time
    std::string bytes;    // a line either way: as sent or received, for its words
    mutable std::optional<QString> words;  // worked out when first asked for
  };

  Line MakeLine(const TrafficEntry& entry);
  bool InAnswerWindow(int64_t time_ms) const;
  bool InLatestWindow(int64_t time_ms) const;
  void TakeAsAnswer(Line& line);
  bool Passes(const Line& line) const;
  const QString& WordsOf(const Line& line) const;
  // The line after its time, with its words while they are shown.
  QString ShownText(const Line& line) const;
  const Line* LineAtRow(int row) const;
  void TrimFront();
  void Rebuild();
  QString ShortTime(int64_t time_ms) const;
  QString IsoTime(int64_t time_ms) const;
  static QString DroppedText(uint64_t count);

  const size_t max_lines_;
  const size_t max_chars_;
  std::deque<Line> lines_;
  size_t chars_ = 0;
  uint64_t next_number_ = 0;
  std::optional<Line> front_mark_;  // what went from the front, before lines_
  std::deque<uint64_t> shown_;      // numbers of the lines in lines_ that pass the filter
  std::vector<std::pair<int64_t, int64_t>> answer_windows_;
  QStringList answer_lines_;
  bool answer_has_error_ = false;
  QString filter_text_;
  bool hide_status_lines_ = false;
  bool show_words_ = false;

  // The clock part of the last second formatted: rows are painted many times a second.
  mutable int64_t clock_second_ = INT64_MIN;
  mutable QString clock_text_;
};

}  // namespace tavro
