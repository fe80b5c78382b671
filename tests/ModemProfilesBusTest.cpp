// The receiving and sending road end to end against modems of many families: the real monitor
// program, the real modem simulator playing one family's dialect (tools/modemsim/SimProfiles.h:
// layouts of notices and stored-message heads, the indication list, status lines at power-up,
// a busy SIM, an echo that stays on, what an empty slot answers) and the stand-in dispatcher.
// Messages wait in the store before the open, arrive during the set-up, come stored and inline
// after it, in one part and in two; a send goes out. Whatever the family, every message is
// logged once with its sender, its time and its text, nothing else is logged, the store ends
// empty and the send is accepted.
//
// ORVEX_SOAK_KEEP names a folder that gets the files of a failed run (the log, the port trace,
// the settings, the outputs).

#include "common/DateTime.h"
#include "support/MonitorRun.h"
#include "support/TestWaits.h"
#include "tools/modemsim/SimControl.h"
#include "tools/modemsim/SimProfiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TMonitorRunEnvironment);

enum class TStage {
  BeforeOpen,   // in the store before the monitor opens the modem: found by its sweep
  DuringSetUp,  // delivered right after the answer to a command of the set-up
  AfterSweep,   // delivered once the messages before are logged: a stored one is read alone
};

// One message of the road: the simulator's control line that delivers it, without sender and
// text.
struct TRoadMessage {
  TStage Stage;
  const char* Delivery;
  const char* Sender;
  const char* Text;
};

const TRoadMessage kRoad[] = {
    {TStage::BeforeOpen, "store", "+79001234601", "profile swept single pos 5545.1234,n,03737.5678,e"},
    {TStage::BeforeOpen, "store --parts 2", "+79001234602",
     "profile swept in two parts pos 5545.1234,n,03737.5678,e speed 12.5 course 270.0 date 050324 inputs 0101"},
    // Stored and announced while the set-up runs: the sweep lists it, and the announcement then
    // finds its slot empty.
    {TStage::DuringSetUp, "after AT+CNMI= cmti", "+79001234603", "profile stored during the set-up"},
    {TStage::DuringSetUp, "after AT+CMGF= cmt", "+79001234604", "profile inline during the set-up"},
    {TStage::AfterSweep, "cmti", "+79001234605", "profile stored single pos 5545.1234,n,03737.5678,e"},
    {TStage::AfterSweep, "cmt", "+79001234606", "profile inline single pos 5545.1234,n,03737.5678,e"},
    {TStage::AfterSweep, "cmti --parts 2", "+79001234607",
     "profile stored in two parts pos 5545.1234,n,03737.5678,e speed 12.5 course 270.0 date 050324 inputs 0101"},
    {TStage::AfterSweep, "cmt --parts 2 --reverse", "+79001234608",
     "profile inline in two parts, last first pos 5545.1234,n,03737.5678,e speed 12.5 course 270.0 date 050324"},
};

const char kSendPhone[] = "+79005550101";
const char kSendText[] = "profile send periodwr=60;";

std::string ControlLine(const TRoadMessage& message) {
  return std::string(message.Delivery) + " " + message.Sender + " " + message.Text;
}

class ModemProfileTest : public TMonitorRunTest, public ::testing::WithParamInterface<const char*> {
protected:
  ModemProfileTest() : Profile(FindSimProfile(GetParam())) { SimOptions = {"--profile", GetParam()}; }

  void DeliverAt(TStage stage) {
    for (const TRoadMessage& message : kRoad) {
      if (message.Stage == stage) SimLink->Do(ControlLine(message));
    }
  }

  // The storages a message of the road may be left in.
  std::set<std::string> Storages() const { return {"SM", Profile->Dialect.Storage}; }
  bool StoreEmpty() {
    for (const std::string& storage : Storages())
      if (!StoreList(storage).empty()) return false;
    return true;
  }

  // Every message of the stages up to `last` logged, the send too when asked, and the store
  // empty when `emptyStore`; false when the time is up first.
  bool WaitForRoad(TStage last, bool send, bool emptyStore, int timeoutMs) {
    auto done = [&] {
      const TLogCounts counts = CountLog(LogPath());
      if (send && counts.Sent.count(kSendText) == 0) return false;
      for (const TRoadMessage& message : kRoad)
        if (message.Stage <= last && counts.Received.count(message.Text) == 0) return false;
      return !emptyStore || StoreEmpty();
    };
    return SpinUntilEvery(250, done, timeoutMs);
  }

  const TSimProfile* Profile;
};

TEST_P(ModemProfileTest, EveryMessageIsLoggedOnceTheStoreEmptiesAndTheSendGoesOut) {
  ASSERT_NE(Profile, nullptr);
  // The SIM's state asked for too, as the monitor does by default; the trace kept for a look.
  WriteSettings(true, true);
  DeliverAt(TStage::BeforeOpen);
  DeliverAt(TStage::DuringSetUp);
  const TDateTime started = Now();
  ASSERT_TRUE(StartMonitor()) << StartProblem;
  QueueSend(kSendPhone, kSendText);
  // A busy SIM holds the store back a few seconds.
  EXPECT_TRUE(WaitForRoad(TStage::DuringSetUp, false, false, Scaled(20000)))
      << "the messages stored before the open or during the set-up did not arrive in time";
  DeliverAt(TStage::AfterSweep);
  // The send waits its pause.
  EXPECT_TRUE(WaitForRoad(TStage::AfterSweep, true, true, Scaled(40000))) << "not everything arrived in time";
  const TDateTime ended = Now();

  const TLogCounts counts = CountLog(LogPath());
  std::set<std::string> expected;
  for (const TRoadMessage& message : kRoad) {
    expected.insert(message.Text);
    const std::string what = ControlLine(message);
    EXPECT_EQ(counts.Received.count(message.Text) ? counts.Received.at(message.Text) : 0, 1) << what;
    if (counts.Received.count(message.Text) == 0) continue;
    EXPECT_EQ(counts.Phones.at(message.Text), std::string(message.Sender).substr(1)) << what;
    // The log keeps the local time the message was stored at.
    const TDateTime time = counts.Times.at(message.Text);
    EXPECT_TRUE(time >= started - 1.0 / 86400 && time <= ended + 1.0 / 86400) << what;
  }
  for (const auto& [text, records] : counts.Received)
    EXPECT_TRUE(expected.count(text)) << "a record of a text nobody sent: " << TSimControl::Escape(text);
  EXPECT_EQ(counts.Accepted.count(kSendText) ? counts.Accepted.at(kSendText) : 0, 1) << "the send";
  EXPECT_EQ(SimLink->Ask("sent"), (std::vector<std::string>{std::string(kSendPhone).substr(1) + " " + kSendText, "ok"}));
  for (const std::string& storage : Storages())
    EXPECT_TRUE(StoreList(storage).empty()) << storage << ": " << ::testing::PrintToString(StoreList(storage));
}

std::vector<const char*> ProfileNames() {
  std::vector<const char*> names;
  for (const TSimProfile& profile : SimProfiles()) names.push_back(profile.Name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Families, ModemProfileTest, ::testing::ValuesIn(ProfileNames()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
