/*
 * Prepares the start of the program around its QApplication. A Qt message handler drops one
 * harmless warning and passes every other message to the handler it replaced, or writes it to
 * stderr. SIGPIPE and SIGXFSZ are ignored. The lock folder and then the program folder are looked
 * up, and a refusal text is built when one is missing. The application gets its name, icon and
 * Qt's translation. QuietHarmlessQtMessages runs before the QApplication is made; SetUpApplication
 * needs one.
 */
#include "app/ProgramSetup.h"

#include "platform/NamedMutex.h"
#include "shell/ExeDir.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <QtGlobal>

#include <csignal>
#include <cstdio>

// The icon lives in a static library: naming the resource makes the linker keep it. (The macro
// declares a function and must stand outside any namespace.)
static void LoadProgramIconResources() { Q_INIT_RESOURCE(ProgramIcon); }

namespace {

// The handler that was installed before PassOnMessage; while it is null, PassOnMessage formats and
// writes each message itself.
QtMessageHandler QtsHandler = nullptr;

bool IsHarmless(QtMsgType type, const QString& message) {
  return type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void PassOnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The harmless warning is dropped before it is passed on, so the earlier handler never receives
  // it.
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

void IgnoreSignalsOfFailedWrites() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

TProgramPlaces FindProgramPlaces() {
  TProgramPlaces places;
  std::string error;
  // The lock folder is checked first; when it is missing, the program folder is not looked up and
  // error holds the reason.
  if (TNamedMutex::LockFolder(&error).empty()) {
    places.Refusal = QString::fromUtf8(
                         "Программа не запущена: нет папки для её файлов блокировки, которую мог бы "
                         "менять только этот пользователь.\n%1.")
                         .arg(QString::fromStdString(error));
    return places;
  }
  places.ExeDir = FindExeDir(&error);
  if (places.ExeDir.empty())
    places.Refusal = QString::fromUtf8(
                         "Программа не запущена: нет папки для её настроек и журнала, которую мог бы "
                         "менять только этот пользователь.\n%1.")
                         .arg(QString::fromStdString(error));
  return places;
}

// A QApplication is made here only so that the message box can be shown; stderr is flushed first
// so the text is out before Qt starts.
int RefuseToStart(int& argc, char** argv, const QString& refusal) {
  std::fprintf(stderr, "%s\n", refusal.toLocal8Bit().constData());
  std::fflush(stderr);
  QApplication application(argc, argv);
  SetUpApplication(application);
  QMessageBox::critical(nullptr, QString::fromUtf8("Orvex монитор"), refusal);
  return 1;
}

QIcon ProgramIcon() {
  LoadProgramIconResources();
  QIcon icon;
  // For example, size 32 adds :/program/104-32.png as a 32×32 image.
  for (int size : {16, 32, 48})
    icon.addFile(QStringLiteral(":/program/104-%1.png").arg(size), QSize(size, size));
  return icon;
}

void SetUpApplication(QApplication& application) {
  QApplication::setApplicationName("Orvex Monitor");
  QApplication::setWindowIcon(ProgramIcon());
  // Parented to the application, which then owns the installed translator.
  auto* translator = new QTranslator(&application);
  if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;  // not installed: Qt's texts stay as they are
}
