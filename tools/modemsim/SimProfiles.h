#pragma once
// Where GSM modem families differ in what they answer, and the families the simulated modem
// can play. A dialect is a small table of traits: how the notices and the heads of stored
// messages are laid out, the answer to AT+CNMI=?, what an empty slot answers, whether ATE0
// switches the echo off, what the modem says while it starts up and how long its SIM is busy
// then. A profile names the dialect of one family; tools/modemsim/README.md says for each
// where its behaviour is documented.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A line the modem sends on its own, `AfterMs` after it has come up.
struct TSimTimedLine {
  uint64_t AfterMs = 0;
  std::string Line;
};

// The traits of one dialect. A dialect made by default is the simulator's own modem, which
// lays its answers out as 3GPP TS 27.005 and 27.007 show them.
struct TSimDialect {
  // Layouts of the notice of a stored message and of the heads of AT+CMGR and AT+CMGL in PDU
  // mode. "{mem}" stands for the storage name, "{index}" for the slot, "{stat}" for the
  // message's status and "{length}" for the TPDU length in octets.
  std::string Cmti = "+CMTI: \"{mem}\",{index}";
  std::string CmgrHead = "+CMGR: {stat},,{length}";
  std::string CmglHead = "+CMGL: {index},{stat},,{length}";
  // The information line of AT+CNMI=?.
  std::string CnmiTest = "+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)";
  // Where new messages are stored and announced, and the storage every AT+CPMS slot names
  // until the host selects another.
  std::string Storage = "SM";
  // The answer to AT+CMGR for a slot that holds no message (lines separated by '\n').
  std::string EmptySlot = "+CMS ERROR: 321";
  // ATE0 switches the echo off; otherwise it is answered OK and the echo stays on.
  bool EchoSwitchable = true;

  // Start-up. The modem is still starting when the host's first `StartingLines` command lines
  // come: it neither echoes nor answers them. It is up as the next line begins: the `PowerUp`
  // lines go out their AfterMs later (at 0, before the echo of that line), and for `BusyMs`
  // from then on the SIM is busy: the store commands (AT+CPMS, AT+CMGR, AT+CMGL, AT+CMGD) are
  // answered `BusyAnswer`. Without start-up lines and a busy time the modem is up already.
  int StartingLines = 0;
  std::vector<TSimTimedLine> PowerUp;
  uint64_t BusyMs = 0;
  std::string BusyAnswer;

  // Status reports of its own, one every `ReportMs`, in turn (lines separated by '\n'); 0: none.
  uint64_t ReportMs = 0;
  std::string Reports;
};

struct TSimProfile {
  const char* Name;
  const char* Family;  // the modems it plays, in a few words
  TSimDialect Dialect;
};

// Every profile, "default" (the simulator's own modem) first.
const std::vector<TSimProfile>& SimProfiles();
// The profile of that name; nullptr when there is none.
const TSimProfile* FindSimProfile(std::string_view name);

// `layout` with each "{name}" of `values` replaced by its value.
struct TSimLayoutValue {
  std::string_view Name;
  std::string Value;
};
std::string FillSimLayout(std::string_view layout, const std::vector<TSimLayoutValue>& values);
