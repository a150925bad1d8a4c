/*
 * Turns the tap's entries into text rows and keeps a bounded history, from which the filter and
 * the status switch pick what the view sees. Append makes a numbered line of each entry, stores
 * them all in lines_ and lists the numbers of those that pass in shown_; TrimFront then drops the
 * oldest and counts them in front_mark_, which is row 0 while it passes. The numbers in lines_ run
 * without gaps, and LineAtRow relies on that. MarkAnswersFrom opens a time window in which
 * received lines count as a command's answer.
 */
#include "shell/traffic_console_model.h"

#include <QColor>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "config/line_words.h"
#include "link/module_replies.h"
#include "shell/module_text.h"

namespace tavro {

namespace {

const QString kSentArrow = QStringLiteral("→ ");
const QString kReceivedArrow = QStringLiteral("← ");
const QString kAnswerArrow = QStringLiteral("⇐ ");
const QString kMarkDot = QStringLiteral("• ");
const QString kErrorMark = QStringLiteral("✗ ");

bool IsErrorReply(std::string_view bytes) {
  return bytes.substr(0, 4) == "#ERR";
}

QString EndText(EndReason reason) {
  switch (reason) {
    case EndReason::kUser:
      return QStringLiteral("session ended");
    case EndReason::kModuleClosed:
      return QStringLiteral("link lost (the module closed the connection)");
    case EndReason::kWatchdog:
      return QStringLiteral("link lost (the module stopped answering)");
    case EndReason::kProgramExit:
      return QStringLiteral("session ended (the program is closing)");
  }
  return QStringLiteral("session ended");
}

std::tm LocalTime(int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

int64_t FloorDiv(int64_t value, int64_t divisor) {
  // Division in C++ cuts towards zero, while the second that holds a time before 1970 lies below
  // it: -1500 / 1000 gives -1 and is corrected to -2, so that Milliseconds gets -1500 + 2000 =
  // 500. The divisor must be positive.
  int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

QString TwoDigits(int value) {
  return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

QString Milliseconds(int64_t time_ms) {
  return QString::number(time_ms - FloorDiv(time_ms, 1000) * 1000)
      .rightJustified(3, QLatin1Char('0'));
}

}  // namespace

// At least one line is allowed, because TrimFront reads the first line it keeps and would run past
// the end if none were left.
TrafficConsoleModel::TrafficConsoleModel(QObject* parent, size_t max_lines, size_t max_chars)
    : QAbstractListModel(parent),
      max_lines_(std::max<size_t>(max_lines, 1)),
      max_chars_(max_chars) {}

QString TrafficConsoleModel::DroppedText(uint64_t count) {
  return kMarkDot + QString::number(count) +
         (count == 1 ? QStringLiteral(" earlier line dropped")
                     : QStringLiteral(" earlier lines dropped"));
}

bool TrafficConsoleModel::InAnswerWindow(int64_t time_ms) const {
  return std::any_of(answer_windows_.begin(), answer_windows_.end(), [&](const auto& window) {
    return time_ms >= window.first && time_ms <= window.second;
  });
}

bool TrafficConsoleModel::InLatestWindow(int64_t time_ms) const {
  return !answer_windows_.empty() && time_ms >= answer_windows_.back().first &&
         time_ms <= answer_windows_.back().second;
}

// Marks a received line as an answer; the latest command's answer is kept apart, so that the
// panel can keep it in sight while status lines stream on.
void TrafficConsoleModel::TakeAsAnswer(Line& line) {
  line.answer = true;
  // Both arrows are two characters long, so the swap keeps the length of the text, and chars_
  // stays right for lines already stored. An error line keeps its own mark.
  if (!line.error) line.text.replace(0, kAnswerArrow.size(), kAnswerArrow);
  // A late reply that fits just an earlier command's window is marked as an answer but does not
  // join the text kept above the stream.
  if (!InLatestWindow(line.time_ms)) return;
  answer_lines_ << line.text;
  answer_has_error_ = answer_has_error_ || line.error;
  emit answerChanged();
}

TrafficConsoleModel::Line TrafficConsoleModel::MakeLine(const TrafficEntry& entry) {
  Line line;
  line.number = next_number_++;
  line.time_ms = entry.time_ms;
  switch (entry.kind) {
    case TrafficEntry::Kind::kSent:
      line.kind = LineKind::kSent;
      line.text = kSentArrow;
      AppendModuleText(line.text, entry.bytes);
      line.bytes = entry.bytes;
      break;
    case TrafficEntry::Kind::kReceived:
      line.kind = LineKind::kReceived;
      line.status = StatusReplyOf(entry.bytes).has_value();
      line.error = IsErrorReply(entry.bytes);
      line.text = line.error ? kErrorMark : kReceivedArrow;
      AppendModuleText(line.text, entry.bytes);
      line.bytes = entry.bytes;
      // The entry's own time decides, not the moment it is shown, so a reply that waited out a
      // pause can still be taken as an answer.
      if (!line.status && InAnswerWindow(entry.time_ms)) TakeAsAnswer(line);
      break;
    case TrafficEntry::Kind::kSessionStarted:
      line.text = kMarkDot + QStringLiteral("connected to ") + ModuleTextForDisplay(entry.bytes);
      break;
    case TrafficEntry::Kind::kSessionEnded:
      line.text = kMarkDot + EndText(entry.reason);
      break;
    case TrafficEntry::Kind::kLineDropped:
      line.text = kMarkDot + QStringLiteral("over-long line dropped (%1 bytes)").arg(entry.count);
      break;
    case TrafficEntry::Kind::kEarlierDropped:
      // Such an entry stands for several lines; TrimFront adds this number, not one, when the line
      // itself is dropped.
      line.lines = entry.count;
      line.text = DroppedText(entry.count);
      break;
  }
  return line;
}

bool TrafficConsoleModel::Passes(const Line& line) const {
  if (hide_status_lines_ && line.status) return false;
  if (filter_text_.isEmpty() || line.text.contains(filter_text_, Qt::CaseInsensitive)) return true;
  return show_words_ && WordsOf(line).contains(filter_text_, Qt::CaseInsensitive);
}

const QString& TrafficConsoleModel::WordsOf(const Line& line) const {
  // The words are worked out at the first request and kept in the line, since painting and
  // filtering may ask for them again and again. The bytes do not change after MakeLine, so the
  // words cannot go stale.
  if (!line.words) {
    switch (line.kind) {
      case LineKind::kSent:
        line.words = QString::fromStdString(SentLineWords(line.bytes));
        break;
      case LineKind::kReceived:
        line.words = QString::fromStdString(ReceivedLineWords(line.bytes));
        break;
      case LineKind::kMark:
        line.words = QString();
        break;
    }
  }
  return *line.words;
}

QString TrafficConsoleModel::ShownText(const Line& line) const {
  if (!show_words_) return line.text;
  const QString& words = WordsOf(line);
  return words.isEmpty() ? line.text : line.text + kWordsSeparator + words;
}

void TrafficConsoleModel::Append(const std::deque<TrafficEntry>& entries) {
  if (entries.empty()) return;
  std::vector<Line> fresh;
  fresh.reserve(entries.size());
  // The first pass counts, because beginInsertRows needs the range before anything changes: with
  // 10 rows shown and 3 of 5 entries passing, it announces rows 10 to 12. MakeLine may emit
  // answerChanged, which here still falls outside the insertion.
  size_t passing = 0;
  for (const TrafficEntry& entry : entries) {
    fresh.push_back(MakeLine(entry));
    if (Passes(fresh.back())) ++passing;
  }
  const int first_row = rowCount();
  if (passing > 0) beginInsertRows(QModelIndex(), first_row, first_row + int(passing) - 1);
  for (Line& line : fresh) {
    if (Passes(line)) shown_.push_back(line.number);
    chars_ += static_cast<size_t>(line.text.size());
    lines_.push_back(std::move(line));
  }
  if (passing > 0) endInsertRows();
  TrimFront();
}

void TrafficConsoleModel::TrimFront() {
  size_t going = 0;
  size_t going_chars = 0;
  uint64_t going_lines = 0;
  // Counts what has to go before touching anything. One line is kept even if it alone exceeds
  // max_chars_. With a limit of 3 lines and 5 held, going ends at 2.
  while (lines_.size() - going > max_lines_ ||
         (chars_ - going_chars > max_chars_ && lines_.size() - going > 1)) {
    going_chars += static_cast<size_t>(lines_[going].text.size());
    going_lines += lines_[going].lines;
    ++going;
  }
  if (going == 0) return;

  // Found out before the mark changes, as its row shifts the others: with the mark shown and two
  // visible lines going, rows 1 to 2 are removed.
  const bool mark_was_shown = front_mark_ && Passes(*front_mark_);
  const uint64_t first_kept = lines_[going].number;
  size_t shown_going = 0;
  while (shown_going < shown_.size() && shown_[shown_going] < first_kept) ++shown_going;
  const int offset = mark_was_shown ? 1 : 0;
  if (shown_going > 0) beginRemoveRows(QModelIndex(), offset, offset + int(shown_going) - 1);
  const int64_t last_gone_time = lines_[going - 1].time_ms;
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(going));
  shown_.erase(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(shown_going));
  chars_ -= going_chars;
  if (shown_going > 0) endRemoveRows();

  Line mark = front_mark_ ? *front_mark_ : Line{};
  // A new mark starts from zero so that it counts the dropped lines and not itself; when 5 lines
  // join a mark of 40, it says 45.
  if (!front_mark_) mark.lines = 0;
  mark.lines += going_lines;
  mark.time_ms = last_gone_time;
  mark.text = DroppedText(mark.lines);
  // Under a filter the new count may show a mark that was hidden, or hide one that was shown.
  const bool mark_shown = Passes(mark);
  // rowCount tests the mark's present text against the filter, so the swap has to happen between
  // the begin and end calls. With the filter "20", the mark appears when 19 dropped lines become
  // 20.
  if (mark_was_shown && !mark_shown) {
    beginRemoveRows(QModelIndex(), 0, 0);
    front_mark_ = std::move(mark);
    endRemoveRows();
  } else if (!mark_was_shown && mark_shown) {
    beginInsertRows(QModelIndex(), 0, 0);
    front_mark_ = std::move(mark);
    endInsertRows();
  } else {
    front_mark_ = std::move(mark);
    if (mark_shown) emit dataChanged(index(0), index(0));
  }
}

void TrafficConsoleModel::MarkAnswersFrom(int64_t time_ms) {
  // Only recent windows matter: lines arrive in order, seconds after their time at most.
  std::erase_if(answer_windows_,
                [&](const auto& window) { return window.second < time_ms - 60000; });
  answer_windows_.emplace_back(time_ms, time_ms + kAnswerWindowMs);
  answer_lines_.clear();
  answer_has_error_ = false;
  emit answerChanged();
  // A fast module may have answered before this call came.
  std::vector<Line*> early;
  // Walks back from the newest line and stops at the first one older than the command; the second
  // loop turns the order round, so that the answer reads as it came. The pointers hold because
  // nothing is added to or taken from lines_ meanwhile.
  for (auto line = lines_.rbegin(); line != lines_.rend() && line->time_ms >= time_ms; ++line) {
    if (line->kind != LineKind::kReceived || line->answer || line->status) continue;
    early.push_back(&*line);
  }
  for (auto at = early.rbegin(); at != early.rend(); ++at) {
    Line* line = *at;
    TakeAsAnswer(*line);
    auto shown = std::lower_bound(shown_.begin(), shown_.end(), line->number);
    if (shown != shown_.end() && *shown == line->number) {
      int row = int(shown - shown_.begin()) + ((front_mark_ && Passes(*front_mark_)) ? 1 : 0);
      emit dataChanged(index(row), index(row));
    }
  }
}

void TrafficConsoleModel::Clear() {
  beginResetModel();
  // next_number_ runs on, and the answer with its windows stays, so the latest answer can still be
  // shown above the emptied list.
  lines_.clear();
  shown_.clear();
  chars_ = 0;
  front_mark_.reset();
  endResetModel();
}

void TrafficConsoleModel::SetFilterText(const QString& text) {
  if (text == filter_text_) return;
  filter_text_ = text;
  Rebuild();
}

void TrafficConsoleModel::SetHideStatusLines(bool hide) {
  if (hide == hide_status_lines_) return;
  hide_status_lines_ = hide;
  Rebuild();
}

void TrafficConsoleModel::SetShowWords(bool show) {
  if (show == show_words_) return;
  show_words_ = show;
  // Under a filter the words decide rows too.
  Rebuild();
}

void TrafficConsoleModel::Rebuild() {
  beginResetModel();
  shown_.clear();
  for (const Line& line : lines_) {
    if (Passes(line)) shown_.push_back(line.number);
  }
  endResetModel();
}

const TrafficConsoleModel::Line* TrafficConsoleModel::LineAtRow(int row) const {
  if (row < 0) return nullptr;
  if (front_mark_ && Passes(*front_mark_)) {
    if (row == 0) return &*front_mark_;
    --row;
  }
  if (static_cast<size_t>(row) >= shown_.size()) return nullptr;
  // With the mark shown, row 3 becomes 2; if shown_[2] is 105 and the oldest line held has number
  // 100, the line is lines_[5].
  return &lines_[shown_[row] - lines_.front().number];
}

int TrafficConsoleModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(shown_.size()) + ((front_mark_ && Passes(*front_mark_)) ? 1 : 0);
}

QString TrafficConsoleModel::ShortTime(int64_t time_ms) const {
  int64_t second = FloorDiv(time_ms, 1000);
  // Neighbouring rows often share a second, so the text up to the point is kept, and the
  // conversion to local time runs again when the second changes.
  if (second != clock_second_) {
    std::tm local = LocalTime(second);
    clock_second_ = second;
    clock_text_ = TwoDigits(local.tm_hour) + QLatin1Char(':') + TwoDigits(local.tm_min) +
                  QLatin1Char(':') + TwoDigits(local.tm_sec) + QLatin1Char('.');
  }
  return clock_text_ + Milliseconds(time_ms);
}

QString TrafficConsoleModel::IsoTime(int64_t time_ms) const {
  std::tm local = LocalTime(FloorDiv(time_ms, 1000));
  long offset_minutes = local.tm_gmtoff / 60;
  QChar sign = offset_minutes < 0 ? QLatin1Char('-') : QLatin1Char('+');
  // The sign is written by itself, so the parts must not be negative: -12600 seconds become -210
  // minutes, then 210, and read -03:30.
  offset_minutes = std::labs(offset_minutes);
  return QString::number(local.tm_year + 1900).rightJustified(4, QLatin1Char('0')) +
         QLatin1Char('-') + TwoDigits(local.tm_mon + 1) + QLatin1Char('-') +
         TwoDigits(local.tm_mday) + QLatin1Char('T') + ShortTime(time_ms) + sign +
         TwoDigits(int(offset_minutes / 60)) + QLatin1Char(':') +
         TwoDigits(int(offset_minutes % 60));
}

QString TrafficConsoleModel::ShownLine(int row) const {
  const Line* line = LineAtRow(row);
  return line ? ShortTime(line->time_ms) + QLatin1Char(' ') + ShownText(*line) : QString();
}

QStringList TrafficConsoleModel::AllSavedLines() const {
  QStringList all;
  // Goes in even when the filter hides it, so that the file tells of the lines missing at its
  // start.
  if (front_mark_) all << IsoTime(front_mark_->time_ms) + QLatin1Char(' ') + front_mark_->text;
  for (const Line& line : lines_) all << IsoTime(line.time_ms) + QLatin1Char(' ') + ShownText(line);
  return all;
}

QString TrafficConsoleModel::SavedLine(int row) const {
  const Line* line = LineAtRow(row);
  return line ? IsoTime(line->time_ms) + QLatin1Char(' ') + ShownText(*line) : QString();
}

QVariant TrafficConsoleModel::data(const QModelIndex& index, int role) const {
  const Line* line = index.isValid() ? LineAtRow(index.row()) : nullptr;
  if (line == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return ShownLine(index.row());
    case Qt::BackgroundRole:
      if (line->error) return QColor(255, 214, 214);
      if (line->answer) return QColor(255, 243, 176);
      return {};
    case Qt::ForegroundRole:
      if (line->error) return QColor(176, 0, 0);
      if (line->kind == LineKind::kMark) return QColor(112, 112, 112);
      if (line->kind == LineKind::kSent) return QColor(0, 72, 150);
      return {};
    case kAnswerRole:
      return line->answer;
    case kMarkRole:
      return line->kind == LineKind::kMark;
    case kErrorRole:
      return line->error;
    case Qt::ToolTipRole:
    case kWordsRole: {
      const QString& words = WordsOf(*line);
      // An empty value gives no tool tip at all. The words are worked out here even while the
      // switch for them is off.
      if (words.isEmpty()) return {};
      return words;
    }
    default:
      return {};
  }
}

}  // namespace tavro
