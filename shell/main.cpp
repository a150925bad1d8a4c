#include <QApplication>

#include "shell/main_frame.h"
#include "shell/tavro_app.h"

int main(int argc, char** argv) {
  tavro::CTavroApp::PrepareEngine();
  QApplication application(argc, argv);
  tavro::CTavroApp app;
  auto frame = app.InitInstance();
  return application.exec();
}
