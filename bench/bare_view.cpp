// A bare engine window showing a small page, started the way the program starts its own
// engine (same scene graph choice): the floor that bench/idle_bench.py compares Tavro with.
//   bare_view [X Y] [--early] [--clock]
//   X Y: top-left corner of the window (1100x820 like the program's window).
//   --early: choose the scene graph before the application object, as the program does (no
//   OpenGL driver in the process without a GPU); without it, the engine's own start with the
//   same scene graph.
//   --clock: the page shows a clock that its own timer moves every second, so that the floor
//   includes the one frame a second that a moving clock costs any engine window.

#include <QApplication>
#include <QStringList>
#include <QWebEngineView>

#include "shell/render_backend.h"

namespace {
const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body style="margin: 20px; font-family: Verdana, sans-serif; font-size: 12px;">
<h2>A bare engine window</h2>
<p>Nothing on this page changes.</p>
</body></html>)";

const char kClockPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body style="margin: 20px; font-family: Verdana, sans-serif; font-size: 12px;">
<h2>A bare engine window</h2>
<p>The time: <span id="clock">—</span></p>
<script>
setInterval(function () {
  document.getElementById('clock').textContent = new Date().toLocaleTimeString();
}, 1000);
</script>
</body></html>)";
}  // namespace

int main(int argc, char** argv) {
  QStringList words;
  for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
  const bool early = words.removeAll(QStringLiteral("--early")) > 0;
  const bool clock = words.removeAll(QStringLiteral("--clock")) > 0;
  if (early) tavro::RenderBackend::ChooseBeforeApplication();
  QApplication application(argc, argv);
  tavro::RenderBackend::Apply();
  QWebEngineView view;
  view.setHtml(QString::fromUtf8(clock ? kClockPage : kPage));
  view.resize(1100, 820);
  if (words.size() >= 2) view.move(words[0].toInt(), words[1].toInt());
  view.show();
  return application.exec();
}
