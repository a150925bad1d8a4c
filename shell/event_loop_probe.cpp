#include "shell/event_loop_probe.h"

#include <time.h>

#include <algorithm>

namespace tavro {

namespace {

// The clock a bench script reads too (Python's time.monotonic), so both sides can line up.
qint64 MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

EventLoopProbe* EventLoopProbe::StartFromEnvironment(QObject* parent) {
  QString path = qEnvironmentVariable("TAVRO_LOOP_PROBE");
  return path.isEmpty() ? nullptr : new EventLoopProbe(path, parent);
}

EventLoopProbe::EventLoopProbe(const QString& path, QObject* parent) : QObject(parent), out_(path) {
  if (!out_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &EventLoopProbe::Fired);
  Arm();
}

void EventLoopProbe::Arm() {
  armed_.start();
  timer_.start(kPeriodMs);
}

void EventLoopProbe::Fired() {
  qint64 late_us = armed_.nsecsElapsed() / 1000 - qint64(kPeriodMs) * 1000;
  qint64 now_ms = MonotonicMs();
  pending_ +=
      QByteArray::number(now_ms) + ' ' + QByteArray::number(std::max<qint64>(late_us, 0)) + '\n';
  // Written in pieces, so the probe itself hardly loads the loop it measures.
  if (now_ms - last_flush_ms_ >= 500) {
    out_.write(pending_);
    out_.flush();
    pending_.clear();
    last_flush_ms_ = now_ms;
  }
  Arm();
}

}  // namespace tavro
