#include "tools/modemsim/SimProfiles.h"

namespace {

// The profiles, one modem family each. Only the traits in which a family differs from the
// simulator's own modem are set; tools/modemsim/README.md names the documents behind them.
std::vector<TSimProfile> MakeProfiles() {
  std::vector<TSimProfile> profiles;

  profiles.push_back({"default", "the simulator's own modem, laid out as 3GPP TS 27.005 and 27.007 show", {}});

  {
    // Still starting at the first probe; its power-up lines come at once when it is up.
    // The empty alpha of a stored message is a quoted empty string; an empty slot is a bare OK.
    TSimDialect d;
    d.CmgrHead = "+CMGR: {stat},\"\",{length}";
    d.CmglHead = "+CMGL: {index},{stat},\"\",{length}";
    d.CnmiTest = "+CNMI: (0-3),(0-3),(0,2),(0-2),(0,1)";
    d.EmptySlot = "OK";
    d.StartingLines = 1;
    d.PowerUp = {{0, "RDY"}, {0, "+CFUN: 1"}, {0, "+CPIN: READY"}, {0, "Call Ready"}, {0, "SMS Ready"}};
    profiles.push_back({"sim800", "SIMCom SIM800 and SIM900 GSM modules", d});
  }
  {
    // Its power-up lines end with "SMS DONE" and "PB DONE".
    TSimDialect d;
    d.CnmiTest = "+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)";
    d.StartingLines = 1;
    d.PowerUp = {{0, "RDY"}, {0, "+CPIN: READY"}, {0, "SMS DONE"}, {0, "PB DONE"}};
    profiles.push_back({"sim7600", "SIMCom SIM7500 and SIM7600 LTE modules", d});
  }
  {
    // Messages go to the phone's memory. The SIM is busy until "+QIND: SMS DONE".
    TSimDialect d;
    d.CnmiTest = "+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)";
    d.Storage = "ME";
    d.EmptySlot = "OK";
    d.StartingLines = 1;
    d.PowerUp = {{0, "RDY"},
                 {0, "+CFUN: 1"},
                 {0, "+CPIN: READY"},
                 {0, "+QUSIM: 1"},
                 {3000, "+QIND: SMS DONE"},
                 {4000, "+QIND: PB DONE"}};
    d.BusyMs = 3000;
    d.BusyAnswer = "+CMS ERROR: 314";
    profiles.push_back({"quectel-ec25", "Quectel EC25, EC21 and EG25 LTE modules", d});
  }
  {
    // Value lists rather than ranges; an empty slot is a bare OK; status reports all the time.
    TSimDialect d;
    d.CnmiTest = "+CNMI: (0,1,2),(0,1,2,3),(0,2),(0,1,2),(0,1)";
    d.EmptySlot = "OK";
    d.ReportMs = 2000;
    d.Reports = "^RSSI:18\n^BOOT:20952548,0,0,0,75\n^MODE:5,4";
    profiles.push_back({"huawei-e173", "Huawei E173, E1550 and E1750 USB sticks", d});
  }
  {
    // A blank after each comma of its answers; new messages in the combined memory "MT". The
    // SIM is busy until "^SSIM READY".
    TSimDialect d;
    d.Cmti = "+CMTI: \"{mem}\", {index}";
    d.CnmiTest = "+CNMI: (0-3), (0-3), (0-3), (0,2), (1)";
    d.Storage = "MT";
    d.StartingLines = 1;
    d.PowerUp = {{0, "^SYSSTART"}, {3000, "^SSIM READY"}};
    d.BusyMs = 3000;
    d.BusyAnswer = "+CME ERROR: 14";
    profiles.push_back({"cinterion-mc75i", "Cinterion MC75i and PHS8 modules", d});
  }
  {
    // The head of a stored message gives its length alone.
    TSimDialect d;
    d.CmgrHead = "+CMGR: {length}";
    d.CnmiTest = "+CNMI: (0-3),(0-3),(0-3),(0,2),(1)";
    profiles.push_back({"siemens-es75", "Siemens ES75 and the Siemens terminals before it", d});
  }
  {
    // No status in the head of a stored message; no blank after the colon of AT+CNMI=?.
    TSimDialect d;
    d.CmgrHead = "+CMGR: ,,{length}";
    d.CnmiTest = "+CNMI:(0-3),(0-3),(0-3),(0-2),(0,1)";
    profiles.push_back({"qualcomm-stick", "USB sticks on Qualcomm chipsets, such as the ZTE K3565-Z", d});
  }
  {
    // Without the optional alpha field, comma and all; the storage name bare in the notice;
    // the echo stays on whatever ATE0 says.
    TSimDialect d;
    d.Cmti = "+CMTI: {mem},{index}";
    d.CmgrHead = "+CMGR: {stat},{length}";
    d.CmglHead = "+CMGL: {index},{stat},{length}";
    d.CnmiTest = "+CNMI: (0,1,2,3),(0,1,2,3),(0,2,3),(0,1,2),(0,1)";
    d.EchoSwitchable = false;
    profiles.push_back({"generic-phone", "mobile phones attached as modems (Nokia and others)", d});
  }
  return profiles;
}

}  // namespace

const std::vector<TSimProfile>& SimProfiles() {
  static const std::vector<TSimProfile> profiles = MakeProfiles();
  return profiles;
}

const TSimProfile* FindSimProfile(std::string_view name) {
  for (const TSimProfile& profile : SimProfiles())
    if (name == profile.Name) return &profile;
  return nullptr;
}

std::string FillSimLayout(std::string_view layout, const std::vector<TSimLayoutValue>& values) {
  std::string out;
  size_t pos = 0;
  while (pos < layout.size()) {
    const size_t open = layout.find('{', pos);
    const size_t close = open == std::string_view::npos ? open : layout.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(layout, pos, open - pos);
    const std::string_view name = layout.substr(open + 1, close - open - 1);
    const TSimLayoutValue* value = nullptr;
    for (const TSimLayoutValue& candidate : values)
      if (candidate.Name == name) value = &candidate;
    if (value)
      out += value->Value;
    else
      out.append(layout, open, close + 1 - open);  // not a placeholder of this layout
    pos = close + 1;
  }
  out.append(layout.substr(pos));
  return out;
}
