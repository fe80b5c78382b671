// The modem families the simulated modem plays: where a family's answers differ from the
// simulator's own, they are checked here against texts written out by hand.

#include "support/SimModem.h"
#include "tools/modemsim/ModemSim.h"
#include "tools/modemsim/SimControl.h"
#include "tools/modemsim/SimProfiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The final result code as every profile frames it: the CR LF pairs are part of the bytes the
// tests compare.
const std::string kOk = "\r\nOK\r\n";
// "Hello" from +79001234567, 12/01/03 14:25:30 UTC+3, without a service centre: 24 octets.
const std::string kPdu = "00040B919700214365F700002110304152032105C8329BFD06";

// The message that the stored-slot cases expect to see encoded as kPdu. The Sender, Text and Time
// here must stay in step with that string.
TSimDeliver Hello() {
  TSimDeliver message;
  message.Sender = "+79001234567";
  message.Text = "Hello";
  message.Time = {2012, 1, 3, 14, 25, 30, 12};
  message.ServiceCentre = "";
  return message;
}

// An unknown profile records a non-fatal failure and yields a default-built dialect, so the test
// runs on and reports every mismatch. The static keeps the returned reference valid after the
// call.
const TSimDialect& DialectOf(const char* profile) {
  const TSimProfile* found = FindSimProfile(profile);
  EXPECT_NE(found, nullptr) << profile;
  static const TSimDialect none;
  return found ? found->Dialect : none;
}

// A modem of the family, up and past its busy time, echo off.
class ProfileFixture : public ::testing::Test {
protected:
  // The first AT is swallowed while the modem starts, and the second brings it up, as the start-up
  // test below shows for one family. Advancing 60000 ms passes any busy period, and the final Take
  // discards the power-up lines so that later Takes hold only answers.
  void Play(const char* profile) {
    Sim.SetDialect(DialectOf(profile));
    Sim.SetEcho(false);
    Sim.Feed("AT\r\nAT\r\n");
    Sim.Advance(60000);
    Sim.Take();
  }
  // No clock advance happens here, so the answer must be produced as soon as the command is fed.
  // Timed reports would not appear in the result.
  std::string Exchange(const std::string& command) {
    Sim.Feed(command + "\r\n");
    return Sim.Take();
  }
  TModemSim Sim;
};

struct TLayoutCase {
  const char* Profile;
  const char* Command;  // nullptr: the notice of a message just stored
  // The exact bytes the host reads, framing included, with echo off.
  std::string Answer;
};

// gtest prints the case with this on failure, instead of dumping the struct's bytes.
void PrintTo(const TLayoutCase& c, std::ostream* os) {
  *os << c.Profile << " " << (c.Command ? c.Command : "+CMTI");
}

// Slot 1 holds "Hello", slot 2 nothing.
const TLayoutCase kLayoutCases[] = {
    {"default", nullptr, "\r\n+CMTI: \"SM\",1\r\n"},
    {"default", "AT+CMGR=1", "\r\n+CMGR: 0,,24\r\n" + kPdu + "\r\n" + kOk},
    {"default", "AT+CMGL=4", "\r\n+CMGL: 1,0,,24\r\n" + kPdu + "\r\n" + kOk},
    {"default", "AT+CMGR=2", "\r\n+CMS ERROR: 321\r\n"},
    {"default", "AT+CNMI=?", "\r\n+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)\r\n" + kOk},
    {"sim800", "AT+CMGR=1", "\r\n+CMGR: 0,\"\",24\r\n" + kPdu + "\r\n" + kOk},
    {"sim800", "AT+CMGL=4", "\r\n+CMGL: 1,0,\"\",24\r\n" + kPdu + "\r\n" + kOk},
    {"sim800", "AT+CMGR=2", kOk},
    {"quectel-ec25", nullptr, "\r\n+CMTI: \"ME\",1\r\n"},
    {"quectel-ec25", "AT+CPMS?", "\r\n+CPMS: \"ME\",1,100,\"ME\",1,100,\"ME\",1,100\r\n" + kOk},
    {"quectel-ec25", "AT+CMGR=2", kOk},
    {"huawei-e173", "AT+CMGR=2", kOk},
    {"huawei-e173", "AT+CNMI=?", "\r\n+CNMI: (0,1,2),(0,1,2,3),(0,2),(0,1,2),(0,1)\r\n" + kOk},
    {"cinterion-mc75i", nullptr, "\r\n+CMTI: \"MT\", 1\r\n"},
    {"cinterion-mc75i", "AT+CNMI=?", "\r\n+CNMI: (0-3), (0-3), (0-3), (0,2), (1)\r\n" + kOk},
    {"cinterion-mc75i", "AT+CMGR=1", "\r\n+CMGR: 0,,24\r\n" + kPdu + "\r\n" + kOk},
    {"siemens-es75", "AT+CMGR=1", "\r\n+CMGR: 24\r\n" + kPdu + "\r\n" + kOk},
    {"siemens-es75", "AT+CMGL=4", "\r\n+CMGL: 1,0,,24\r\n" + kPdu + "\r\n" + kOk},
    {"qualcomm-stick", "AT+CMGR=1", "\r\n+CMGR: ,,24\r\n" + kPdu + "\r\n" + kOk},
    {"qualcomm-stick", "AT+CNMI=?", "\r\n+CNMI:(0-3),(0-3),(0-3),(0-2),(0,1)\r\n" + kOk},
    {"generic-phone", nullptr, "\r\n+CMTI: SM,1\r\n"},
    {"generic-phone", "AT+CMGR=1", "\r\n+CMGR: 0,24\r\n" + kPdu + "\r\n" + kOk},
    {"generic-phone", "AT+CMGL=4", "\r\n+CMGL: 1,0,24\r\n" + kPdu + "\r\n" + kOk},
};

class LayoutTest : public ProfileFixture, public ::testing::WithParamInterface<TLayoutCase> {};

// InjectCmti puts Hello into slot 1, which leaves slot 2 empty as the table assumes. The notice is
// taken before the command, so Exchange returns only that command's reply.
TEST_P(LayoutTest, AnswersAsTheFamilyLaysItOut) {
  const TLayoutCase& c = GetParam();
  Play(c.Profile);
  ASSERT_EQ(Sim.InjectCmti(Hello()), std::vector<int>{1});
  const std::string notice = Sim.Take();
  // Exchange is called only for rows with a command. A notice row compares the +CMTI bytes taken
  // just above.
  EXPECT_EQ(c.Command ? Exchange(c.Command) : notice, c.Answer);
}

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// '_'. The index keeps the names unique. For example, sim800 with AT+CMGR=2 at index 7 becomes
// "sim800_AT_CMGR_2_7".
INSTANTIATE_TEST_SUITE_P(SimProfiles, LayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<TLayoutCase>& info) {
                           std::string name = std::string(info.param.Profile) + "_" +
                                              (info.param.Command ? info.param.Command : "notice");
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_" + std::to_string(info.index);
                         });

// The simulator's own modem stays what it was: the default profile changes no byte.
TEST(SimProfiles, DefaultProfileAnswersAsTheSimulatorAlwaysHas) {
  const std::vector<std::string> script = {"AT",        "AT+CNMI=?", "AT+CPMS?", "AT+CPMS=\"SM\"", "AT+CMGR=1",
                                           "AT+CMGL=4", "AT+CMGR=2", "AT+CMGD=1", "AT+CMGR=1",     "ATE0",
                                           "AT"};
  // StoreSms fills slot 1 first, so the injected notice names slot 2; the check at the end relies
  // on this. A 1000 ms advance after each command lets timed output land in the transcript.
  auto run = [&](TModemSim& sim) {
    sim.StoreSms(Hello());
    sim.InjectCmti(Hello());
    std::string out;
    for (const std::string& command : script) {
      sim.Feed(command + "\r\n");
      sim.Advance(1000);
      out += sim.Take();
    }
    return out;
  };
  // One simulator keeps its built-in dialect and the other is given the default profile's dialect.
  // Their transcripts must match byte for byte.
  TModemSim own;
  TModemSim played;
  played.SetDialect(DialectOf("default"));
  const std::string expected = run(own);
  EXPECT_EQ(run(played), expected);
  // This confirms that the script really produced the notice, so the equality above covers it.
  EXPECT_NE(expected.find("\r\n+CMTI: \"SM\",2\r\n"), std::string::npos);
}

// Still starting at the host's first command, up as the next one begins: its power-up lines
// come before that command's echo, later ones by the clock, and the SIM is busy meanwhile.
TEST(SimProfiles, StartingModemSwallowsTheFirstLineThenReportsAndIsBusyForAWhile) {
  TModemSim sim;
  sim.SetDialect(DialectOf("quectel-ec25"));
  sim.StoreSms(Hello());
  sim.Feed("AT\r\n");
  // Even after 200 ms, the first AT gets no answer at all.
  sim.Advance(200);
  EXPECT_EQ(sim.Take(), "");
  sim.Feed("AT\r\n");
  // The power-up lines come before the echoed "AT\r", because echo is still on by default.
  EXPECT_EQ(sim.Take(), "\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n\r\n+QUSIM: 1\r\nAT\r\r\nOK\r\n");
  // The swallowed command is still recorded.
  EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"AT", "AT"}));

  struct Case {
    const char* Command;
    const char* Busy;
  };
  const Case store[] = {{"AT+CPMS?", "\r\n+CMS ERROR: 314\r\n"},
                        {"AT+CPMS=\"ME\"", "\r\n+CMS ERROR: 314\r\n"},
                        {"AT+CMGL=4", "\r\n+CMS ERROR: 314\r\n"},
                        {"AT+CMGR=1", "\r\n+CMS ERROR: 314\r\n"},
                        {"AT+CMGD=1", "\r\n+CMS ERROR: 314\r\n"}};
  // With echo off, each Take holds only the busy error.
  sim.SetEcho(false);
  for (const Case& c : store) {
    sim.Feed(std::string(c.Command) + "\r\n");
    EXPECT_EQ(sim.Take(), c.Busy) << c.Command;
  }
  sim.Feed("AT+CNMI=?\r\n");
  EXPECT_EQ(sim.Take(), "\r\n+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)\r\n" + kOk) << "only the store is busy";

  // The store stays busy for 3000 ms. At 2999 ms it still refuses, and one more millisecond
  // releases it with SMS DONE.
  EXPECT_EQ(sim.NextEventIn(), 3000u);
  sim.Advance(2999);
  sim.Feed("AT+CMGR=1\r\n");
  EXPECT_EQ(sim.Take(), "\r\n+CMS ERROR: 314\r\n");
  sim.Advance(1);
  EXPECT_EQ(sim.Take(), "\r\n+QIND: SMS DONE\r\n");
  sim.Feed("AT+CMGR=1\r\n");
  EXPECT_EQ(sim.Take(), "\r\n+CMGR: 0,,24\r\n" + kPdu + "\r\n" + kOk);
  sim.Advance(1000);
  // A second report follows 1000 ms later, after which nothing more is scheduled.
  EXPECT_EQ(sim.Take(), "\r\n+QIND: PB DONE\r\n");
  EXPECT_EQ(sim.NextEventIn(), std::nullopt);
}

struct TEchoCase {
  const char* Profile;
  // "AT\r" + kOk means that the family still echoes.
  std::string AfterEchoOff;  // what the host reads for "AT" after "ATE0"
};

TEST(SimProfiles, EchoStaysOnOnlyWhereTheFamilyIgnoresAte0) {
  const TEchoCase cases[] = {{"default", kOk}, {"sim7600", kOk}, {"generic-phone", "AT\r" + kOk}};
  // Each family starts from a fresh simulator. The two start-up ATs and their output are
  // discarded.
  for (const TEchoCase& c : cases) {
    TModemSim sim;
    sim.SetDialect(DialectOf(c.Profile));
    sim.Feed("AT\r\nAT\r\n");
    sim.Take();
    sim.Feed("ATE0\r\n");
    // ATE0 is echoed in every family, because echo is still on when that command arrives.
    EXPECT_EQ(sim.Take(), "ATE0\r" + kOk) << c.Profile;
    sim.Feed("AT\r\n");
    EXPECT_EQ(sim.Take(), c.AfterEchoOff) << c.Profile;
  }
}

TEST(SimProfiles, ReportsOfTheFamilyComeByThemselves) {
  TModemSim sim;
  sim.SetDialect(DialectOf("huawei-e173"));
  // The first report is due 2000 ms after creation. Advancing 6000 ms collects three of them, in
  // order.
  EXPECT_EQ(sim.NextEventIn(), 2000u);
  sim.Advance(6000);
  EXPECT_EQ(sim.Take(), "\r\n^RSSI:18\r\n\r\n^BOOT:20952548,0,0,0,75\r\n\r\n^MODE:5,4\r\n");
}

TEST(SimProfiles, ControlLinesChooseTheProfileAndItsStorage) {
  TModemSim sim;
  TSimControl control(sim);
  // An unknown profile is rejected with a hint, rather than being ignored.
  EXPECT_EQ(control.Run("profile nokia-3310"), "error: unknown profile nokia-3310 (profiles lists them)\n");
  const std::string list = control.Run("profiles");
  // Each profile must appear as its own "name family" line, and the listing ends with ok.
  for (const TSimProfile& profile : SimProfiles())
    EXPECT_NE(list.find(std::string(profile.Name) + " " + profile.Family + "\n"), std::string::npos) << profile.Name;
  EXPECT_EQ(list.substr(list.size() - 3), "ok\n");

  ASSERT_EQ(control.Run("profile cinterion-mc75i"), "ok\n");
  // In this family, store and cmti use MT storage and answer with the slot number, so the second
  // message lands in slot 2.
  EXPECT_EQ(control.Run("store +79001234567 one"), "1\nok\n");
  EXPECT_EQ(control.Run("cmti +79001234567 two"), "2\nok\n");
  EXPECT_EQ(sim.StoredMessages("MT").size(), 2u);
  EXPECT_TRUE(sim.StoredMessages("SM").empty());
  EXPECT_EQ(control.Run("list").substr(0, 2), "1 ");
  // --storage overrides the family's storage, so the new message takes slot 1 in SM. Both notices
  // keep the family's space after the comma.
  EXPECT_EQ(control.Run("cmti --storage SM +79001234567 three"), "1\nok\n");
  EXPECT_EQ(sim.Take(), "\r\n+CMTI: \"MT\", 2\r\n\r\n+CMTI: \"SM\", 1\r\n");
}

TEST(SimProfiles, TestsPutTheFamilyOnAPseudoTerminalByName) {
  EXPECT_THROW(TSimOnPty("nokia-3310"), std::invalid_argument);
  TSimOnPty modem("sim800");
  // A failed name throws before any pseudo-terminal is used. The sim800 empty-slot answer matches
  // the kOk row in the layout table.
  EXPECT_EQ(modem.Sim.Dialect().EmptySlot, "OK");
}

TEST(SimProfiles, LayoutsFillTheirPlaceholders) {
  EXPECT_EQ(FillSimLayout("+CMTI: \"{mem}\",{index}", {{"mem", "SM"}, {"index", "12"}}), "+CMTI: \"SM\",12");
  EXPECT_EQ(FillSimLayout("{length}", {{"length", "24"}}), "24");
  // Unknown placeholders, and placeholders with no closing brace, are left exactly as written.
  EXPECT_EQ(FillSimLayout("{other},{stat", {{"stat", "0"}}), "{other},{stat");
  EXPECT_EQ(FillSimLayout("", {}), "");
}

}  // namespace
