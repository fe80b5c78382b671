#include "support/TestApp.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryFile>

namespace {

// Points the offscreen platform at a description of a 1280 x 1024 screen; kept for the whole
// run, as programs that the tests start find the same screen through the variable.
void SizeTheOffscreenScreen() {
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return;
  static QTemporaryFile description(QStringLiteral("/tmp/orvex-offscreen-XXXXXX.json"));
  if (!description.open()) return;
  description.write(R"({"screens": [{"name": "OffscreenScreen", "x": 0, "y": 0, "width": 1280, "height": 1024,
                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  description.flush();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + description.fileName().toLocal8Bit());
}

}  // namespace

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "orvex-test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    if (QApplication::instance()) return static_cast<QApplication*>(nullptr);
    SizeTheOffscreenScreen();
    return new QApplication(argc, argv);
  }();
  (void)application;
  return *qApp;
}
