// A bare engine window showing a small page, started the way the program starts its own
// engine (same scene graph choice): the floor that bench/idle_bench.py compares Tavro with.
//   bare_view [X Y] [--early]
//   X Y: top-left corner of the window (1100x820 like the program's window); --early: choose
//   the scene graph before the application object, as the program does (no OpenGL driver in the
//   process without a GPU); without it, the engine's own start with the same scene graph.

#include <QApplication>
#include <QWebEngineView>
#include <cstdlib>
#include <cstring>

#include "shell/render_backend.h"

namespace {
const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body style="margin: 20px; font-family: Verdana, sans-serif; font-size: 12px;">
<h2>A bare engine window</h2>
<p>Nothing on this page changes.</p>
</body></html>)";
}  // namespace

int main(int argc, char** argv) {
  bool early = argc >= 2 && std::strcmp(argv[argc - 1], "--early") == 0;
  if (early) tavro::RenderBackend::ChooseBeforeApplication();
  QApplication application(argc, argv);
  tavro::RenderBackend::Apply();
  QWebEngineView view;
  view.setHtml(QString::fromUtf8(kPage));
  view.resize(1100, 820);
  if (argc >= 3 && std::strcmp(argv[1], "--early") != 0) view.move(std::atoi(argv[1]), std::atoi(argv[2]));
  view.show();
  return application.exec();
}
