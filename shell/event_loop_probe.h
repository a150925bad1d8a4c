#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

namespace tavro {

// Measures how late the window's event loop runs a timer that is due, for the bench scripts:
// every kPeriodMs it asks to be woken, and writes "MONOTONIC_MS LATENESS_US" per wake-up to a
// file. Created only when TAVRO_LOOP_PROBE names that file; the program never needs it.
class EventLoopProbe : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 20;

  // Starts probing when the variable is set; otherwise returns null.
  static EventLoopProbe* StartFromEnvironment(QObject* parent);

  EventLoopProbe(const QString& path, QObject* parent);

 private:
  void Arm();
  void Fired();

  QFile out_;
  QTimer timer_;
  QElapsedTimer armed_;
  QByteArray pending_;
  qint64 last_flush_ms_ = 0;
};

}  // namespace tavro
