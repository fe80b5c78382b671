#include "support/MonitorRun.h"

#include "gsm/SmsLog.h"
#include "platform/DBusWindow.h"
#include "support/TestApp.h"
#include "support/TestWaits.h"
#include "tools/dispatcher/StandinConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

const char* const kMonitorBinary = ORVEX_BINARY_DIR "/app/orvex-monitor";
const char* const kSimBinary = ORVEX_BINARY_DIR "/tools/modemsim/orvex-modemsim";
const QString kStandin = QStringLiteral(ORVEX_BINARY_DIR "/tools/dispatcher/orvex-dispatcher-standin");
const QString kMonitorClass = QStringLiteral("TOrvexMonitorForm");

}  // namespace

void TMonitorRunEnvironment::SetUp() {
  Runtime = std::make_unique<TTempFolder>("orvex-soak-runtime");
  // Set before any child starts, so every child inherits this folder.
  setenv("XDG_RUNTIME_DIR", Runtime->Path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TestApplication();
}

void TMonitorRunEnvironment::TearDown() { Runtime.reset(); }

void SpinFor(int ms) {
  SpinUntil([] { return false; }, ms);
}

bool SpinUntilEvery(int periodMs, const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    // The timeout is checked only between periods. With period 500 and timeout 1200, checks fall
    // near 0, 500, 1000 and 1500, and false comes after the last.
    SpinFor(periodMs);
  }
  return true;
}

TChildProgram::TChildProgram(const std::vector<std::string>& argv, const std::string& output) {
  Pid = fork();
  if (Pid == 0) {
    // A test that is stopped from outside takes its children with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program starts as a desktop session starts it, whatever the test inherited.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int stop : {SIGTERM, SIGHUP, SIGINT}) signal(stop, SIG_DFL);
    const int in = open("/dev/null", O_RDONLY);
    // Append mode lets several starts of the monitor share one output file.
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execv takes argv[0] as a path, with no PATH search.
    execv(args[0], args.data());
    // _exit skips the copied parent's atexit handlers and stdio buffers; 127 is the usual status
    // of a program that could not start.
    _exit(127);
  }
}

int TChildProgram::Stop(int signal, int waitMs) {
  if (Pid <= 0) return -1;
  kill(Pid, signal);
  int status = 0;
  QElapsedTimer clock;
  clock.start();
  // The event loop keeps running every 20 ms while the child is reaped without blocking; after
  // waitMs, SIGKILL and a blocking wait follow.
  while (clock.elapsed() < waitMs) {
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
      Pid = -1;
      return status;
    }
    SpinFor(20);
  }
  kill(Pid, SIGKILL);
  waitpid(Pid, &status, 0);
  // Reset so the destructor's Stop answers -1 at once.
  Pid = -1;
  return status;
}

TSimSocket::TSimSocket(const std::string& path) {
  Socket = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts a path longer than sun_path and always ends it with a NUL.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (connect(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(Socket);
    // A failed connect leaves Connected false, which SetUp's retry loop relies on.
    Socket = -1;
  }
}

TSimSocket::~TSimSocket() {
  if (Socket >= 0) close(Socket);
}

std::vector<std::string> TSimSocket::Ask(const std::string& line) {
  const std::string out = line + "\n";
  if (write(Socket, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return {"(closed)"};
  std::vector<std::string> lines;
  for (;;) {
    // Buffer keeps any bytes after the last complete line between calls, so a reply split over
    // reads is still whole for the next call.
    const size_t end = Buffer.find('\n');
    if (end != std::string::npos) {
      lines.push_back(Buffer.substr(0, end));
      Buffer.erase(0, end + 1);
      // Only "ok" or a line starting "error" ends a reply, and it stays as the last element.
      if (lines.back() == "ok" || lines.back().rfind("error", 0) == 0) return lines;
      continue;
    }
    // The simulator answers its control lines at once.
    pollfd ready{Socket, POLLIN, 0};
    if (poll(&ready, 1, Scaled(10000)) <= 0) {
      lines.push_back("(no answer)");
      return lines;
    }
    char chunk[4096];
    const ssize_t got = read(Socket, chunk, sizeof chunk);
    if (got <= 0) {
      lines.push_back("(closed)");
      return lines;
    }
    Buffer.append(chunk, static_cast<size_t>(got));
  }
}

bool TSimSocket::Do(const std::string& line) {
  const std::vector<std::string> reply = Ask(line);
  // Ask always answers at least one line, so back() has a line to look at.
  if (reply.back() != "ok") ADD_FAILURE() << line << " -> " << reply.back();
  return reply.back() == "ok";
}

TLogCounts CountLog(const std::string& path) {
  TLogCounts counts;
  const std::string bytes = ReadWholeFile(path);
  // Integer division drops a trailing partial record: 2.5 records' worth of bytes count as 2.
  counts.Records = bytes.size() / kLogRecordSize;
  for (size_t i = 0; i < counts.Records; ++i) {
    const TLogRecord record =
        DecodeLogRecord(reinterpret_cast<const unsigned char*>(bytes.data()) + i * kLogRecordSize);
    if (record.Direction == 0) {
      ++counts.Received[record.Text];
      // Later records of the same text overwrite earlier ones, so Phones and Times hold the last.
      counts.Phones[record.Text] = record.Phone;
      counts.Times[record.Text] = record.Time;
    } else {
      ++counts.Sent[record.Text];
      if (record.Accepted) ++counts.Accepted[record.Text];
    }
  }
  return counts;
}

bool MonitorWindowOnBus() { return TDBusWindow::FindWindow(kMonitorClass); }

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    // The high nibble comes first: byte 74 gives "4a".
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

void TMonitorRunTest::SetUp() {
  ASSERT_TRUE(Folder.IsCreated());
  Program = Folder.Path() + "/orvex-monitor";
  // The monitor runs from the test folder, where SettingsPath and LogPath point.
  std::filesystem::copy_file(kMonitorBinary, Program);
  std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
  Link = Folder.Path() + "/ttyModem";
  Control = Folder.Path() + "/modem.sock";
  // The settings must exist before the monitor starts; they name Link, which the simulator
  // creates.
  WriteSettings();
  std::vector<std::string> simArgs{kSimBinary};
  simArgs.insert(simArgs.end(), SimOptions.begin(), SimOptions.end());
  // SimOptions come before the link, control and exec arguments.
  for (const char* arg :
       {"--link", Link.c_str(), "--control", Control.c_str(), "--exec", "register 0 SimNet", "--exec", "capacity SM 1000"})
    simArgs.push_back(arg);
  Sim = std::make_unique<TChildProgram>(simArgs, Folder.Path() + "/modemsim.out");
  // The socket is there from its bind on, a moment before the simulator listens on it.
  ASSERT_TRUE(SpinUntil(
      [&] {
        // Each attempt replaces the previous socket, whose destructor closes it.
        SimLink = std::make_unique<TSimSocket>(Control);
        return SimLink->Connected();
      },
      5000));
  Dispatcher = std::make_unique<TStandinProcess>(kStandin);
  ASSERT_TRUE(Dispatcher->Ready());
}

void TMonitorRunTest::TearDown() {
  // The monitor ends first, while the dispatcher and simulator it talks to are still there.
  Monitor.reset();
  // The program folder of a failed run, for a look at its log and trace.
  const char* keep = std::getenv("ORVEX_SOAK_KEEP");
  if (HasFailure() && keep) {
    std::error_code ignored;
    // Only top-level regular files are copied, flat into the kept folder, and errors are ignored.
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path(), ignored))
      if (entry.is_regular_file())
        std::filesystem::copy(entry.path(), keep, std::filesystem::copy_options::overwrite_existing, ignored);
  }
  Dispatcher.reset();
  SimLink.reset();
  Sim.reset();
}

void TMonitorRunTest::WriteSettings(bool checkPin, bool trace) {
  WriteWholeFile(SettingsPath(), "[COMMON]\nPhonePort=" + Link + "\nPinCode=\nAutoConnect=0\nCheckPin=" +
                                     (checkPin ? "1" : "0") + "\nWriteDebugLog=" + (trace ? "1" : "0") +
                                     "\n\n[VISUAL]\nShowNotify=0\n");
}

bool TMonitorRunTest::StartMonitor() {
  // A monitor from an earlier start is replaced and stopped by its destructor with SIGTERM.
  Monitor = std::make_unique<TChildProgram>(std::vector<std::string>{Program}, Folder.Path() + "/monitor.out");
  return OpenModem();
}

bool TMonitorRunTest::LaunchMonitor(const QString& command) {
  Monitor = std::make_unique<TChildProgram>(std::vector<std::string>{Program}, Folder.Path() + "/monitor.out");
  return DeliverCommand(command);
}

bool TMonitorRunTest::OpenModem() {
  if (!DeliverCommand(QStringLiteral("command 0"))) return false;
  // The modem is open once the set-up has run with the program's own waits.
  const std::optional<QString> notice =
      Dispatcher->Next({QStringLiteral("notice 1 "), QStringLiteral("notice 2 ")}, SetupBoundMs() + Scaled(2000));
  if (!notice) StartProblem = "no notice of the open within " + std::to_string(SetupBoundMs() + Scaled(2000)) + " ms";
  // "notice 2 " counts as a failed open, with its whole text kept as the problem.
  if (notice && !notice->startsWith(QStringLiteral("notice 1 "))) StartProblem = notice->toStdString();
  return StartProblem.empty();
}

bool TMonitorRunTest::DeliverCommand(const QString& command) {
  StartProblem.clear();
  // Until the monitor's window is on the bus the command is undelivered, at once; the window
  // of a monitor just killed may still be listed for a moment.
  QElapsedTimer clock;
  clock.start();
  bool delivered = false;
  // "command 7" gives section 1 as "7", so the expected answer starts "result 7 1".
  const QString answered = QStringLiteral("result ") + command.section(u' ', 1, 1) + QStringLiteral(" 1");
  while (!delivered && clock.elapsed() < Scaled(kProgramStartMs)) {
    if (!MonitorWindowOnBus()) {
      SpinFor(50);
      continue;
    }
    // Any other answer leaves delivered false, and the loop tries again until the scaled start
    // bound runs out.
    delivered = Dispatcher->Ask(command, TStandinConsole::kCommandTimeoutMs + Scaled(1000)).startsWith(answered);
  }
  if (!delivered)
    StartProblem = command.toStdString() + " did not reach the monitor within " + std::to_string(clock.elapsed()) + " ms";
  return delivered;
}

// The monitor stays owned but no longer Running, so a later StartMonitor replaces it.
void TMonitorRunTest::KillMonitor() { Monitor->Stop(SIGKILL); }

void TMonitorRunTest::QueueSend(const std::string& phone, const std::string& text) {
  std::string payload = phone;
  payload += '\0';
  payload += text;
  payload += '\0';
  // The phone and text each end with a NUL, and the whole payload is sent as hex: phone "12" and
  // text "hi" give "313200686900".
  const QString answer = Dispatcher->Ask(QStringLiteral("command 2 ") + QString::fromStdString(HexOf(payload)));
  EXPECT_TRUE(answer.startsWith(QStringLiteral("result 2 1"))) << answer.toStdString();
}

std::vector<std::string> TMonitorRunTest::StoreList(const std::string& storage) {
  std::vector<std::string> lines = SimLink->Ask("list " + storage);
  // This drops the status line Ask always puts last.
  lines.pop_back();
  return lines;
}
