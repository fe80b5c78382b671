// The receiving road end to end: the real monitor program in a program folder of its own, the
// real modem simulator on a pseudo-terminal and the stand-in dispatcher on a session bus of
// the test's own. Besides a modem whose answers come in pieces and the ends by signal, two long
// runs: hundreds of messages in bursts while sends run, and the same with the monitor killed at
// random moments and started again. In the end the SMS log holds every message and the store
// is empty. Also with the real programs: the one outcome of every send taken, whatever becomes
// of the modem or the program, and a burst of the dispatcher's modem checks.
//
// The random choices come from a seeded generator; the seed is printed, and ORVEX_SOAK_SEED
// runs a failing case again with the same choices. ORVEX_SOAK_KEEP names a folder that gets
// the files of a failed run (the log, the settings, the outputs).

#include "common/Text.h"
#include "gsm/PartsFile.h"
#include "platform/DBusWindow.h"
#include "support/MonitorRun.h"
#include "support/TestWaits.h"
#include "tools/modemsim/SimPdu.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TMonitorRunEnvironment);

uint32_t SeedFor(const char* scenario) {
  const char* fixed = std::getenv("ORVEX_SOAK_SEED");
  const uint32_t seed = fixed ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
  std::printf("[ seed     ] %s: %u (ORVEX_SOAK_SEED=%u repeats it)\n", scenario, seed, seed);
  std::fflush(stdout);
  return seed;
}

// One message the simulated devices deliver, with the text nobody else sends.
struct TMessage {
  std::string Sender;
  std::string Text;
  bool Stored = false;  // +CMTI, else +CMT
  int Parts = 1;
  bool Reverse = false;
  bool WideReference = false;  // a 16-bit concatenation reference
};

// The simulator's line that delivers the message; with `verb` ("store") it does that instead.
std::string SimLine(const TMessage& message, const char* verb = nullptr) {
  std::string line = verb ? verb : message.Stored ? "cmti" : "cmt";
  if (message.Parts > 1) line += " --parts " + std::to_string(message.Parts);
  if (message.Reverse) line += " --reverse";
  if (message.WideReference) line += " --ref16";
  return line + " " + message.Sender + " " + message.Text;
}

std::vector<TMessage> MakeMessages(std::mt19937& random, int count, bool storedOnly) {
  std::vector<TMessage> messages;
  for (int i = 0; i < count; ++i) {
    TMessage message;
    message.Sender = "+790012" + std::to_string(34500 + static_cast<int>(random() % 40));
    message.Text = "soak" + std::to_string(i) + " pos 5545.1234,n,03737.5678,e";
    message.Stored = storedOnly || random() % 2 == 0;
    if (random() % 6 == 0) {
      // A longer text spread over two or three parts, some of them arriving last part first.
      message.Parts = 2 + static_cast<int>(random() % 2);
      message.Reverse = random() % 2 == 0;
      message.Text += " speed 12.5 course 270.0 date 050324 inputs 0101 sat 9";
      message.WideReference = random() % 3 == 0;
      if (random() % 2 == 0) {
        // Parts whose septets leave seven fill bits in their last octet: a multiple of eight
        // septets behind the 8-bit header, seven more than one behind the 16-bit header.
        const size_t perPart = message.WideReference ? 47 : 48;
        message.Text.resize(perPart * static_cast<size_t>(message.Parts), 'x');
      }
    }
    messages.push_back(message);
  }
  return messages;
}

// The monitor killed and started again: what a kill may leave in the store.
class ReliabilityTest : public TMonitorRunTest {
protected:
  // Stored parts of concatenated messages: a kill between logging a message and deleting its
  // last stored part leaves that part behind, and the monitor cannot tell it from a part whose
  // message is still to come until its time is up (a day). The store list's entries are
  // "index status length pdu"; a part's PDU has the header bit in its first octet.
  static bool IsStoredPart(const std::string& entry) {
    const size_t pdu = entry.rfind(' ');
    if (pdu == std::string::npos || entry.size() < pdu + 3) return false;
    const unsigned centre = static_cast<unsigned>(std::stoul(entry.substr(pdu + 1, 2), nullptr, 16));
    const size_t first = pdu + 1 + 2 * (centre + 1);
    if (entry.size() < first + 2) return false;
    return (std::stoul(entry.substr(first, 2), nullptr, 16) & 0x40) != 0;
  }
  // At most `leftover` entries, each such a part.
  bool StoreHoldsAtMost(size_t leftover) {
    const std::vector<std::string> entries = StoreList();
    if (entries.size() > leftover) return false;
    return std::all_of(entries.begin(), entries.end(), IsStoredPart);
  }

  // Waits until every message has a record (and every send, when asked) and the store is empty
  // but for at most `leftover` stored parts.
  bool WaitForAll(const std::vector<TMessage>& messages, size_t sends, int timeoutMs, size_t leftover = 0) {
    // Checked every quarter of a second: the log is read whole, and the store is listed only
    // once the log is complete, so that the check does not slow the simulator down.
    auto done = [&] {
      const TLogCounts counts = CountLog(LogPath());
      size_t sent = 0;
      for (const auto& [text, n] : counts.Sent) sent += static_cast<size_t>(n);
      if (sent < sends) return false;
      for (const TMessage& message : messages)
        if (counts.Received.count(message.Text) == 0) return false;
      return StoreHoldsAtMost(leftover);
    };
    return SpinUntilEvery(250, done, timeoutMs);
  }
};

// A modem whose answers come in pieces with pauses between them: every answer of the store is
// read up to its final line, so no tail of one is taken for the answer to the next command
// (which logged modem text as messages and left the stored ones in the store).
TEST_F(ReliabilityTest, StoredMessagesAreReadWhenAnswersComeInPieces) {
  ASSERT_TRUE(StartMonitor()) << StartProblem;
  const std::vector<TMessage> messages = {
      {"+79001234501", "split0 stored in one part", true, 1, false},
      {"+79001234502", "split1 delivered in two parts, the last first", false, 2, true},
      {"+79001234503", "split2 delivered inline", false, 1, false},
      {"+79001234504", "split3 stored after the inline one", true, 1, false},
  };
  ASSERT_TRUE(SimLink->Do("split 24 150"));
  for (const TMessage& message : messages) ASSERT_TRUE(SimLink->Do(SimLine(message)));

  EXPECT_TRUE(WaitForAll(messages, 0, 40000)) << "not everything arrived in time";
  const TLogCounts counts = CountLog(LogPath());
  for (const TMessage& message : messages) {
    EXPECT_EQ(counts.Received.count(message.Text) ? counts.Received.at(message.Text) : 0, 1) << SimLine(message);
  }
  EXPECT_EQ(counts.Records, messages.size()) << "records of texts nobody sent";
  EXPECT_TRUE(StoreList().empty());
}

// The signals that end a desktop program from outside (the session at logout, a closed
// terminal, Ctrl-C) take the way of the tray menu's "Выход": the modem closed and its line free
// for the next program, the template window's layout written (it lives for the whole run), the
// window gone from the dispatcher's bus, and the status 0.
TEST_F(ReliabilityTest, StopSignalsEndTheMonitorAsItsExitDoes) {
  struct Case {
    int Signal;
    const char* Name;
  };
  const Case cases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
  for (const Case& c : cases) {
    WriteSettings();
    ASSERT_TRUE(StartMonitor()) << c.Name << ": " << StartProblem;
    const std::string line = std::filesystem::read_symlink(Link).string();

    const int status = Monitor->Stop(c.Signal, Scaled(10000));
    EXPECT_TRUE(WIFEXITED(status)) << c.Name << " killed it (wait status " << status << ")";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << c.Name;
    EXPECT_NE(ReadWholeFile(SettingsPath()).find("SmsTemplateForm="), std::string::npos)
        << c.Name << ": no layout saved";
    EXPECT_FALSE(MonitorWindowOnBus()) << c.Name;
    // The exclusive mode went with the port: any program of this user may open the line.
    EXPECT_EQ(std::filesystem::read_symlink(Link).string(), line) << c.Name << ": the modem had to move";
    const int opened = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(opened, 0) << c.Name << ": " << line << " " << std::strerror(errno);
    if (opened >= 0) close(opened);
  }
}

// The parts of a message delivered in their notices, one at a time, with the modem opened
// again after the first and the monitor killed after the second: every part waits in the
// parts file, and the message is logged once, whole, when its last part comes.
TEST_F(ReliabilityTest, PartsDeliveredInTheirNoticesSurviveAReopenAndAKill) {
  ASSERT_TRUE(StartMonitor()) << StartProblem;
  TSimDeliver message;
  message.Sender = "+79001234505";
  message.Text = "parts delivered one at a time, pos 5545.1234,n,03737.5678,e speed 12.5 course 270.0 "
                 "date 050324 inputs 0101 sat 9, the monitor opened again and killed in between";
  message.Parts = 3;
  const std::vector<TSimPdu> pdus = SimBuildDeliverPdus(message);
  ASSERT_EQ(pdus.size(), 3u);
  const std::string partsFile = Folder.Path() + "/" + kPartsFileName;
  auto deliver = [&](size_t part) {
    return SimLink->Do("raw \\r\\n+CMT: ," + std::to_string(pdus[part].TpduLength) + "\\r\\n" + pdus[part].Hex +
                       "\\r\\n");
  };
  auto waiting = [&](size_t parts) {
    return SpinUntil([&] { return ParseWaitingParts(ReadWholeFile(partsFile)).size() == parts; }, Scaled(5000));
  };
  ASSERT_TRUE(deliver(0));
  EXPECT_TRUE(waiting(1));
  ASSERT_TRUE(OpenModem()) << StartProblem;
  ASSERT_TRUE(deliver(1));
  EXPECT_TRUE(waiting(2));
  KillMonitor();
  ASSERT_TRUE(StartMonitor()) << StartProblem;
  ASSERT_TRUE(deliver(2));

  const TMessage whole{message.Sender, message.Text};
  EXPECT_TRUE(WaitForAll({whole}, 0, Scaled(20000))) << "the message was not logged whole";
  SpinFor(500);
  const TLogCounts counts = CountLog(LogPath());
  EXPECT_EQ(counts.Received.count(message.Text) ? counts.Received.at(message.Text) : 0, 1);
  EXPECT_EQ(counts.Records, 1u) << "records of parts";
  EXPECT_TRUE(waiting(0));
}

// The messages, cut into bursts: several notices at once, some held back and let go as one
// piece longer than the reader's 1024-byte buffer.
// `between` runs after each burst; false from it stops the delivery (false then).
template <typename Between>
bool Deliver(TSimSocket& sim, std::mt19937& random, const std::vector<TMessage>& messages, Between between) {
  size_t next = 0;
  while (next < messages.size()) {
    const bool held = random() % 4 == 0;
    const size_t size = held ? 8 + random() % 8 : 1 + random() % 6;
    if (held) sim.Do("hold");
    for (size_t i = 0; i < size && next < messages.size(); ++i, ++next) sim.Do(SimLine(messages[next]));
    if (held) sim.Do("release");
    if (!between(next)) return false;
    SpinFor(static_cast<int>(5 + random() % 40));
  }
  return true;
}

TEST_F(ReliabilityTest, EveryMessageOfMixedBurstsIsLoggedOnceWhileSendsRun) {
  std::mt19937 random(SeedFor("mixed bursts"));
  ASSERT_TRUE(StartMonitor()) << StartProblem;
  const std::vector<TMessage> messages = MakeMessages(random, 500, false);
  std::vector<std::string> sends;
  Deliver(*SimLink, random, messages, [&](size_t delivered) {
    if (delivered / 100 > sends.size()) {
      sends.push_back("send" + std::to_string(sends.size()) + " periodwr=60;");
      QueueSend("+79005550" + std::to_string(100 + sends.size()), sends.back());
    }
    return true;
  });

  EXPECT_TRUE(WaitForAll(messages, sends.size(), 600000)) << "not everything arrived in time";
  const TLogCounts counts = CountLog(LogPath());
  for (const TMessage& message : messages) {
    EXPECT_EQ(counts.Received.count(message.Text) ? counts.Received.at(message.Text) : 0, 1) << SimLine(message);
    if (counts.Phones.count(message.Text)) {
      EXPECT_EQ(counts.Phones.at(message.Text), message.Sender.substr(1));  // logged without the "+"
    }
  }
  EXPECT_EQ(counts.Received.size(), messages.size()) << "records of texts nobody sent";
  for (const std::string& text : sends) EXPECT_EQ(counts.Sent.count(text) ? counts.Sent.at(text) : 0, 1) << text;
  EXPECT_EQ(SimLink->Ask("sent").size(), sends.size() + 1) << "each send reached the modem once";
  EXPECT_TRUE(StoreList().empty());
}

TEST_F(ReliabilityTest, NoStoredMessageIsLostWhenTheMonitorIsKilled) {
  std::mt19937 random(SeedFor("kills"));
  ASSERT_TRUE(StartMonitor()) << StartProblem;
  const std::vector<TMessage> messages = MakeMessages(random, 500, true);
  int kills = 0;
  QElapsedTimer sinceStart;
  sinceStart.start();
  int lifeMs = static_cast<int>(300 + random() % 2500);
  // A restart that fails ends the run at once: what follows would only wait out its bounds.
  auto killAndRestart = [&] {
    KillMonitor();
    ++kills;
    // Messages keep coming while no monitor runs: they wait in the store.
    if (random() % 2 == 0) SpinFor(static_cast<int>(random() % 300));
    if (!StartMonitor()) {
      ADD_FAILURE() << "restart " << kills << " did not open the modem: " << StartProblem;
      return false;
    }
    sinceStart.restart();
    lifeMs = static_cast<int>(300 + random() % 2500);
    return true;
  };
  if (!Deliver(*SimLink, random, messages,
               [&](size_t) { return sinceStart.elapsed() < lifeMs || killAndRestart(); }))
    return;
  // More kills while the store is being read, in the middle of reads, logs and deletions.
  while (kills < 12) {
    SpinFor(lifeMs);
    if (!killAndRestart()) return;
  }
  std::printf("[ kills    ] %d\n", kills);

  // Each kill may leave one stored part of a message it interrupted after the logging.
  EXPECT_TRUE(WaitForAll(messages, 0, 800000, static_cast<size_t>(kills))) << "not everything arrived in time";
  // A stop that was not a kill: the start-up check has cut any torn tail by now.
  KillMonitor();
  ASSERT_TRUE(StartMonitor()) << StartProblem;
  const TLogCounts counts = CountLog(LogPath());
  int duplicates = 0;
  for (const TMessage& message : messages) {
    const int logged = counts.Received.count(message.Text) ? counts.Received.at(message.Text) : 0;
    EXPECT_GE(logged, 1) << "lost: " << SimLine(message);
    if (logged > 1) duplicates += logged - 1;
  }
  EXPECT_LE(duplicates, kills) << "more duplicates than interrupted deletions";
  EXPECT_EQ(counts.Received.size(), messages.size()) << "records of texts nobody sent";
  EXPECT_TRUE(StoreHoldsAtMost(static_cast<size_t>(kills))) << ::testing::PrintToString(StoreList());
}

// Modems that send status reports of their own at any moment, between the answers and, with
// some modems, between the lines of an answer or a notice. A report is never an answer: it
// neither ends one nor spoils one, and the line never being quiet stops nothing.
struct TChattyCase {
  const char* Name;
  int IntervalMs;
  bool Inside;  // reports also between the lines of answers and notices
};

void PrintTo(const TChattyCase& c, std::ostream* out) { *out << c.Name; }

const TChattyCase kChattyCases[] = {
    {"Every100msAlsoInsideAnswers", 100, true},
    {"Every150ms", 150, false},
    {"Every300msAlsoInsideAnswers", 300, true},
    {"Every700ms", 700, false},
    {"Every2sAlsoInsideAnswers", 2000, true},
};

// The reports of the common modems, sent in turn.
const char kReportShapes[] =
    "^RSSI:18\\n^BOOT:20952548,0,0,0,75\\n^DSFLOWRPT:0000012C,00000000,00000000,000000000000A2B4,"
    "0000000000015E8C,0003E800,0003E800\\n^MODE:5,4\\n+CREG: 1\\n+CGREG: 1\\n+CIEV: 2,3\\nRDY\\nCall Ready\\n"
    "SMS Ready";

class ChattyModemTest : public ReliabilityTest, public ::testing::WithParamInterface<TChattyCase> {};

TEST_P(ChattyModemTest, EveryMessageIsLoggedOnceEverySendGoesOutAndTheCheckIsAnswered) {
  const TChattyCase& c = GetParam();
  ASSERT_TRUE(SimLink->Do("report " + std::to_string(c.IntervalMs) + " " + kReportShapes));
  if (c.Inside) {
    ASSERT_TRUE(SimLink->Do("report-inside on"));
  }
  // Waiting in the store before the monitor starts: read by its sweep of the store.
  std::vector<TMessage> stored = {
      {"+79001234601", "chatty stored single", true, 1, false},
      {"+79001234602", "chatty stored in two parts, a longer text for the second one", true, 2, false},
  };
  for (const TMessage& message : stored) ASSERT_TRUE(SimLink->Do(SimLine(message, "store")));
  ASSERT_TRUE(StartMonitor()) << StartProblem;

  const std::vector<std::string> sends = {"chatty send one periodwr=60;", "chatty send two periodwr=60;"};
  QueueSend("+79005550101", sends[0]);
  QueueSend("+79005550102", sends[1]);
  std::vector<TMessage> messages;
  for (int i = 0; i < 10; ++i) {
    TMessage message;
    message.Sender = "+7900123470" + std::to_string(i);
    message.Text = "chatty" + std::to_string(i) + " pos 5545.1234,n,03737.5678,e";
    message.Stored = i % 2 == 1;
    if (i % 4 == 2) {
      message.Parts = 2;
      message.Reverse = i == 6;
      message.Text += " speed 12.5 course 270.0 date 050324 inputs 0101 sat 9";
    }
    messages.push_back(message);
    ASSERT_TRUE(SimLink->Do(SimLine(message)));
    SpinFor(150);
  }
  EXPECT_EQ(Dispatcher->Ask(QStringLiteral("command 4")).toStdString(), "result 4 1") << "the check of the modem";

  messages.insert(messages.end(), stored.begin(), stored.end());
  EXPECT_TRUE(WaitForAll(messages, sends.size(), 90000)) << "not everything arrived in time";
  const TLogCounts counts = CountLog(LogPath());
  for (const TMessage& message : messages) {
    EXPECT_EQ(counts.Received.count(message.Text) ? counts.Received.at(message.Text) : 0, 1) << SimLine(message);
  }
  EXPECT_EQ(counts.Received.size(), messages.size()) << "records of texts nobody sent";
  for (const std::string& text : sends) {
    EXPECT_EQ(counts.Accepted.count(text) ? counts.Accepted.at(text) : 0, 1) << text;
  }
  EXPECT_EQ(SimLink->Ask("sent").size(), sends.size() + 1) << "each send reached the modem once";
  EXPECT_TRUE(StoreList().empty());
}

INSTANTIATE_TEST_SUITE_P(Reports, ChattyModemTest, ::testing::ValuesIn(kChattyCases),
                         [](const ::testing::TestParamInfo<TChattyCase>& info) { return std::string(info.param.Name); });

// The stand-in's line for notice 2 with the reason (UTF-8 here) and its terminating NUL.
std::string ReasonNotice(const char* reason) {
  const std::string payload = Cp1251(reason) + '\0';
  return "notice 2 " + std::to_string(payload.size()) + " " + HexOf(payload);
}

// Every send that the dispatcher's command 2 takes (answer 1) ends in exactly one notice, 0 or
// 2 with the reason, and one sent record in the log: also a send that no modem is open for,
// one that waits for a set-up of the modem that fails, and every send still queued when the
// program ends by SIGTERM (the first of them pauses 10 s before it goes).
TEST_F(ReliabilityTest, EveryAcceptedSendEndsInOneNoticeAndOneRecord) {
  enum class TMoment { NoModem, SetupFails, ProgramEnd };
  struct Case {
    const char* Name;
    TMoment Moment;
    int Sends;
    const char* Reason;
  };
  const Case cases[] = {
      {"no modem open", TMoment::NoModem, 3, "Модем отключен"},
      {"the set-up of the modem fails", TMoment::SetupFails, 2, "Модем отключен"},
      {"queued when SIGTERM ends the program", TMoment::ProgramEnd, 2000, "Программа завершает работу"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(LogPath());
    ASSERT_TRUE(SimLink->Do(c.Moment == TMoment::SetupFails ? "silent on" : "silent off"));
    std::vector<std::string> expected;
    if (c.Moment == TMoment::ProgramEnd) {
      ASSERT_TRUE(StartMonitor()) << StartProblem;
    } else {
      ASSERT_TRUE(LaunchMonitor(c.Moment == TMoment::SetupFails ? QStringLiteral("command 0")
                                                                  : QStringLiteral("command 7")))
          << StartProblem;
      // The set-up's own failure is told as well, and is no send.
      if (c.Moment == TMoment::SetupFails) expected.push_back(ReasonNotice("Модем не отвечает"));
    }
    std::vector<std::string> texts;
    for (int i = 0; i < c.Sends; ++i) {
      texts.push_back("outcome " + std::to_string(i));
      QueueSend("+79005550" + std::to_string(100 + i % 900), texts.back());
    }
    if (c.Moment == TMoment::ProgramEnd) {
      QElapsedTimer clock;
      clock.start();
      const int status = Monitor->Stop(SIGTERM, Scaled(60000));
      std::printf("[ figure   ] SIGTERM with %d sends queued ended the monitor in %lld ms\n", c.Sends,
                  static_cast<long long>(clock.elapsed()));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    const size_t notices = expected.size() + static_cast<size_t>(c.Sends);
    std::vector<std::string> heard;
    while (heard.size() < notices) {
      const std::optional<QString> line = Dispatcher->Next(QStringLiteral("notice "), Scaled(15000));
      if (!line) break;
      if (!line->startsWith(QStringLiteral("notice 4"))) heard.push_back(line->toStdString());
    }
    EXPECT_EQ(Dispatcher->Pending(QStringLiteral("notice 0")) + Dispatcher->Pending(QStringLiteral("notice 2")), 0)
        << "more notices than sends";
    // A send that went out before the end is told as sent, every other one with the reason.
    const TLogCounts counts = CountLog(LogPath());
    size_t accepted = 0;
    for (const auto& [text, n] : counts.Accepted) accepted += static_cast<size_t>(n);
    for (size_t i = 0; i < accepted; ++i) expected.push_back("notice 0 0");
    while (expected.size() < notices) expected.push_back(ReasonNotice(c.Reason));
    std::sort(heard.begin(), heard.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heard, expected);
    for (const std::string& text : texts)
      EXPECT_EQ(counts.Sent.count(text) ? counts.Sent.at(text) : 0, 1) << text;
    EXPECT_EQ(counts.Records, texts.size());
    if (c.Moment != TMoment::ProgramEnd) Monitor->Stop(SIGTERM, Scaled(10000));
  }
}

// A burst of the dispatcher's modem checks (command 4) is answered from one check of the modem
// off the main thread: a command sent behind the burst is answered as soon as it comes, every
// check is answered by the modem, and SIGTERM in the middle of a burst ends the program.
TEST_F(ReliabilityTest, ABurstOfModemChecksLeavesTheMonitorServing) {
  ASSERT_TRUE(StartMonitor()) << StartProblem;
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  auto burst = [&] {
    std::vector<QDBusPendingCall> calls;
    for (int i = 0; i < 1000; ++i) {
      QDBusMessage check = QDBusMessage::createMethodCall(TDBusWindow::BusName(QStringLiteral("TOrvexMonitorForm")),
                                                          QString::fromLatin1(TDBusWindow::kObjectPath),
                                                          QString::fromLatin1(TDBusWindow::kInterface),
                                                          QString::fromLatin1(TDBusWindow::kMethod));
      check << QVariant::fromValue(4u) << QVariant::fromValue(QByteArray());
      calls.push_back(bus.asyncCall(check, 600000));
    }
    return calls;
  };
  std::vector<QDBusPendingCall> checks = burst();
  EXPECT_EQ(Dispatcher->Ask(QStringLiteral("command 7")).toStdString(), "result 7 1");
  const bool answered = SpinUntil(
      [&] { return std::all_of(checks.begin(), checks.end(), [](const QDBusPendingCall& call) { return call.isFinished(); }); },
      Scaled(30000));
  EXPECT_TRUE(answered) << "checks still waiting";
  if (answered) {
    int ones = 0;
    for (const QDBusPendingCall& call : checks) {
      const QDBusMessage reply = call.reply();
      if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toUInt() == 1) ++ones;
    }
    EXPECT_EQ(ones, 1000);
  }

  checks = burst();
  QElapsedTimer clock;
  clock.start();
  const int status = Monitor->Stop(SIGTERM, Scaled(20000));
  std::printf("[ figure   ] SIGTERM during a burst of 1000 modem checks ended the monitor in %lld ms\n",
              static_cast<long long>(clock.elapsed()));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
