// Sends end to end: the program's own main form and windows in the test process, the stand-in
// dispatcher on the test's session bus (serving the fleet, taking the notices), and the modem
// simulator on a pseudo-terminal taking the messages. A text to a group of the fleet; what the
// dispatcher hears of each way a send can fail; a modem slow to show its send prompt.

#include "app/WindowFactory.h"
#include "common/Text.h"
#include "gsm/AtChannel.h"
#include "gsm/SmsLog.h"
#include "platform/NamedMutex.h"
#include "shell/OrvexMonitorForm.h"
#include "support/LogFile.h"
#include "support/ModemWaits.h"
#include "support/ProgramFolders.h"
#include "support/SimModem.h"
#include "support/StandinProcess.h"
#include "support/TestApp.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const QString kStandin = QStringLiteral(ORVEX_BINARY_DIR "/tools/dispatcher/orvex-dispatcher-standin");

class SendEndToEndTest : public ::testing::Test, protected TProgramFolders {
protected:

  void SetUp() override {
    ASSERT_TRUE(EnterProgramFolders());
    TestApplication();
  }

  std::vector<TLogRecord> Records() const {
    return ReadFolderLog(ExeDir);
  }

  // The settings of a monitor on the simulated modem, balloons off.
  void WriteSettings(const TSimOnPty& modem) const {
    std::ofstream(ExeDir + "OrvexMonitor.ini")
        << "[COMMON]\nPhonePort=" << modem.SlavePath() << "\nCheckPin=0\nAutoConnect=0\n[VISUAL]\nShowNotify=0\n";
  }

  // A main form on the simulated modem with the tests' short waits; with `open` the modem is
  // opened, and false when that failed.
  static bool StartForm(TOrvexMonitorForm& form, bool open) {
    form.Core.Link().SetSetupWaits(FastSetupWaits(), TThreadPriority::Normal);
    form.Core.Link().SetReaderWaits(FastReaderWaits());
    TSendWaits& waits = form.Core.Sender().Waits;
    waits.StartPause = 200;
    waits.PortMutex = 500;
    waits.PromptRead = 1000;
    waits.Answer = 2000;
    form.FormCreate();
    if (!open) return true;
    form.OpenModemLink();
    return WaitUntil([&] { return form.Core.Link().ActiveSetupThread() == nullptr && form.IsModemOpen(); }, 15000);
  }
};

// The stand-in's line for notice 2 with the text (UTF-8 here) and one terminating NUL.
std::string ErrorNotice(const std::string& text) {
  const std::string payload = (text.rfind("CM", 0) == 0 ? text : Cp1251(text)) + '\0';
  return "notice 2 " + std::to_string(payload.size()) + " " +
         QByteArray(payload.data(), static_cast<qsizetype>(payload.size())).toHex().toStdString();
}

// The stand-in's next output line that starts with one of the prefixes, "" when none came.
std::string NextLine(TStandinProcess& standin, const QStringList& prefixes, int timeoutMs = 15000) {
  return standin.Next(prefixes, timeoutMs).value_or(QString()).toStdString();
}

// Holds the port mutex from another thread for as long as the object lives.
class TPortHolder {
 public:
  TPortHolder() {
    Holder = std::thread([this] {
      std::unique_ptr<TNamedMutex> port = TAtChannel::OpenPortMutex();
      // The reader takes the port for its turns: the holder waits for one of them to end.
      const bool obtained = port && port->Wait(2000) == TMutexWait::Obtained;
      Held = obtained ? 1 : -1;
      while (!Done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (obtained) port->Release();
    });
    while (Held == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TPortHolder() {
    Done = true;
    Holder.join();
  }
  bool Holds() const { return Held == 1; }

 private:
  std::atomic<int> Held{0};
  std::atomic<bool> Done{false};
  std::thread Holder;
};

TEST_F(SendEndToEndTest, LineToAGroupOfTwoGoesOutAsTwoMessagesAndTwoSentRecords) {
  const QString fleet = Dir.filePath(QStringLiteral("fleet.txt"));
  {
    QFile file(fleet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Пара]\n22001|Bus 1||+79001110001|pass1\n32500||Volvo|+79001110002|pass2\n");
  }
  TStandinProcess standin(kStandin, {QStringLiteral("--fleet"), fleet});
  ASSERT_TRUE(standin.Ready());
  TSimOnPty modem;
  ASSERT_TRUE(modem.IsOpen());
  std::ofstream(ExeDir + "OrvexMonitor.ini")
      << "[COMMON]\nPhonePort=" << modem.SlavePath() << "\nCheckPin=0\nAutoConnect=0\n[VISUAL]\nShowNotify=0\n";

  TOrvexMonitorForm form(ExeDir);
  form.Core.Link().SetSetupWaits(FastSetupWaits(), TThreadPriority::Normal);
  form.Core.Link().SetReaderWaits(FastReaderWaits());
  form.Core.Sender().Waits.StartPause = 200;
  form.SetWindowFactory(MakeProgramWindow);
  form.FormCreate();
  // The fleet comes in the background.
  ASSERT_TRUE(WaitUntil([&] { return form.Fleet.size() == 1u; }, 15000));
  form.OpenModemLink();
  ASSERT_TRUE(WaitUntil([&] { return form.Core.Link().ActiveSetupThread() == nullptr && form.IsModemOpen(); }, 15000));

  form.SendSmsClick();
  QWidget* window = form.Window(TWindowKind::Sms);
  ASSERT_NE(window, nullptr);
  auto* targets = window->findChild<QComboBox*>(QStringLiteral("cDevice"));
  auto* text = window->findChild<QTextEdit*>(QStringLiteral("redText"));
  auto* send = window->findChild<QPushButton*>(QStringLiteral("btnSend"));
  ASSERT_TRUE(targets && text && send);
  const int group = targets->findText(QStringLiteral("Пара"));
  ASSERT_EQ(group, 5);
  targets->setCurrentIndex(group);
  emit targets->activated(group);
  QTest::keyClicks(text, QStringLiteral("Report position now"));
  QTest::mouseClick(send, Qt::LeftButton);

  ASSERT_TRUE(WaitUntil([&] { return modem.Sim.SentMessages().size() == 2; }, 20000));
  const std::vector<TSimSubmit> sent = modem.Sim.SentMessages();
  EXPECT_EQ(sent[0].Recipient, "79001110001");
  EXPECT_EQ(sent[1].Recipient, "79001110002");
  for (const TSimSubmit& message : sent) EXPECT_EQ(message.Text, "Report position now");
  const std::vector<std::string> commands = modem.Sim.Commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& command) { return command.rfind("AT+CMGS=", 0) == 0; }),
            2);

  auto sentRecords = [&] {
    std::vector<std::string> lines;
    for (const TLogRecord& record : Records())
      if (record.Direction == 1) lines.push_back(record.Phone + " " + record.Text);
    return lines;
  };
  ASSERT_TRUE(WaitUntil([&] { return sentRecords().size() == 2; }, 10000));
  EXPECT_EQ(sentRecords(), (std::vector<std::string>{"79001110001 Report position now",
                                                     "79001110002 Report position now"}));
}

}  // namespace

namespace {

// Every way a send ends without the message going out reaches the dispatcher as notice 2 with
// the reason and one terminating NUL: the modem's own error texts too, and a failed set-up of
// the modem. Each case is one send (or one set-up) of a monitor of its own, and one notice.
TEST_F(SendEndToEndTest, EveryFailureReachesTheDispatcherAsItsReasonAndOneNul) {
  TStandinProcess standin(kStandin);
  ASSERT_TRUE(standin.Ready());
  TSimOnPty modem;
  ASSERT_TRUE(modem.IsOpen());
  WriteSettings(modem);
  const QByteArray payload("+79001234567\0hello", 18);
  auto queue = [](TOrvexMonitorForm& form) { ASSERT_TRUE(form.QueueSmsSend("+79001234567", "hello")); };
  struct Case {
    const char* What;
    bool Open;      // the modem is opened first
    bool HoldPort;  // another exchange keeps the port meanwhile
    std::function<void(TOrvexMonitorForm&, TSimOnPty&, TStandinProcess&)> Act;
    std::string Notice;
    size_t SentRecords;  // the send's record in the log, accepted 0
  };
  const Case cases[] = {
      {"the modem refuses the message", true, false,
       [&](TOrvexMonitorForm& form, TSimOnPty& sim, TStandinProcess&) {
         sim.Sim.SetSendAnswer("+CMS ERROR: 500");
         queue(form);
       },
       ErrorNotice("CMS Error 500: unknown"), 1},
      {"the modem refuses the send command", true, false,
       [&](TOrvexMonitorForm& form, TSimOnPty& sim, TStandinProcess&) {
         sim.Sim.SetRule("AT+CMGS=", "+CME ERROR: 3");
         queue(form);
       },
       ErrorNotice("CME Error 3: operation not allowed"), 1},
      {"ok without a prompt", true, false,
       [&](TOrvexMonitorForm& form, TSimOnPty& sim, TStandinProcess&) {
         sim.Sim.SetRule("AT+CMGS=", "OK");
         queue(form);
       },
       ErrorNotice("Неверный ответ модема"), 1},
      {"the send command unanswered", true, false,
       [&](TOrvexMonitorForm& form, TSimOnPty& sim, TStandinProcess&) {
         sim.Sim.SetRule("AT+CMGS=", "");
         queue(form);
       },
       ErrorNotice("Ошибка ввода вывода"), 1},
      {"the port kept busy", true, true,
       [&](TOrvexMonitorForm& form, TSimOnPty&, TStandinProcess&) { queue(form); }, ErrorNotice("Модем занят"), 1},
      {"no modem open", false, false,
       [&](TOrvexMonitorForm&, TSimOnPty&, TStandinProcess& dispatcher) {
         EXPECT_EQ(dispatcher.Ask("command 2 " + QString::fromLatin1(payload.toHex())), QStringLiteral("result 2 1"));
       },
       ErrorNotice("Модем отключен"), 1},
      {"the modem closed while the send waits", true, false,
       [&](TOrvexMonitorForm& form, TSimOnPty&, TStandinProcess&) {
         form.Core.Sender().Waits.StartPause = 60000;
         queue(form);
         form.CloseModemLink();
       },
       ErrorNotice("Модем отключен"), 1},
      {"the program ends while the send waits", true, false,
       [&](TOrvexMonitorForm& form, TSimOnPty&, TStandinProcess&) {
         form.Core.Sender().Waits.StartPause = 60000;
         queue(form);
         form.ProgramExitClick();
       },
       ErrorNotice("Программа завершает работу"), 1},
      {"the queue refuses the number", false, false,
       [&](TOrvexMonitorForm&, TSimOnPty&, TStandinProcess& dispatcher) {
         EXPECT_EQ(dispatcher.Ask(QStringLiteral("command 2 ") +
                                  QString::fromLatin1(QByteArray("+7 900 1234\0hello", 17).toHex())),
                   QStringLiteral("result 2 0"));
       },
       ErrorNotice("Неверный номер"), 0},
      {"the set-up of the modem fails", false, false,
       [&](TOrvexMonitorForm& form, TSimOnPty& sim, TStandinProcess&) {
         sim.Sim.SetSilent(true);
         form.OpenModemLink();
       },
       ErrorNotice("Модем не отвечает"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove(ExeDir + "OrvexMonitor.log");
    modem.Sim.ClearRules();
    modem.Sim.SetSendAnswer(std::nullopt);
    modem.Sim.SetSilent(false);
    TOrvexMonitorForm form(ExeDir);
    ASSERT_TRUE(StartForm(form, c.Open));
    if (c.Open) {
      ASSERT_EQ(NextLine(standin, {QStringLiteral("notice 1")}), "notice 1 0");
    }
    {
      std::unique_ptr<TPortHolder> holder;
      if (c.HoldPort) {
        holder = std::make_unique<TPortHolder>();
        ASSERT_TRUE(holder->Holds());
      }
      c.Act(form, modem, standin);
      EXPECT_EQ(NextLine(standin, {QStringLiteral("notice")}), c.Notice);
    }
    EXPECT_EQ(standin.Pending(QStringLiteral("notice 2")), 0);
    size_t sent = 0;
    for (const TLogRecord& record : Records()) {
      if (record.Direction != 1) continue;
      ++sent;
      EXPECT_EQ(record.Text, "hello");
      EXPECT_EQ(record.Accepted, 0);
    }
    EXPECT_EQ(sent, c.SentRecords);
  }
}

// A modem that takes the message text but shows its send prompt only after the send's wait:
// that send fails, the text entry is ended with Esc and the modem checked, and the next send
// finds the modem at its command prompt and goes out (it went into the first message's text).
TEST_F(SendEndToEndTest, APromptAfterTheSendsWaitLeavesTheModemReadyForTheNextSend) {
  TStandinProcess standin(kStandin);
  ASSERT_TRUE(standin.Ready());
  TSimOnPty modem;
  ASSERT_TRUE(modem.IsOpen());
  WriteSettings(modem);
  TOrvexMonitorForm form(ExeDir);
  ASSERT_TRUE(StartForm(form, true));
  ASSERT_EQ(NextLine(standin, {QStringLiteral("notice 1")}), "notice 1 0");

  modem.Sim.SetPromptDelay(form.Core.Sender().Waits.PromptRead + 100);
  ASSERT_TRUE(form.QueueSmsSend("+79001234567", "first"));
  EXPECT_EQ(NextLine(standin, {QStringLiteral("notice")}), ErrorNotice("Ошибка ввода вывода"));
  EXPECT_FALSE(modem.Sim.InSendPrompt());

  modem.Sim.SetPromptDelay(0);
  ASSERT_TRUE(form.QueueSmsSend("+79001234567", "second"));
  EXPECT_EQ(NextLine(standin, {QStringLiteral("notice")}), "notice 0 0");
  const std::vector<TSimSubmit> sent = modem.Sim.SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Text, "second");
  // A fresh set-up finds the modem answering too.
  form.CloseModemLink();
  form.OpenModemLink();
  EXPECT_EQ(NextLine(standin, {QStringLiteral("notice 1"), QStringLiteral("notice 2")}), "notice 1 0");
}

}  // namespace
