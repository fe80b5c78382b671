#include "app/ProgramSetup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

#include <cstdio>

namespace {

QtMessageHandler QtsHandler = nullptr;

bool IsHarmless(QtMsgType type, const QString& message) {
  return type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void PassOnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (IsHarmless(type, message)) return;
  if (QtsHandler != nullptr) {
    QtsHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void QuietHarmlessQtMessages() {
  QtMessageHandler previous = qInstallMessageHandler(PassOnMessage);
  // Installed twice, the handler must not pass messages on to itself.
  if (previous != PassOnMessage) QtsHandler = previous;
}

void SetUpApplication(QApplication& application) {
  QApplication::setApplicationName("Orvex Monitor");
  auto* translator = new QTranslator(&application);
  if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;  // not installed: Qt's texts stay as they are
}
