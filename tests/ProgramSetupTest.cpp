// The application as the program sets it up: Qt's own dialogs and buttons speak Russian
// whatever the user's locale, as the program's own texts do, and every window bears the
// program's icon. The program's start: a closed error output does not end it, it starts only
// where its locks and files lie in folders that no other user can change, telling why where
// there are none, and a normal start writes nothing to its error output.

#include "app/ProgramSetup.h"

#include "app/WindowFactory.h"
#include "support/FakeMonitor.h"
#include "support/ManagedDisplay.h"
#include "support/PrivateBus.h"
#include "support/TempFolder.h"
#include "support/TestApp.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <QImage>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

TEST(ProgramSetup, EveryWindowBearsTheProgramsIcon) {
  QApplication& application = TestApplication();
  SetUpApplication(application);
  TTempFolder folder("orvex-icon");
  ASSERT_TRUE(folder.IsCreated());
  TFakeMonitor monitor(folder.Path() + "/");
  const QImage telephone =
      QImage(ORVEX_SOURCE_DIR "/platform/icons/104-32.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_FALSE(telephone.isNull());
  for (TWindowKind kind : {TWindowKind::ShowSms, TWindowKind::Sms, TWindowKind::Config, TWindowKind::About,
                           TWindowKind::SmsTemplate}) {
    std::unique_ptr<QWidget> window(MakeProgramWindow(kind, monitor));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    const QIcon icon = window->windowIcon();
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}})) << int(kind);
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), telephone)
        << int(kind);
  }
}

// ---- The program's start ---------------------------------------------------------------------

// A copy of the program in a folder of its own, started with the environment given, its error
// output to `errorFd`; as the user "nobody" when `unprivileged` and this test runs as root.
class TProgramRun {
public:
  TProgramRun(const std::string& program, std::vector<std::string> environment, int errorFd, bool unprivileged)
      : TProgramRun(std::vector<std::string>{program}, std::move(environment), errorFd, unprivileged) {}
  TProgramRun(std::vector<std::string> command, std::vector<std::string> environment, int errorFd, bool unprivileged) {
    if (unprivileged && geteuid() == 0)
      command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    std::vector<char*> argv, envp;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    if (posix_spawnp(&Pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TProgramRun() {
    if (Pid > 0 && !Ended()) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
    }
  }
  bool Started() const { return Pid > 0; }
  // Whether the program has ended; Status then says how.
  bool Ended() {
    if (Done) return true;
    Done = waitpid(Pid, &Status, WNOHANG) == Pid;
    return Done;
  }
  void Stop() { kill(Pid, SIGTERM); }

  pid_t Pid = -1;
  int Status = 0;
  bool Done = false;
};

// The calling environment without the variables named, with those given ("name=value") in
// place of their own.
std::vector<std::string> Environment(const std::vector<std::string>& without, const std::vector<std::string>& with) {
  std::vector<std::string> names = without;
  names.push_back("QT_QPA_PLATFORM");
  for (const std::string& variable : with) names.push_back(variable.substr(0, variable.find('=')));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    bool drop = false;
    for (const std::string& name : names) drop = drop || variable.rfind(name + "=", 0) == 0;
    if (!drop) environment.push_back(variable);
  }
  // Offscreen unless a platform is given.
  bool platform = false;
  for (const std::string& variable : with) platform = platform || variable.rfind("QT_QPA_PLATFORM=", 0) == 0;
  if (!platform) environment.push_back("QT_QPA_PLATFORM=offscreen");
  environment.insert(environment.end(), with.begin(), with.end());
  return environment;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ReadAvailable(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) break;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

class ProgramStartTest : public ::testing::Test {
protected:
  TTempFolder Program{"orvex-start"};
  TTempFolder Runtime{"orvex-start-run"};
  std::string Binary;

  void SetUp() override {
    ASSERT_TRUE(Program.IsCreated() && Runtime.IsCreated());
    Binary = Program.Path() + "/orvex-monitor";
    std::filesystem::copy_file(ORVEX_BINARY_DIR "/app/orvex-monitor", Binary);
  }
  std::string Ini() const { return Program.Path() + "/OrvexMonitor.ini"; }
  bool SettingsWritten() const { return ReadWholeFile(Ini()).find("WriteDebugLog=") != std::string::npos; }
};

// Its error output gone (a closed terminal, a reader that ended), the program goes on: the
// warning about a log file that is a named pipe fails to be written, and the program ends only
// when it is told to, as it always does.
TEST_F(ProgramStartTest, AClosedErrorOutputDoesNotEndTheProgram) {
  ASSERT_EQ(mkfifo((Program.Path() + "/OrvexMonitor.log").c_str(), 0600), 0);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  TProgramRun run(Binary, Environment({}, {"XDG_RUNTIME_DIR=" + Runtime.Path()}), fds[1], false);
  close(fds[0]);  // no one reads what the program writes there
  close(fds[1]);
  ASSERT_TRUE(run.Started());
  // The settings are written before the log is looked at, and the program listens for its stop.
  ASSERT_TRUE(WaitFor([&] { return SettingsWritten() || run.Ended(); }));
  ASSERT_FALSE(run.Ended() && WIFSIGNALED(run.Status)) << "ended by signal " << WTERMSIG(run.Status);
  run.Stop();
  ASSERT_TRUE(WaitFor([&] { return run.Ended(); }));
  EXPECT_TRUE(WIFEXITED(run.Status)) << "ended by signal " << (WIFSIGNALED(run.Status) ? WTERMSIG(run.Status) : 0);
  EXPECT_EQ(WIFEXITED(run.Status) ? WEXITSTATUS(run.Status) : -1, 0);
}

// Under a file-size limit (ulimit -f) that its settings file does not fit, the program's writes
// fail and it goes on until it is told to stop, as it always does.
TEST_F(ProgramStartTest, AFileSizeLimitFailsTheWritesAndDoesNotEndTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  TProgramRun run(std::vector<std::string>{"prlimit", "--fsize=64", "--", Binary},
                  Environment({}, {"XDG_RUNTIME_DIR=" + Runtime.Path()}), fds[1], false);
  close(fds[1]);
  ASSERT_TRUE(run.Started());
  // The settings are written first thing, and they do not fit: the program goes on all the same.
  EXPECT_FALSE(WaitFor([&] { return run.Ended(); }, 3000))
      << (WIFSIGNALED(run.Status) ? "ended by signal " + std::to_string(WTERMSIG(run.Status))
                                  : std::string("ended by itself"));
  run.Stop();
  ASSERT_TRUE(WaitFor([&] { return run.Ended(); }));
  EXPECT_EQ(WIFEXITED(run.Status) ? WEXITSTATUS(run.Status) : -1, 0);
  ReadAvailable(fds[0]);
  close(fds[0]);
}

// Where no folder that only this user can change is to be had, the program says why, on its
// error output and in a message box, instead of using a folder of /tmp; run as root, the user
// is "nobody", for whom the program's own folder is not writable.
TEST_F(ProgramStartTest, WithoutAFolderOfItsOwnTheProgramSaysWhyAndDoesNotStart) {
  if (geteuid() == 0) {
    ASSERT_TRUE(GiveToUnprivilegedUser(Runtime.Path()));
  }
  ASSERT_EQ(chmod(Program.Path().c_str(), geteuid() == 0 ? 0755 : 0555), 0);
  struct Case {
    const char* What;
    std::vector<std::string> Without;
    std::vector<std::string> With;
    const char* Says;
  };
  const Case cases[] = {
      {"no runtime folder and no home", {"XDG_RUNTIME_DIR", "HOME"}, {}, "для её файлов блокировки"},
      {"no home for the files", {"HOME", "XDG_DATA_HOME"}, {"XDG_RUNTIME_DIR=" + Runtime.Path()}, "для её настроек"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    TProgramRun run(Binary, Environment(c.Without, c.With), fds[1], true);
    close(fds[1]);
    ASSERT_TRUE(run.Started());
    std::string said;
    WaitFor([&] {
      said += ReadAvailable(fds[0]);
      return said.find("Программа не запущена") != std::string::npos || SettingsWritten() || run.Ended();
    });
    close(fds[0]);
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    EXPECT_FALSE(SettingsWritten());
  }
  chmod(Program.Path().c_str(), 0755);
}

// Another user cannot keep the program from starting by making the folder where its locks were
// once looked for without XDG_RUNTIME_DIR (/tmp/orvex-<uid>): the program starts with its locks
// in the user's home. Root plays the other user and "nobody" the user.
TEST_F(ProgramStartTest, AnotherUsersFolderDoesNotKeepTheProgramFromStarting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_TRUE(GiveToUnprivilegedUser(Program.Path()) && GiveToUnprivilegedUser(Runtime.Path()));
  const TForeignFolder foreign("/tmp/orvex-65534");
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  TProgramRun run(Binary, Environment({"XDG_RUNTIME_DIR"}, {"HOME=" + Runtime.Path()}), fds[1], true);
  close(fds[1]);
  ASSERT_TRUE(run.Started());
  EXPECT_TRUE(WaitFor([&] { return SettingsWritten() || run.Ended(); }));
  EXPECT_TRUE(SettingsWritten()) << ReadAvailable(fds[0]);
  EXPECT_FALSE(run.Ended()) << "the program ended at start";
  close(fds[0]);
}

// Started as outside a desktop session on a bare X server (no tray host, no StatusNotifierItem
// watcher, no XDG_RUNTIME_DIR) with a session bus, the program comes up, serves its window on
// the bus and ends on SIGTERM with status 0, and writes nothing to its error output on the way:
// nothing that the user would have to look up.
TEST_F(ProgramStartTest, AStartWithoutTrayOrRuntimeFolderWritesNothingToTheErrorOutput) {
  TestApplication();
  TManagedDisplay display;
  ASSERT_TRUE(display.IsUp()) << display.Failure();
  TTempFolder busFolder("orvex-start-bus");
  ASSERT_TRUE(busFolder.IsCreated());
  const QString busPath = QString::fromStdString(busFolder.Path());
  ASSERT_TRUE(QDir(busPath).mkpath(QStringLiteral("services")));
  TPrivateBus bus(busPath, busPath + QStringLiteral("/services"));
  ASSERT_TRUE(bus.Start(10000));
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  TProgramRun run(Binary,
                  Environment({"XDG_RUNTIME_DIR"},
                              {"HOME=" + Runtime.Path(), "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.Name(),
                               "DBUS_SESSION_BUS_ADDRESS=" + bus.Address().toStdString()}),
                  fds[1], false);
  close(fds[1]);
  ASSERT_TRUE(run.Started());
  std::string said;
  // Up once its window is on the bus, the start's last step.
  QDBusConnection watch = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("start-watch"));
  const QString window = QStringLiteral("org.orvex.window.TOrvexMonitorForm");
  EXPECT_TRUE(WaitFor([&] {
    said += ReadAvailable(fds[0]);
    return run.Ended() || watch.interface()->isServiceRegistered(window).value();
  }, 60000));
  QDBusConnection::disconnectFromBus(QStringLiteral("start-watch"));
  ASSERT_FALSE(run.Ended()) << "the program ended at start: " << said;
  // The moments after the start, when a tray and a desktop would answer.
  WaitFor([&] {
    said += ReadAvailable(fds[0]);
    return false;
  }, 1000);
  run.Stop();
  ASSERT_TRUE(WaitFor([&] {
    said += ReadAvailable(fds[0]);
    return run.Ended();
  }, 30000));
  said += ReadAvailable(fds[0]);
  close(fds[0]);
  EXPECT_EQ(WIFEXITED(run.Status) ? WEXITSTATUS(run.Status) : -1, 0);
  EXPECT_EQ(said, "");
}

}  // namespace
