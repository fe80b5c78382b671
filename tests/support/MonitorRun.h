#pragma once
// The receiving road end to end, with the real programs: the monitor program in a program
// folder of its own, the modem simulator program behind a link on a pseudo-terminal (driven
// through its control socket) and the stand-in dispatcher on the test's session bus. The test
// fixture starts them, has the dispatcher open the modem and queue sends, and reads the SMS
// log and the simulator's store.

#include "common/DateTime.h"
#include "support/StandinProcess.h"
#include "support/TempFolder.h"

#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A lock folder of the test program's own for the named mutexes, inherited by every child,
// and the application the stand-in's output is collected in. A test program that runs the
// fixture below registers it: ::testing::AddGlobalTestEnvironment(new TMonitorRunEnvironment).
class TMonitorRunEnvironment : public ::testing::Environment {
public:
  void SetUp() override;
  void TearDown() override;

private:
  std::unique_ptr<TTempFolder> Runtime;
};

// Runs the event loop for `ms`.
void SpinFor(int ms);
// Runs the event loop until `done` holds, asking it every `periodMs` (a check that reads the
// log or lists the store is not made more often than needed); false when `timeoutMs` passed.
bool SpinUntilEvery(int periodMs, const std::function<bool()>& done, int timeoutMs);

// A child program with its output sent to a file; killed on destruction if still running.
class TChildProgram {
public:
  TChildProgram(const std::vector<std::string>& argv, const std::string& output);
  ~TChildProgram() { Stop(SIGTERM); }
  TChildProgram(const TChildProgram&) = delete;
  TChildProgram& operator=(const TChildProgram&) = delete;

  bool Running() const { return Pid > 0; }
  // Sends the signal and reaps the child; a signal that does not end it within `waitMs`
  // becomes SIGKILL. Answers the child's wait status (-1 when none ran).
  int Stop(int signal, int waitMs = 2000);

private:
  pid_t Pid = -1;
};

// The control socket of the simulator program: one line out, its reply lines back up to "ok"
// or "error: ...".
class TSimSocket {
public:
  explicit TSimSocket(const std::string& path);
  ~TSimSocket();
  TSimSocket(const TSimSocket&) = delete;
  TSimSocket& operator=(const TSimSocket&) = delete;
  bool Connected() const { return Socket >= 0; }

  // The reply lines; the last is the status line, "(closed)" when the simulator went away,
  // "(no answer)" when it said nothing within the bound.
  std::vector<std::string> Ask(const std::string& line);
  // Ask, and a test failure unless the reply is "ok".
  bool Do(const std::string& line);

private:
  int Socket = -1;
  std::string Buffer;
};

// The records of an SMS log file, counted by text.
struct TLogCounts {
  std::map<std::string, int> Received;  // text -> records
  std::map<std::string, std::string> Phones;
  std::map<std::string, TDateTime> Times;  // of the last record of each text
  std::map<std::string, int> Sent;
  std::map<std::string, int> Accepted;  // sent records the modem took
  size_t Records = 0;
};
TLogCounts CountLog(const std::string& path);

// Whether a monitor's window is on the session bus.
bool MonitorWindowOnBus();

// The bytes as lower-case hex digits.
std::string HexOf(const std::string& bytes);

// The program folder, the simulator behind its link, the stand-in dispatcher, and the monitor
// that can be started and killed again.
class TMonitorRunTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::string SettingsPath() const { return Folder.Path() + "/OrvexMonitor.ini"; }
  // The settings the monitor opens the modem with: the simulator's link, no balloons, the SIM's
  // PIN asked for only when `checkPin`, the port trace ("OVM_debug.log") written when `trace`.
  void WriteSettings(bool checkPin = false, bool trace = false);

  // Starts the monitor and has the dispatcher open the modem; true once it reports it open.
  // Otherwise StartProblem says what went wrong.
  bool StartMonitor();
  // Starts the monitor and has the dispatcher send it `command` ("command 7" leaves the modem
  // closed); true once the monitor has answered it 1. Otherwise StartProblem says why.
  bool LaunchMonitor(const QString& command);
  // Has the dispatcher open the modem of the running monitor (again), as StartMonitor does.
  bool OpenModem();
  void KillMonitor();
  // Has the dispatcher queue a send.
  void QueueSend(const std::string& phone, const std::string& text);
  // The simulator's list of a storage: "index status length pdu" each.
  std::vector<std::string> StoreList(const std::string& storage = "SM");
  std::string LogPath() const { return Folder.Path() + "/OrvexMonitor.log"; }

  // Options of the simulator program before its control lines (a profile, say); set before
  // SetUp runs.
  std::vector<std::string> SimOptions;

  TTempFolder Folder{"orvex-soak"};
  std::string Program, Link, Control;
  std::string StartProblem;
  std::unique_ptr<TChildProgram> Sim;
  std::unique_ptr<TSimSocket> SimLink;
  std::unique_ptr<TStandinProcess> Dispatcher;
  std::unique_ptr<TChildProgram> Monitor;

private:
  // Has the dispatcher send `command` to the monitor until it arrives (the monitor's window
  // comes on the bus a moment after its start); true once answered 1.
  bool DeliverCommand(const QString& command);
};
