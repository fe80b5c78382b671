// The application as the program sets it up: Qt's own dialogs and buttons speak Russian
// whatever the user's locale, as the program's own texts do, and a normal start of the real
// program writes nothing to its standard error.

#include "app/ProgramSetup.h"

#include "support/ManagedDisplay.h"
#include "support/PrivateBus.h"
#include "support/TestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <unistd.h>

namespace {

// A caption without its mnemonic marks.
QString Plain(QString text) { return text.remove(u'&'); }

TEST(ProgramSetup, QtsOwnDialogsAndButtonsSpeakRussianWhateverTheLocale) {
  QApplication& application = TestApplication();
  // A user whose desktop speaks English.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  SetUpApplication(application);

  // The reopen question of the settings window.
  QMessageBox question(QMessageBox::Warning, "Orvex монитор", "?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(Plain(question.button(QMessageBox::Yes)->text()).toStdString(), "Да");
  EXPECT_EQ(Plain(question.button(QMessageBox::No)->text()).toStdString(), "Нет");

  // The places-file chooser of the template window.
  QFileDialog chooser(nullptr, QString::fromUtf8("Файл меток Google Earth"), QDir::homePath(), "*.kml");
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  auto* buttons = chooser.findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(Plain(buttons->button(QDialogButtonBox::Open)->text()).toStdString(), "Открыть");
  EXPECT_EQ(Plain(buttons->button(QDialogButtonBox::Cancel)->text()).toStdString(), "Отмена");
  struct Caption {
    const char* Label;
    const char* Text;
  };
  const Caption captions[] = {
      {"lookInLabel", "Перейти к:"}, {"fileNameLabel", "Имя файла:"}, {"fileTypeLabel", "Типы файлов:"}};
  for (const Caption& c : captions) {
    auto* label = chooser.findChild<QLabel*>(c.Label);
    ASSERT_NE(label, nullptr) << c.Label;
    EXPECT_EQ(Plain(label->text()).toStdString(), c.Text) << c.Label;
  }

  // The edit menu of a text field.
  QLineEdit field;
  std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  QStringList items;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) items << Plain(action->text().section(u'\t', 0, 0));
  EXPECT_EQ(items.join(u'|').toStdString(),
            "Отменить действие|Повторить действие|Вырезать|Копировать|Вставить|Удалить|Выделить всё");
  QLocale::setDefault(QLocale::system());
}

// The program started as outside a desktop session with a bare X server: no tray host, no
// StatusNotifierItem watcher, no XDG_RUNTIME_DIR, a session bus. It comes up, serves its window
// on the bus and ends on SIGTERM with status 0, and writes nothing to its standard error or
// output on the way: nothing that the user would have to look up.
TEST(ProgramSetup, StartWithoutTrayOrRuntimeFolderPrintsNothing) {
  TestApplication();
  TManagedDisplay display;
  ASSERT_TRUE(display.IsUp()) << display.Failure();
  // Named here: the application's name, which a default folder name takes, holds a blank, and
  // a bus address must not.
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvex-start-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("services")));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("program")));
  TPrivateBus bus(dir.path(), dir.filePath(QStringLiteral("services")));
  ASSERT_TRUE(bus.Start(10000));
  const QString program = dir.filePath(QStringLiteral("program/orvex-monitor"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEX_BINARY_DIR "/app/orvex-monitor"), program));

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.Name()));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
  QProcess monitor;
  monitor.setProcessEnvironment(environment);
  monitor.start(program, {});
  ASSERT_TRUE(monitor.waitForStarted());

  // Up once its window is on the bus, the start's last step.
  QDBusConnection watch = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("start-watch"));
  const QString window = QStringLiteral("org.orvex.window.TOrvexMonitorForm");
  QElapsedTimer waited;
  waited.start();
  bool up = false;
  while (!up && monitor.state() == QProcess::Running && waited.elapsed() < 60000) {
    up = watch.interface()->isServiceRegistered(window).value();
    if (!up) QThread::msleep(50);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("start-watch"));
  EXPECT_TRUE(up) << "the program did not come up; without XDG_RUNTIME_DIR its single-instance lock lies in "
                  << "/tmp/orvex-" << ::geteuid() << ", where another monitor of this user may hold it";
  // The moments after the start, when the tray and the desktop would answer.
  QThread::msleep(1000);
  monitor.terminate();
  ASSERT_TRUE(monitor.waitForFinished(30000));
  EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(monitor.exitCode(), 0);
  EXPECT_EQ(monitor.readAllStandardError().toStdString(), "");
  EXPECT_EQ(monitor.readAllStandardOutput().toStdString(), "");
}

}  // namespace
