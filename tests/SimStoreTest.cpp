// The modem's message store as the monitor talks to it, against the simulated modem on a
// pseudo-terminal: which commands go on the line for a read, a delete and the sweep, and how
// the stored messages it names reach the reader as their slots.

#include "common/Text.h"
#include "gsm/SimStore.h"
#include "support/ModemWaits.h"
#include "support/SimModem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class SimStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Modem.IsOpen());
    Modem.Sim.SetEcho(false);
    std::string message;
    Channel.Port.SetPhonePort(Modem.SlavePath());
    ASSERT_TRUE(Channel.Port.OpenComPort(Modem.SlavePath(), message)) << message;
  }

  // The notices queued in the channel's stream, taken in order.
  std::vector<TModemNotice> QueuedNotices() {
    std::vector<TModemNotice> notices;
    TModemNotice notice;
    while (Channel.Notices.Next(notice)) notices.push_back(notice);
    return notices;
  }
  // A +CMTI line as the modem sends it, read from the port.
  void NoticeFromTheLine(const std::string& line) { Channel.Notices.Feed("\r\n" + line + "\r\n"); }

  TSimOnPty Modem;
  TAtChannel Channel;
  TReaderWaits Waits = FastReaderWaits();  // the store reads them at each exchange
  TSimStore Store{Channel, Waits};
};

// The slots named during a send go to the reader as they were parsed from the modem's notice:
// after what the line brought meanwhile, in their order, each once, with nothing to parse
// again.
TEST_F(SimStoreTest, MessagesAnnouncedDuringASendReachTheReaderAsTheSlotsTheyName) {
  const std::vector<TStoredSms> queued = {{"sm", "3"}, {"SM", "12"}, {"me", "7"}, {"sm", "3"}};
  // Announced twice, a slot is read once: the read takes whatever the slot holds by then.
  const std::vector<TStoredSms> passed = {{"sm", "3"}, {"sm", "12"}, {"me", "7"}};
  NoticeFromTheLine("+CMTI: \"SM\",1");
  for (const TStoredSms& slot : queued) Store.QueueRead(slot);
  EXPECT_EQ(Store.QueuedReads(), passed.size());

  Store.PassQueuedToReader();
  EXPECT_EQ(Store.QueuedReads(), 0u);
  const std::vector<TModemNotice> notices = QueuedNotices();
  ASSERT_EQ(notices.size(), 1 + passed.size());
  EXPECT_EQ(notices[0].Kind, TModemNotice::TKind::Cmti);
  EXPECT_EQ(notices[0].Text, "+cmti: \"sm\",1");
  EXPECT_EQ(notices[0].Slot, (TStoredSms{"sm", "1"}));
  for (size_t i = 0; i < passed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notices[i + 1].Kind, TModemNotice::TKind::Cmti);
    EXPECT_EQ(notices[i + 1].Slot, passed[i]);
    EXPECT_TRUE(notices[i + 1].Text.empty());
    EXPECT_TRUE(notices[i + 1].Pdu.empty());
  }
  EXPECT_FALSE(Channel.Notices.TakeSweepDue());
  EXPECT_TRUE(Modem.Sim.Commands().empty()) << "nothing is read while the notices are passed on";
}

// More slots announced during a send than wait to be read: the queue lets them go and the
// reader sweeps the store instead, which finds every message they named; what comes after them
// is queued as before. Without a reader the sweep is left to the next one, which sweeps first.
TEST_F(SimStoreTest, SlotsAnnouncedBeyondTheBoundMakeWayForASweep) {
  for (bool reader : {true, false}) {
    SCOPED_TRACE(reader ? "read by the reader" : "read after the send");
    for (size_t slot = 0; slot <= TNoticeStream::kMaxQueuedReads; ++slot) {
      Store.QueueRead({"sm", std::to_string(100 + slot)});
      ASSERT_LE(Store.QueuedReads(), TNoticeStream::kMaxQueuedReads);
    }
    Store.QueueRead({"sm", "4"});
    EXPECT_EQ(Store.QueuedReads(), 1u);
    std::vector<TStoredSms> read;
    if (reader) {
      Store.PassQueuedToReader();
      for (const TModemNotice& notice : QueuedNotices()) read.push_back(notice.Slot);
      EXPECT_TRUE(Channel.Notices.TakeSweepDue());
    } else {
      Store.ReadQueued([&](const TStoredSms& slot) { read.push_back(slot); });
      EXPECT_FALSE(Channel.Notices.TakeSweepDue());
    }
    EXPECT_EQ(read, (std::vector<TStoredSms>{{"sm", "4"}}));
    EXPECT_EQ(Store.QueuedReads(), 0u);
  }
  EXPECT_TRUE(Modem.Sim.Commands().empty());
}

TEST_F(SimStoreTest, AnnouncedMessagesAreEachReadOnceInTheOrderTheyCame) {
  const std::vector<TStoredSms> announced = {{"sm", "2"}, {"me", "1"}, {"sm", "5"}};
  for (const TStoredSms& slot : announced) Store.QueueRead(slot);
  std::vector<TStoredSms> read;
  Store.ReadQueued([&](const TStoredSms& slot) { read.push_back(slot); });
  EXPECT_EQ(read, announced);
  Store.ReadQueued([&](const TStoredSms& slot) { read.push_back(slot); });
  EXPECT_EQ(read.size(), announced.size()) << "a message is read once";
}

// A +CMTI line that names no slot carries no stored message: the reader and the sender skip it.
TEST_F(SimStoreTest, CmtiLineIsParsedIntoItsSlotOnceWhereItIsRead) {
  struct Case {
    const char* line;
    TStoredSms slot;
  };
  const Case cases[] = {
      {"+CMTI: \"SM\",4", {"sm", "4"}},
      {"+CMTI: ME,17", {"me", "17"}},
      {"+CMTI: \"MT\", 5", {"mt", "5"}},
      {"+CMTI:\"SM\",8", {"sm", "8"}},
      {"+CMTI: \"SM\" , 9", {"sm", "9"}},
      {"+CMTI: \"SM\",", {}},
      {"+CMTI: \"SM\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    NoticeFromTheLine(c.line);
    Channel.Notices.Flush(true);
    const std::vector<TModemNotice> notices = QueuedNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Kind, TModemNotice::TKind::Cmti);
    EXPECT_EQ(notices[0].Slot, c.slot);
  }
}

TEST_F(SimStoreTest, ReadSelectsTheSlotsStorageAndReadsTheSlot) {
  const int inSim = Modem.Sim.StoreSms(SimMessage("12345 reset")).at(0);
  const int inPhone = Modem.Sim.StoreSms(SimMessage("12345 reset phone"), "ME").at(0);
  struct Case {
    const char* name;
    TStoredSms slot;
    TSimStore::TReadOutcome outcome;
    std::string pdu;  // expected for Pdu
    std::vector<std::string> commands;
  };
  const std::string sim = std::to_string(inSim);
  const std::string phone = std::to_string(inPhone);
  const Case cases[] = {
      {"a message of the SIM", {"sm", sim}, TSimStore::TReadOutcome::Pdu,
       AnsiLowerCase(Modem.Sim.StoredMessages("SM").at(inSim).Pdu), {"AT+CPMS=\"SM\"", "AT+CMGR=" + sim}},
      {"a message of the phone", {"me", phone}, TSimStore::TReadOutcome::Pdu,
       AnsiLowerCase(Modem.Sim.StoredMessages("ME").at(inPhone).Pdu), {"AT+CPMS=\"ME\"", "AT+CMGR=" + phone}},
      {"an empty slot", {"sm", "9"}, TSimStore::TReadOutcome::Nothing, "", {"AT+CPMS=\"SM\"", "AT+CMGR=9"}},
      {"a storage the modem does not have", {"xx", "1"}, TSimStore::TReadOutcome::Nothing, "", {"AT+CPMS=\"XX\""}},
      {"a slot that is no number", {"sm", "1;+cmgd=2"}, TSimStore::TReadOutcome::Nothing, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Modem.Sim.ClearRecords();
    std::string text;
    EXPECT_EQ(Store.Read(c.slot, text), c.outcome);
    if (c.outcome == TSimStore::TReadOutcome::Pdu) {
      EXPECT_EQ(text, c.pdu);
    }
    EXPECT_EQ(Modem.Sim.Commands(), c.commands);
  }
  // A read deletes nothing.
  EXPECT_EQ(Modem.Sim.StoredMessages("SM").size(), 1u);
  EXPECT_EQ(Modem.Sim.StoredMessages("ME").size(), 1u);
}

// The read of a slot over the layouts of other makers' answers: a message is a message
// whatever its head leaves out, an empty slot is no message however it is said, and a busy SIM
// is neither.
TEST_F(SimStoreTest, ReadTellsAMessageFromAnEmptySlotAndABusySimInEveryLayout) {
  const int index = Modem.Sim.StoreSms(SimMessage("12345 reset")).at(0);
  const TSimStoredSms message = Modem.Sim.StoredMessages("SM").at(index);
  const std::string pdu = message.Pdu;
  const std::string length = std::to_string(message.TpduLength);
  struct Case {
    const char* name;
    std::string answer;  // to AT+CMGR=
    TSimStore::TReadOutcome outcome;
  };
  const Case cases[] = {
      {"27.005 head", "+CMGR: 0,," + length + "\n" + pdu + "\nOK", TSimStore::TReadOutcome::Pdu},
      {"no status", "+CMGR: ,," + length + "\n" + pdu + "\nOK", TSimStore::TReadOutcome::Pdu},
      {"the length alone", "+CMGR: " + length + "\n" + pdu + "\nOK", TSimStore::TReadOutcome::Pdu},
      {"no alpha field", "+CMGR: 0," + length + "\n" + pdu + "\nOK", TSimStore::TReadOutcome::Pdu},
      {"a bare ok", "OK", TSimStore::TReadOutcome::Nothing},
      {"a head of length 0", "+CMGR: 0,,0\nOK", TSimStore::TReadOutcome::Nothing},
      {"an error", "+CMS ERROR: 321", TSimStore::TReadOutcome::Nothing},
      {"a busy sim", "+CMS ERROR: 314", TSimStore::TReadOutcome::Busy},
      {"a busy sim in other words", "+CME ERROR: 14", TSimStore::TReadOutcome::Busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Modem.Sim.SetRule("AT+CMGR=", c.answer);
    std::string text;
    EXPECT_EQ(Store.Read({"sm", std::to_string(index)}, text), c.outcome);
    EXPECT_EQ(text, c.outcome == TSimStore::TReadOutcome::Pdu ? AnsiLowerCase(pdu) : std::string());
  }
  EXPECT_EQ(Store.BusyWaiting(), 1u) << "one slot waits to be asked again";
  Modem.Sim.ClearRules();
  std::string text;
  EXPECT_EQ(Store.Read({"sm", std::to_string(index)}, text), TSimStore::TReadOutcome::Pdu);
  EXPECT_EQ(Store.BusyWaiting(), 0u) << "answered";
}

// The parts of a message are deleted wherever they were stored, each storage selected once
// while its parts go, and not again while it stays selected.
TEST_F(SimStoreTest, PartsAreDeletedSelectingEachStorageOnlyWhenItChanges) {
  const std::string a = std::to_string(Modem.Sim.StoreSms(SimMessage("part a")).at(0));
  const std::string b = std::to_string(Modem.Sim.StoreSms(SimMessage("part b")).at(0));
  const std::string c = std::to_string(Modem.Sim.StoreSms(SimMessage("part c"), "ME").at(0));
  const std::string d = std::to_string(Modem.Sim.StoreSms(SimMessage("part d"), "ME").at(0));
  Store.DeleteLogged({{"sm," + a, ""}, {"sm," + b, ""}, {"inline part", ""}, {"me," + c, ""}});
  EXPECT_EQ(Modem.Sim.Commands(), (std::vector<std::string>{"AT+CPMS=\"SM\"", "AT+CMGD=" + a, "AT+CMGD=" + b,
                                                            "AT+CPMS=\"ME\"", "AT+CMGD=" + c}));
  Modem.Sim.ClearRecords();
  Store.DeleteLogged({{"me," + d, ""}});
  EXPECT_EQ(Modem.Sim.Commands(), std::vector<std::string>{"AT+CMGD=" + d});
  EXPECT_TRUE(Modem.Sim.StoredMessages("SM").empty());
  EXPECT_TRUE(Modem.Sim.StoredMessages("ME").empty());

  // A new link forgets the selection: the next delete selects its storage again.
  Store.ForgetSelection();
  Modem.Sim.ClearRecords();
  Store.DeleteLogged({{"me,1", ""}});
  EXPECT_EQ(Modem.Sim.Commands(), (std::vector<std::string>{"AT+CPMS=\"ME\"", "AT+CMGD=1"}));
}

// A logged message is deleted. A delete that the modem does not take leaves the slot
// remembered with the PDU that was logged: while the slot holds that PDU it counts as logged
// already, and the reader is asked to read it again; another PDU in the slot ends that.
TEST_F(SimStoreTest, SlotWhoseDeleteFailsIsRememberedWithItsPdu) {
  struct Case {
    const char* name;
    const char* answer;  // to AT+CMGD=; nullptr the simulator's own, "" none
    bool deleted;
  };
  const Case cases[] = {
      {"ok", nullptr, true},
      {"ok with a notice behind it", "OK\n+CMTI: \"SM\",9", true},
      {"a busy sim", "+CMS ERROR: 314", false},
      {"a busy sim in other words", "+CME ERROR: 14", false},
      {"an error", "+CMS ERROR: 321", false},
      {"a bare error", "ERROR", false},
      {"no answer", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Modem.Sim.ClearRules();
    const int index = Modem.Sim.StoreSms(SimMessage("12345 reset logged")).at(0);
    const TStoredSms slot{"SM", std::to_string(index)};
    const std::string pdu = AnsiLowerCase(Modem.Sim.StoredMessages("SM").at(index).Pdu);
    if (c.answer) Modem.Sim.SetRule("AT+CMGD=", c.answer);
    Store.DeleteLogged({{"sm," + slot.Index, pdu}});
    EXPECT_EQ(Store.UndeletedSlots(), c.deleted ? 0u : 1u);
    EXPECT_EQ(Store.LoggedAlready(slot, AnsiUpperCase(pdu)), !c.deleted);
    QueuedNotices();
    // A rule's OK deletes nothing in the simulator: the slot is emptied by hand.
    auto emptySlot = [&] {
      Modem.Sim.ClearRules();
      if (Modem.Sim.StoredMessages("SM").count(index)) {
        ASSERT_TRUE(Store.Delete(slot.Index));
      }
    };
    if (c.deleted) {
      emptySlot();
      continue;
    }
    EXPECT_EQ(Modem.Sim.StoredMessages("SM").count(index), 1u);
    Store.AskBusySimAgain();
    EXPECT_TRUE(QueuedNotices().empty()) << "not before its time";
    std::this_thread::sleep_for(std::chrono::milliseconds(Waits.SimBusyRetry + 50));
    Store.AskBusySimAgain();
    const std::vector<TModemNotice> notices = QueuedNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Kind, TModemNotice::TKind::Cmti);
    EXPECT_EQ(notices[0].Slot, (TStoredSms{"sm", slot.Index}));
    // Another message in the slot: the logged one is gone after all.
    EXPECT_FALSE(Store.LoggedAlready(slot, "0011000b919700214365f700000205e8329bfd06"));
    EXPECT_EQ(Store.UndeletedSlots(), 0u);
    EXPECT_FALSE(Store.LoggedAlready(slot, pdu));
    emptySlot();
  }
}

// A slot whose delete keeps failing is read again for SimBusyFor, then no more; a sweep that
// finds it again and fails to delete it starts that again. A read that finds the slot empty
// forgets it, and so does a read that the modem refuses. At most kMaxUndeleted slots are kept.
TEST_F(SimStoreTest, FailedDeletesAreAskedAgainForABoundedTime) {
  Waits.SimBusyRetry = 50;
  Waits.SimBusyFor = 400;
  const int index = Modem.Sim.StoreSms(SimMessage("12345 reset logged")).at(0);
  const TStoredSms slot{"sm", std::to_string(index)};
  const std::string pdu = AnsiLowerCase(Modem.Sim.StoredMessages("SM").at(index).Pdu);
  Modem.Sim.SetRule("AT+CMGD=", "+CMS ERROR: 314");
  auto asked = [&](int ms) {
    size_t notices = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      Store.AskBusySimAgain();
      notices += QueuedNotices().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return notices;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "logged" : "found again by a sweep");
    Store.DeleteLogged({{"sm," + slot.Index, pdu}});
    const size_t notices = asked(Waits.SimBusyFor + 100);
    EXPECT_GE(notices, 3u);
    EXPECT_LE(notices, Waits.SimBusyFor / Waits.SimBusyRetry + 1);
    EXPECT_EQ(asked(200), 0u) << "asked no more";
    EXPECT_TRUE(Store.LoggedAlready(slot, pdu)) << "still counted as logged";
  }
  for (const char* answer : {"OK", "+CMS ERROR: 321"}) {
    SCOPED_TRACE(answer);
    Store.DeleteLogged({{"sm," + slot.Index, pdu}});
    ASSERT_EQ(Store.UndeletedSlots(), 1u);
    Modem.Sim.SetRule("AT+CMGR=", answer);
    std::string text;
    EXPECT_EQ(Store.Read(slot, text), TSimStore::TReadOutcome::Nothing);
    EXPECT_EQ(Store.UndeletedSlots(), 0u);
  }

  // (Their answers taken as they come, as the sweep takes them, so that this goes quickly.)
  for (size_t i = 1; i <= TSimStore::kMaxUndeleted + 1; ++i)
    Store.DeleteLogged({{"sm," + std::to_string(i), "00" + std::to_string(i)}}, TAnswerWait::AsItComes);
  EXPECT_EQ(Store.UndeletedSlots(), TSimStore::kMaxUndeleted);
  EXPECT_FALSE(Store.LoggedAlready({"sm", "1"}, "001")) << "the oldest is forgotten";
  EXPECT_TRUE(Store.LoggedAlready({"sm", "2"}, "002"));
  EXPECT_TRUE(Store.LoggedAlready({"sm", std::to_string(TSimStore::kMaxUndeleted + 1)},
                                  "00" + std::to_string(TSimStore::kMaxUndeleted + 1)));
}

// The sweep takes every message from the listing with its PDU and puts them before the notices
// that came meanwhile, so that a +CMTI of a listed message finds its slot empty.
TEST_F(SimStoreTest, SweepQueuesEveryListedMessageWithItsPduBeforeWhatCameMeanwhile) {
  const int first = Modem.Sim.StoreSms(SimMessage("12345 reset one")).at(0);
  const int second = Modem.Sim.StoreSms(SimMessage("12345 reset two")).at(0);
  NoticeFromTheLine("+CMTI: \"SM\"," + std::to_string(first));
  Store.QueueAllStored();
  EXPECT_EQ(Modem.Sim.Commands(), (std::vector<std::string>{"AT+CPMS?", "AT+CPMS=\"SM\"", "AT+CMGL=4"}));
  const auto stored = Modem.Sim.StoredMessages("SM");
  const std::vector<TModemNotice> notices = QueuedNotices();
  ASSERT_EQ(notices.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const int index = i == 0 ? first : second;
    EXPECT_EQ(notices[i].Kind, TModemNotice::TKind::Stored);
    EXPECT_EQ(notices[i].Slot, (TStoredSms{"sm", std::to_string(index)}));
    EXPECT_EQ(notices[i].Pdu, AnsiLowerCase(stored.at(index).Pdu));
  }
  EXPECT_EQ(notices[2].Kind, TModemNotice::TKind::Cmti);
  EXPECT_EQ(notices[2].Slot, (TStoredSms{"sm", std::to_string(first)}));
  EXPECT_EQ(stored.size(), 2u) << "the sweep itself deletes nothing";
}

// A listing taken while an earlier one still waits to be handled (a sweep of the messages
// announced meanwhile, a new reader) names each message once: handled from both, a message
// would be logged twice. A listing cut short before its final answer replaces the earlier
// notices only of the slots it names.
TEST_F(SimStoreTest, ANewListingTakesThePlaceOfWhatAnEarlierOneStillHasQueued) {
  const int first = Modem.Sim.StoreSms(SimMessage("12345 reset one")).at(0);
  const int second = Modem.Sim.StoreSms(SimMessage("12345 reset two")).at(0);
  // An entry of the listing as the simulator gives it.
  auto entry = [&](int index) {
    const TSimStoredSms message = Modem.Sim.StoredMessages("SM").at(index);
    return "+CMGL: " + std::to_string(index) + ",1,," + std::to_string(message.TpduLength) + "\n" + message.Pdu;
  };
  auto slots = [&] {
    std::vector<std::string> named;
    for (const TModemNotice& notice : QueuedNotices()) {
      EXPECT_EQ(notice.Kind, TModemNotice::TKind::Stored);
      named.push_back(notice.Slot.Index);
    }
    return named;
  };
  const std::string one = std::to_string(first), two = std::to_string(second);
  struct Case {
    const char* name;
    std::string secondListing;  // the answer to the second AT+CMGL, "" the simulator's own
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"listed twice", "", {one, two}},
      {"one gone since", entry(second) + "\nOK", {two}},
      {"the second listing cut short", entry(first), {one, two}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Modem.Sim.ClearRules();
    Store.QueueAllStored();
    if (!c.secondListing.empty()) Modem.Sim.SetRule("AT+CMGL", c.secondListing);
    Store.QueueAllStored();
    EXPECT_EQ(slots(), c.queued);
  }
}

}  // namespace
