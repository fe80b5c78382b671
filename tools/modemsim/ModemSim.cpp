/*
 * Simulates a GSM modem's AT interface as a byte stream under a virtual clock, with one mutex
 * taken by each public call; the private helpers expect it held. Host bytes come in through Feed,
 * which echoes them, builds command lines and, inside the AT+CMGS prompt, collects PDU hex.
 * RunLine answers each line from the test's prefix rules or from the built-in handlers, and queues
 * the answer as timed chunks in Output. PendingBytes, Take and DropDue see only chunks whose due
 * time is not after SimTime. SimTime moves only through Advance or AdvanceTo, where RunClock also
 * releases power-up lines, rings and periodic reports into the same queue as injected notices.
 */
#include "tools/modemsim/ModemSim.h"

#include "common/Text.h"

#include <algorithm>

namespace {

constexpr size_t kMaxLine = 4096;     // a longer command line is cut (and then refused)
constexpr size_t kMaxPduText = 2048;  // hex digits kept of one AT+CMGS dialogue
constexpr char kCtrlZ = 0x1A;
constexpr char kEscape = 0x1B;
constexpr char kBackspace = 0x08;
constexpr int kNewStorageCapacity = 100;  // slots of a storage that only a dialect names

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

std::string Info(std::string_view line) { return "\r\n" + std::string(line) + "\r\n"; }
std::string Cme(int code) { return Info("+CME ERROR: " + std::to_string(code)); }
std::string Cms(int code) { return Info("+CMS ERROR: " + std::to_string(code)); }

// Lines separated by '\n', each framed as an answer line.
std::string FramedLines(std::string_view lines) {
  // Example: "A\r\nB" gives "\r\nA\r\n\r\nB\r\n". An empty input gives an empty string, and a
  // trailing '\n' adds no empty line because the loop ends when nothing is left.
  std::string out;
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += Info(line);
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
  return out;
}

// The parameters after "=": split at commas, blanks and double quotes removed.
std::vector<std::string> Params(std::string_view rest) {
  // Commas inside quotes do not split. Example: =1,"S,M", 2 gives "1", "S,M" and "2". At least one
  // element always comes back (an empty one for empty input), which callers rely on when they read
  // params[0] or front().
  std::vector<std::string> params;
  if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
  std::string current;
  bool quoted = false;
  for (char c : rest) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      params.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  params.push_back(Trim(current));
  return params;
}

// Only plain decimal digits pass, so a sign, a blank or empty text is refused before TryStrToInt
// decides whether the digits fit.
bool ReadIndex(const std::string& text, int& value) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return TryStrToInt(text, value);
}

}  // namespace

TModemSim::TModemSim() = default;

// ---- byte stream and clock ------------------------------------------------------------------

void TModemSim::Queue(std::string bytes, bool answer, bool report, uint64_t later) {
  if (bytes.empty()) return;
  // Only answers get a report line slipped in after each of their line breaks but the last; echo
  // and unsolicited lines never do.
  if (answer && !report && ReportsInside && !ReportLines.empty()) bytes = WithReportsInside(bytes);
  // An answer waits AnswerDelay; `later` adds to that, as with the prompt delay of AT+CMGS.
  uint64_t due = SimTime + (answer ? AnswerDelay : 0) + later;
  // Example with SplitBytes 4 and SplitGap 10: a 10-byte answer due at 100 becomes chunks of 4, 4
  // and 2 bytes due at 100, 110 and 120.
  size_t piece = (answer && SplitBytes > 0) ? SplitBytes : bytes.size();
  for (size_t position = 0; position < bytes.size(); position += piece) {
    // Due times never fall below the last queued chunk, so Output stays sorted and bytes leave in
    // the order they were queued, even when a later call has a shorter delay.
    due = std::max(due, LastDueAt);
    // An unsplit chunk due at the same moment as the last one joins it; each split piece is a
    // chunk of its own.
    if (!Output.empty() && Output.back().DueAt == due && piece == bytes.size())
      Output.back().Bytes += bytes;
    else
      Output.push_back({due, bytes.substr(position, piece)});
    LastDueAt = due;
    due += SplitGap;
  }
}

void TModemSim::Feed(std::string_view bytes) {
  std::lock_guard guard(Lock);
  Received.append(bytes);
  // InPrompt can change inside this loop, so the bytes after a Ctrl-Z in the same feed are taken
  // as commands again.
  for (char c : bytes) {
    if (InPrompt)
      TakePduByte(c);
    else
      TakeCommandByte(c);
  }
}

size_t TModemSim::PendingBytes() const {
  std::lock_guard guard(Lock);
  // While Hold is set, nothing counts as waiting.
  if (Hold) return 0;
  size_t count = 0;
  for (const TChunk& chunk : Output) {
    // Output is sorted by due time, so the count stops at the first chunk not yet due.
    if (chunk.DueAt > SimTime) break;
    count += chunk.Bytes.size();
  }
  return count;
}

std::string TModemSim::Take(size_t max) {
  std::lock_guard guard(Lock);
  std::string out;
  if (Hold) return out;
  while (!Output.empty() && Output.front().DueAt <= SimTime && out.size() < max) {
    TChunk& chunk = Output.front();
    // A chunk longer than what is left of max is cut, and its rest stays at the front with the
    // same due time. Example: max 5 with due chunks of 3 and 4 bytes returns 5 bytes and leaves 2.
    size_t count = std::min(max - out.size(), chunk.Bytes.size());
    out.append(chunk.Bytes, 0, count);
    if (count == chunk.Bytes.size())
      Output.pop_front();
    else
      chunk.Bytes.erase(0, count);
  }
  return out;
}

void TModemSim::DropDue() {
  std::lock_guard guard(Lock);
  // Due chunks are discarded unread; chunks due later stay, and nothing is dropped under Hold.
  if (Hold) return;
  while (!Output.empty() && Output.front().DueAt <= SimTime) Output.pop_front();
}

void TModemSim::RunClock(uint64_t to) {
  // Each timed source first moves SimTime to its own due moment, so what it queues is stamped from
  // that moment and not from the target. Power-up lines and reports are queued as reports, so no
  // report is slipped inside them.
  while (!PowerUpLines.empty() && PowerUpLines.front().DueAt <= to) {
    SimTime = std::max(SimTime, PowerUpLines.front().DueAt);
    Queue(PowerUpLines.front().Bytes, true, true);
    PowerUpLines.pop_front();
  }
  while (RingsLeft > 0 && NextRingAt <= to) {
    SimTime = std::max(SimTime, NextRingAt);
    Queue("\r\nRING\r\n", true);
    --RingsLeft;
    NextRingAt += RingInterval;
  }
  // A long jump of the clock sends the latest reports only, not one for every interval.
  constexpr uint64_t kMaxReportsAtOnce = 100;
  if (ReportInterval > 0 && NextReportAt <= to) {
    // Example: interval 1000, next report due at 0, target 500000. Then missed is 500,
    // NextReportAt moves to 400000, and the loop below queues 101 reports, from 400000 to 500000.
    const uint64_t missed = (to - NextReportAt) / ReportInterval;
    if (missed > kMaxReportsAtOnce) NextReportAt += (missed - kMaxReportsAtOnce) * ReportInterval;
  }
  while (ReportInterval > 0 && NextReportAt <= to) {
    SimTime = std::max(SimTime, NextReportAt);
    Queue(NextReport(), true, true);
    // A next report time past kNever cannot be held, so the reports stop instead of wrapping.
    if (ReportInterval > kNever - NextReportAt) {
      ReportInterval = 0;
      break;
    }
    NextReportAt += ReportInterval;
  }
  // SimTime never goes back: AdvanceTo an earlier time releases nothing and changes nothing.
  SimTime = std::max(SimTime, to);
}

void TModemSim::Advance(uint64_t ms) {
  std::lock_guard guard(Lock);
  // The target is capped at kNever, so SimTime + ms cannot wrap.
  RunClock(ms > kNever - SimTime ? kNever : SimTime + ms);
}

void TModemSim::AdvanceTo(uint64_t ms) {
  std::lock_guard guard(Lock);
  RunClock(ms);
}

uint64_t TModemSim::Now() const {
  std::lock_guard guard(Lock);
  return SimTime;
}

std::optional<uint64_t> TModemSim::NextEventIn() const {
  std::lock_guard guard(Lock);
  std::optional<uint64_t> next;
  // Queued output counts by its first chunk still ahead, and is left out under Hold. Power-up
  // lines, rings and reports give 0 when already due. With nothing pending, the result is empty.
  if (!Hold)
    for (const TChunk& chunk : Output)
      if (chunk.DueAt > SimTime) {
        next = chunk.DueAt - SimTime;
        break;
      }
  if (!PowerUpLines.empty()) {
    uint64_t line = PowerUpLines.front().DueAt > SimTime ? PowerUpLines.front().DueAt - SimTime : 0;
    next = next ? std::min(*next, line) : line;
  }
  if (RingsLeft > 0) {
    uint64_t ring = NextRingAt > SimTime ? NextRingAt - SimTime : 0;
    next = next ? std::min(*next, ring) : ring;
  }
  if (ReportInterval > 0) {
    uint64_t report = NextReportAt > SimTime ? NextReportAt - SimTime : 0;
    next = next ? std::min(*next, report) : report;
  }
  return next;
}

// ---- behaviour --------------------------------------------------------------------------------

void TModemSim::SetEcho(bool on) {
  std::lock_guard guard(Lock);
  EchoOn = on;
}

bool TModemSim::Echo() const {
  std::lock_guard guard(Lock);
  return EchoOn;
}

void TModemSim::SetSimCard(const TSimCard& card) {
  std::lock_guard guard(Lock);
  // ReadySince restarts only when the card becomes ready, so putting in another ready card keeps
  // the registration delay running.
  if (card.State == TSimCardState::Ready && Card.State != TSimCardState::Ready) ReadySince = SimTime;
  Card = card;
}

TSimCard TModemSim::SimCard() const {
  std::lock_guard guard(Lock);
  return Card;
}

void TModemSim::SetRegistration(uint64_t delayMs, std::string operatorName) {
  std::lock_guard guard(Lock);
  RegistrationFrom = SimTime;
  RegistrationDelay = delayMs;
  Operator = std::move(operatorName);
}

bool TModemSim::RegisteredNow() const {
  if (Card.State != TSimCardState::Ready || RegistrationDelay == kNever) return false;
  // Registration counts from the later of the card becoming ready and SetRegistration; the
  // comparison with kNever - from keeps the sum from wrapping. Example: ready at 2000 and
  // SetRegistration(5000) at 1000 give registered from 7000.
  uint64_t from = std::max(ReadySince, RegistrationFrom);
  return RegistrationDelay <= kNever - from && SimTime >= from + RegistrationDelay;
}

bool TModemSim::Registered() const {
  std::lock_guard guard(Lock);
  return RegisteredNow();
}

void TModemSim::SetCnmiTestAnswer(std::string line) {
  std::lock_guard guard(Lock);
  CnmiTest = std::move(line);
}

void TModemSim::SetRule(std::string command, std::string answer) {
  std::lock_guard guard(Lock);
  // Rule prefixes are kept upper-cased, as AnswerTo matches them against the upper-cased line.
  Rules[AnsiUpperCase(command)] = std::move(answer);
}

void TModemSim::ClearRule(std::string command) {
  std::lock_guard guard(Lock);
  Rules.erase(AnsiUpperCase(command));
}

void TModemSim::ClearRules() {
  std::lock_guard guard(Lock);
  Rules.clear();
}

void TModemSim::SetSilent(bool silent) {
  std::lock_guard guard(Lock);
  Silent = silent;
}

void TModemSim::SetAnswerDelay(uint64_t ms) {
  std::lock_guard guard(Lock);
  AnswerDelay = ms;
}

void TModemSim::SetPromptDelay(uint64_t ms) {
  std::lock_guard guard(Lock);
  PromptDelay = ms;
}

void TModemSim::SetSplit(size_t pieceBytes, uint64_t gapMs) {
  std::lock_guard guard(Lock);
  SplitBytes = pieceBytes;
  // The gap applies only while splitting is on.
  SplitGap = pieceBytes > 0 ? gapMs : 0;
}

void TModemSim::SetHold(bool hold) {
  std::lock_guard guard(Lock);
  Hold = hold;
}

void TModemSim::SetSendAnswer(std::optional<std::string> answer) {
  std::lock_guard guard(Lock);
  SendAnswer = std::move(answer);
}

void TModemSim::SetStoreCapacity(std::string_view storage, int capacity) {
  std::lock_guard guard(Lock);
  Store.SetCapacity(storage, capacity);
}

void TModemSim::SetDialect(const TSimDialect& dialect) {
  std::lock_guard guard(Lock);
  Traits = dialect;
  CnmiTest = dialect.CnmiTest;
  // A storage the store lacks is made with 100 slots; an existing one keeps its capacity and its
  // messages.
  if (!Store.HasStorage(dialect.Storage)) Store.SetCapacity(dialect.Storage, kNewStorageCapacity);
  ReadStorage = WriteStorage = ReceiveStorage = AnsiUpperCase(dialect.Storage);
  StartingLinesLeft = dialect.StartingLines;
  // Power-up waits for the first command byte after this. It is due only when the dialect has
  // power-up lines or a busy time.
  PowerUpDue = !dialect.PowerUp.empty() || dialect.BusyMs > 0;
  // A new dialect forgets any earlier power-up and its pending lines.
  PoweredUpAt.reset();
  PowerUpLines.clear();
  StartReports(dialect.ReportMs, dialect.Reports);
}

TSimDialect TModemSim::Dialect() const {
  std::lock_guard guard(Lock);
  return Traits;
}

std::string TModemSim::StorageOrDefault(std::string_view storage) const {
  // An empty name means the dialect's storage.
  return std::string(storage.empty() ? std::string_view(Traits.Storage) : storage);
}

void TModemSim::PowerUp() {
  PowerUpDue = false;
  PoweredUpAt = SimTime;
  // Lines with AfterMs 0 are queued at once. The others wait in PowerUpLines, kept sorted by due
  // time (each goes after any equal one) for RunClock to release.
  for (const TSimTimedLine& line : Traits.PowerUp) {
    if (line.AfterMs == 0) {
      Queue(Info(line.Line), true, true);
      continue;
    }
    const uint64_t due = line.AfterMs > kNever - SimTime ? kNever : SimTime + line.AfterMs;
    auto at = std::find_if(PowerUpLines.begin(), PowerUpLines.end(), [due](const TChunk& c) { return c.DueAt > due; });
    PowerUpLines.insert(at, {due, Info(line.Line)});
  }
}

std::string TModemSim::SimBusyError() const {
  // The busy answer applies for BusyMs after power-up; before power-up or with BusyMs 0 there is
  // none. Example: BusyMs 3000 and power-up at 1000 mean a command at 3999 gets it and one at 4000
  // does not.
  if (!PoweredUpAt || Traits.BusyMs == 0 || SimTime - *PoweredUpAt >= Traits.BusyMs) return {};
  return FramedLines(Traits.BusyAnswer);
}

// ---- injection --------------------------------------------------------------------------------

std::vector<TSimPdu> TModemSim::InjectCmt(const TSimDeliver& message) {
  std::lock_guard guard(Lock);
  return QueueCmt(message);
}

std::vector<TSimPdu> TModemSim::QueueCmt(const TSimDeliver& message) {
  // One message may need several PDUs; each goes out as its own +CMT header and hex line, the
  // header giving the TPDU length.
  std::vector<TSimPdu> pdus = SimBuildDeliverPdus(message);
  for (const TSimPdu& pdu : pdus)
    Queue("\r\n+CMT: ," + std::to_string(pdu.TpduLength) + "\r\n" + pdu.Hex + "\r\n", true);
  return pdus;
}

std::vector<int> TModemSim::StoreParts(const TSimDeliver& message, std::string_view named) {
  const std::string storage = StorageOrDefault(named);
  std::vector<TSimPdu> pdus = SimBuildDeliverPdus(message);
  // All parts are stored or none: when the free slots are fewer than the parts, or the storage is
  // missing, nothing is stored and the result is empty.
  if (pdus.empty() || !Store.HasStorage(storage) ||
      Store.Capacity(storage) - Store.Used(storage) < static_cast<int>(pdus.size()))
    return {};
  std::vector<int> indices;
  // Parts go in with status 0, which AT+CMGR and AT+CMGL turn into 1.
  for (const TSimPdu& pdu : pdus) indices.push_back(Store.Add(storage, {0, pdu.Hex, pdu.TpduLength}));
  return indices;
}

std::vector<int> TModemSim::InjectCmti(const TSimDeliver& message, std::string_view storage) {
  std::lock_guard guard(Lock);
  return QueueCmti(message, storage);
}

std::vector<int> TModemSim::QueueCmti(const TSimDeliver& message, std::string_view storage) {
  std::vector<int> indices = StoreParts(message, storage);
  // Each stored slot gets a notice in the dialect's +CMTI layout with the storage name
  // upper-cased; nothing stored means no notice.
  const std::string name = AnsiUpperCase(StorageOrDefault(storage));
  for (int index : indices)
    Queue(Info(FillSimLayout(Traits.Cmti, {{"mem", name}, {"index", std::to_string(index)}})), true);
  return indices;
}

std::vector<int> TModemSim::StoreSms(const TSimDeliver& message, std::string_view storage) {
  std::lock_guard guard(Lock);
  return StoreParts(message, storage);
}

int TModemSim::StorePdu(const TSimPdu& pdu, std::string_view named) {
  std::lock_guard guard(Lock);
  const std::string storage = StorageOrDefault(named);
  // -1 when the storage is missing or full.
  if (!Store.HasStorage(storage) || Store.Used(storage) >= Store.Capacity(storage)) return -1;
  return Store.Add(storage, {0, pdu.Hex, pdu.TpduLength});
}

void TModemSim::InjectRing(int count, uint64_t intervalMs) {
  std::lock_guard guard(Lock);
  if (count < 1) return;
  Queue("\r\nRING\r\n", true);
  // The first RING is queued at once, and RunClock brings the rest, up to kMaxRings in all.
  RingsLeft = std::min(count, kMaxRings) - 1;
  // An interval of 0 is taken as 1 ms.
  intervalMs = std::max<uint64_t>(intervalMs, 1);
  RingInterval = intervalMs;
  NextRingAt = intervalMs > kNever - SimTime ? kNever : SimTime + intervalMs;
}

void TModemSim::InjectRaw(std::string_view bytes) {
  std::lock_guard guard(Lock);
  // Raw bytes get the answer delay and the splitting, but no reports inside them.
  Queue(std::string(bytes), true, true);
}

void TModemSim::DeliverAfter(std::string command, const TSimDeliver& message, bool stored, std::string storage) {
  std::lock_guard guard(Lock);
  // The prefix is upper-cased to match the upper-cased line in DeliverDue.
  Deliveries.push_back({AnsiUpperCase(command), message, stored, std::move(storage)});
}

void TModemSim::DeliverDue(const std::string& line) {
  const std::string upper = AnsiUpperCase(line);
  // Each pending delivery whose prefix starts the line is queued and removed, so it fires once;
  // one line can fire several. RunLine calls this after queuing the answer, so the message follows
  // the OK.
  for (auto it = Deliveries.begin(); it != Deliveries.end();) {
    const std::string& prefix = it->Command;
    // As with the answer rules, a prefix ending in "=" does not catch the test form "=?".
    const bool testForm = !prefix.empty() && prefix.back() == '=' && upper.size() > prefix.size() &&
                          upper[prefix.size()] == '?';
    if (upper.compare(0, prefix.size(), prefix) != 0 || testForm) {
      ++it;
      continue;
    }
    if (it->Stored)
      QueueCmti(it->Message, it->Storage);
    else
      QueueCmt(it->Message);
    it = Deliveries.erase(it);
  }
}

void TModemSim::SetStatusReport(uint64_t intervalMs, std::string lines) {
  std::lock_guard guard(Lock);
  StartReports(intervalMs, lines);
}

void TModemSim::StartReports(uint64_t intervalMs, const std::string& lines) {
  ReportLines.clear();
  NextReportLine = 0;
  // Lines are split at '\n'; a trailing '\r' is cut and empty lines are dropped. Example:
  // "A\r\n\r\nB" gives A and B.
  for (size_t start = 0; start <= lines.size();) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) ReportLines.push_back(std::move(line));
    start = end + 1;
  }
  // With no line left, reports are off.
  ReportInterval = ReportLines.empty() ? 0 : intervalMs;
  // The first report falls due one interval from now.
  NextReportAt = intervalMs > kNever - SimTime ? kNever : SimTime + intervalMs;
}

void TModemSim::SetReportsInside(bool inside) {
  std::lock_guard guard(Lock);
  ReportsInside = inside;
}

std::string TModemSim::NextReport() {
  // The lines repeat in turn. Every caller reaches this only while ReportLines is not empty, so
  // the modulo cannot be by zero.
  const std::string& line = ReportLines[NextReportLine];
  NextReportLine = (NextReportLine + 1) % ReportLines.size();
  return Info(line);
}

std::string TModemSim::WithReportsInside(const std::string& bytes) {
  std::string out;
  size_t start = 0;
  for (;;) {
    // A report goes after every line break but the one that ends the answer. Example: with report
    // R, "\r\nOK\r\n" becomes "\r\nR\r\nOK\r\n".
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos || end + 2 == bytes.size()) break;
    out.append(bytes, start, end + 2 - start);
    // The report's own line break ends it; the answer goes on after it.
    const std::string report = NextReport();
    out.append(report, 2, std::string::npos);
    start = end + 2;
  }
  out.append(bytes, start, std::string::npos);
  return out;
}

// ---- records ----------------------------------------------------------------------------------

std::map<int, TSimStoredSms> TModemSim::StoredMessages(std::string_view storage) const {
  std::lock_guard guard(Lock);
  return Store.Messages(storage);
}

std::vector<std::string> TModemSim::Commands() const {
  std::lock_guard guard(Lock);
  return ReceivedCommands;
}

std::string TModemSim::ReceivedBytes() const {
  std::lock_guard guard(Lock);
  return Received;
}

std::vector<TSimSubmit> TModemSim::SentMessages() const {
  std::lock_guard guard(Lock);
  return Sent;
}

void TModemSim::ClearRecords() {
  std::lock_guard guard(Lock);
  // Only the records go; queued output, the store and the settings stay.
  Received.clear();
  ReceivedCommands.clear();
  Sent.clear();
}

std::string TModemSim::CnmiSetting() const {
  std::lock_guard guard(Lock);
  return CnmiValue;
}

bool TModemSim::InSendPrompt() const {
  std::lock_guard guard(Lock);
  return InPrompt;
}

bool TModemSim::Ringing() const {
  std::lock_guard guard(Lock);
  return RingsLeft > 0;
}

// ---- command interpreter ----------------------------------------------------------------------

void TModemSim::TakeCommandByte(char c) {
  // During the dialect's starting lines, each carriage return ends one line, which is recorded
  // when not blank, gets no echo or answer, and does not start power-up.
  if (StartingLinesLeft > 0) {
    // Still starting: the line is neither echoed nor answered.
    if (c == '\r') {
      if (!Trim(Line).empty()) ReceivedCommands.push_back(Trim(Line));
      Line.clear();
      --StartingLinesLeft;
    } else if (c != '\n' && Line.size() < kMaxLine) {
      Line += c;
    }
    return;
  }
  // Power-up fires on the first real byte after the starting lines, so its immediate lines come
  // before that byte's echo.
  if (PowerUpDue && c != '\r' && c != '\n') PowerUp();
  // Echo is not an answer: it gets no delay, no splitting and no report inside.
  if (EchoOn && !Silent && c != '\n') Queue(std::string(1, c), false);
  if (c == '\r') {
    std::string line;
    line.swap(Line);
    RunLine(line);
  } else if (c == '\n') {
    // The line feed after a carriage return ends nothing more.
  } else if (c == kBackspace) {
    if (!Line.empty()) Line.pop_back();
  } else if (Line.size() < kMaxLine) {
    Line += c;
  }
}

void TModemSim::TakePduByte(char c) {
  if (EchoOn && !Silent && c != kCtrlZ && c != kEscape) Queue(std::string(1, c), false);
  // Ctrl-Z sends and Escape cancels with OK. Both leave the prompt and record the collected hex as
  // a command, and neither is echoed.
  if (c == kCtrlZ) {
    InPrompt = false;
    ReceivedCommands.push_back(PduText);
    // The send is finished even when Silent, so a good PDU still lands in Sent.
    std::string answer = FinishSend();
    if (!Silent) Queue(answer, true);
  } else if (c == kEscape) {
    InPrompt = false;
    ReceivedCommands.push_back(PduText);
    if (!Silent) Queue(kOk, true);
  } else if (c == '\r' || c == '\n' || c == ' ') {
    // Line breaks and blanks around the hex digits are not part of the PDU.
  } else if (PduText.size() < kMaxPduText) {
    PduText += c;
  }
}

void TModemSim::RunLine(const std::string& line) {
  std::string text = Trim(line);
  if (text.empty()) return;
  ReceivedCommands.push_back(text);
  // Lines that do not start with AT, in any case, are recorded but get no answer and fire no
  // delivery.
  if (text.size() < 2 || AnsiUpperCase(text.substr(0, 2)) != "AT") return;
  std::string answer = AnswerTo(text);
  // In text entry now, the answer is the send prompt.
  if (!Silent) Queue(answer, true, false, InPrompt ? PromptDelay : 0);
  DeliverDue(text);
}

std::string TModemSim::AnswerTo(const std::string& line) {
  std::string upper = AnsiUpperCase(line);

  const std::string* rule = nullptr;
  size_t ruleLength = 0;
  // The longest matching prefix wins. A prefix ending in "=" skips the test form, so a rule for
  // AT+CMGS= does not answer AT+CMGS=?.
  for (const auto& [prefix, answer] : Rules) {
    if (upper.compare(0, prefix.size(), prefix) != 0 || prefix.size() < ruleLength) continue;
    if (!prefix.empty() && prefix.back() == '=' && upper.size() > prefix.size() && upper[prefix.size()] == '?')
      continue;
    rule = &answer;
    ruleLength = prefix.size();
  }
  // A rule's answer is framed line by line, and no handler runs, so no state changes.
  if (rule) return FramedLines(*rule);

  std::string body = upper.substr(2);
  if (body.empty()) return kOk;
  if (body == "E" || body == "E0" || body == "E1") {
    // E and E0 turn echo off and E1 turns it on; in a dialect whose echo cannot be switched, echo
    // that is on stays on.
    EchoOn = body == "E1" || (EchoOn && !Traits.EchoSwitchable);
    return kOk;
  }
  if (body == "H" || body == "H0") {
    // ATH ends the rings still to come.
    RingsLeft = 0;
    return kOk;
  }
  // Any other basic command, such as ATZ, gets ERROR.
  if (body[0] != '+') return kError;

  size_t nameEnd = body.find_first_of("=?");
  // Example: for AT+CPMS="sm", name is +CPMS, rest is ="sm" as the host wrote it, and restUpper is
  // ="SM".
  std::string name = body.substr(0, nameEnd);
  // The rest keeps the host's letter case: a PIN or an index is taken as written.
  std::string rest = nameEnd == std::string::npos ? std::string() : line.substr(2 + nameEnd);
  std::string restUpper = AnsiUpperCase(rest);

  if (name == "+CPIN") return Cpin(rest);
  if (name == "+CNMI") return Cnmi(rest);
  if (name == "+CMGF") {
    if (restUpper == "?") return Info("+CMGF: 0") + kOk;
    if (restUpper == "=?") return Info("+CMGF: (0)") + kOk;
    std::string locked = SimLockedError();
    if (!locked.empty()) return locked;
    if (restUpper == "=0") return kOk;
    if (restUpper == "=1") return Cms(303);  // text mode is not offered
    return kError;
  }
  if (name == "+CSCS") {
    if (restUpper == "?") return Info("+CSCS: \"" + Charset + "\"") + kOk;
    if (restUpper == "=?") return Info("+CSCS: (\"GSM\",\"IRA\",\"UCS2\")") + kOk;
    if (rest.empty() || rest[0] != '=') return kError;
    // Any charset name is taken as it comes, without a check.
    Charset = AnsiUpperCase(Params(rest).front());
    return kOk;
  }
  if (name == "+COLP") return restUpper == "?" ? Info("+COLP: 1,1") + kOk : kOk;
  if (name == "+CREG") {
    if (restUpper == "?") {
      // 0 while the card is locked, 1 once registered, 2 while the delay runs.
      const char* state = Card.State != TSimCardState::Ready ? "0" : RegisteredNow() ? "1" : "2";
      return Info(std::string("+CREG: 0,") + state) + kOk;
    }
    return kOk;
  }
  if (name == "+COPS") {
    if (restUpper != "?") return kOk;
    if (RegisteredNow() && !Operator.empty()) return Info("+COPS: 0,0,\"" + Operator + "\"") + kOk;
    return Info("+COPS: 0") + kOk;
  }
  if (name == "+CPMS") return Cpms(restUpper);
  if (name == "+CMGR") return Cmgr(restUpper);
  if (name == "+CMGD") return Cmgd(restUpper);
  if (name == "+CMGL") return Cmgl(restUpper);
  if (name == "+CMGS") return Cmgs(restUpper);
  return kError;
}

std::string TModemSim::SimLockedError() const {
  // Commands that need an unlocked card answer with the +CMS code for the card's lock state.
  switch (Card.State) {
    case TSimCardState::Ready: return {};
    case TSimCardState::Pin: return Cms(311);
    case TSimCardState::Puk: return Cms(316);
    case TSimCardState::Pin2: return Cms(317);
    case TSimCardState::Puk2: return Cms(318);
  }
  return {};
}

std::string TModemSim::Cpin(const std::string& rest) {
  if (rest == "?") {
    // kStates is indexed by the enum's value, so its order must match TSimCardState's.
    static const char* const kStates[] = {"READY", "SIM PIN", "SIM PIN2", "SIM PUK", "SIM PUK2"};
    return Info(std::string("+CPIN: ") + kStates[static_cast<int>(Card.State)]) + kOk;
  }
  if (rest == "=?") return kOk;
  if (rest.empty() || rest[0] != '=') return kError;
  std::vector<std::string> params = Params(rest);
  // Unlocking restarts ReadySince and with it the registration delay.
  auto unlock = [this] {
    Card.State = TSimCardState::Ready;
    ReadySince = SimTime;
    return kOk;
  };
  switch (Card.State) {
    case TSimCardState::Ready:
      return Cme(3);  // nothing to unlock
    case TSimCardState::Pin:
      // A wrong PIN leaves the card as it is; no count of tries is kept.
      return params[0] == Card.Pin ? unlock() : Cme(16);
    case TSimCardState::Pin2:
      return params[0] == Card.Pin2 ? unlock() : Cme(16);
    case TSimCardState::Puk:
    case TSimCardState::Puk2: {
      bool puk2 = Card.State == TSimCardState::Puk2;
      if (params.size() < 2 || params[1].empty()) return Cme(3);  // a new PIN must come with the PUK
      // A right PUK makes the second parameter the new PIN and unlocks.
      if (params[0] != (puk2 ? Card.Puk2 : Card.Puk)) return Cme(16);
      (puk2 ? Card.Pin2 : Card.Pin) = params[1];
      return unlock();
    }
  }
  return kError;
}

std::string TModemSim::Cnmi(const std::string& rest) {
  // The test form and the read form work while the card is locked; a set needs an unlocked card.
  // Before any set, the read form shows 0,0,0,0,0.
  if (rest == "=?") return (CnmiTest.empty() ? std::string() : Info(CnmiTest)) + kOk;
  if (rest == "?") return Info("+CNMI: " + (CnmiValue.empty() ? std::string("0,0,0,0,0") : CnmiValue)) + kOk;
  if (rest.empty() || rest[0] != '=') return kError;
  std::string locked = SimLockedError();
  if (!locked.empty()) return locked;
  // The value is kept exactly as written after "=", without a check.
  CnmiValue = rest.substr(1);
  return kOk;
}

std::string TModemSim::Cpms(const std::string& rest) {
  std::string locked = SimLockedError();
  if (!locked.empty()) return locked;
  auto usage = [this](const std::string& storage) {
    return std::to_string(Store.Used(storage)) + "," + std::to_string(Store.Capacity(storage));
  };
  // The test form lists SM and ME whatever storages exist, and comes before the busy check; reads
  // and sets get the busy answer.
  if (rest == "=?") return Info("+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")") + kOk;
  if (std::string busy = SimBusyError(); !busy.empty()) return busy;
  if (rest == "?")
    return Info("+CPMS: \"" + ReadStorage + "\"," + usage(ReadStorage) + ",\"" + WriteStorage + "\"," +
                usage(WriteStorage) + ",\"" + ReceiveStorage + "\"," + usage(ReceiveStorage)) + kOk;
  if (rest.empty() || rest[0] != '=') return kError;
  std::vector<std::string> params = Params(rest);
  if (params.size() > 3) return kError;
  // Every name is checked before any is set, so an unknown one changes nothing. One to three names
  // set read, write and receive storage in that order.
  for (const std::string& storage : params)
    if (!Store.HasStorage(storage)) return Cms(302);
  ReadStorage = params[0];
  if (params.size() > 1) WriteStorage = params[1];
  if (params.size() > 2) ReceiveStorage = params[2];
  return Info("+CPMS: " + usage(ReadStorage) + "," + usage(WriteStorage) + "," + usage(ReceiveStorage)) + kOk;
}

std::string TModemSim::Cmgr(const std::string& rest) {
  std::string locked = SimLockedError();
  if (!locked.empty()) return locked;
  if (rest == "=?") return kOk;
  if (std::string busy = SimBusyError(); !busy.empty()) return busy;
  int index = 0;
  // Only plain digits after "=" are taken as the index.
  if (rest.empty() || rest[0] != '=' || !ReadIndex(Trim(rest.substr(1)), index)) return kError;
  TSimStoredSms* message = Store.Find(ReadStorage, index);
  // An empty slot gets the dialect's EmptySlot lines.
  if (!message) return FramedLines(Traits.EmptySlot);
  const std::string head = FillSimLayout(
      Traits.CmgrHead, {{"stat", std::to_string(message->Status)}, {"length", std::to_string(message->TpduLength)}});
  std::string answer = "\r\n" + head + "\r\n" + message->Pdu + "\r\n" + kOk;
  // The answer was built first, so it still shows status 0 when an unread message is marked read
  // here.
  if (message->Status == 0) message->Status = 1;
  return answer;
}

std::string TModemSim::Cmgd(const std::string& rest) {
  std::string locked = SimLockedError();
  if (!locked.empty()) return locked;
  if (rest == "=?") return Info("+CMGD: (1-" + std::to_string(Store.Capacity(ReadStorage)) + "),(0-4)") + kOk;
  if (std::string busy = SimBusyError(); !busy.empty()) return busy;
  if (rest.empty() || rest[0] != '=') return kError;
  std::vector<std::string> params = Params(rest);
  int index = 0, flag = 0;
  if (params.size() > 2 || !ReadIndex(params[0], index) || (params.size() == 2 && !ReadIndex(params[1], flag)) ||
      flag > 4)
    return kError;
  if (flag == 0) {
    // Flag 0 deletes one slot: an index outside 1 to the capacity is CMS 321, while an empty slot
    // inside that range answers OK.
    if (index < 1 || index > Store.Capacity(ReadStorage)) return Cms(321);
    Store.Remove(ReadStorage, index);
    return kOk;
  }
  // 1 read, 2 read and sent, 3 read, sent and unsent, 4 everything.
  static const bool kDeletes[5][4] = {{}, {false, true, false, false}, {false, true, false, true},
                                      {false, true, true, true}, {true, true, true, true}};
  // kDeletes[flag][status] chooses what goes, and statuses outside 0 to 3 always stay. Example:
  // flag 2 deletes statuses 1 and 3 and keeps 0 and 2.
  for (const auto& [slot, message] : Store.Messages(ReadStorage))
    if (message.Status >= 0 && message.Status < 4 && kDeletes[flag][message.Status]) Store.Remove(ReadStorage, slot);
  return kOk;
}

std::string TModemSim::Cmgl(const std::string& rest) {
  std::string locked = SimLockedError();
  if (!locked.empty()) return locked;
  if (rest == "=?") return Info("+CMGL: (0-4)") + kOk;
  if (std::string busy = SimBusyError(); !busy.empty()) return busy;
  int status = 0;
  // With no parameter, only status 0 (unread) is listed; 4 lists all.
  if (!rest.empty() && (rest[0] != '=' || !ReadIndex(Trim(rest.substr(1)), status) || status > 4)) return kError;
  std::string answer;
  for (const auto& [slot, message] : Store.Messages(ReadStorage)) {
    if (status != 4 && message.Status != status) continue;
    answer += "\r\n" +
              FillSimLayout(Traits.CmglHead, {{"index", std::to_string(slot)},
                                              {"stat", std::to_string(message.Status)},
                                              {"length", std::to_string(message.TpduLength)}}) +
              "\r\n" + message.Pdu;
    TSimStoredSms* stored = Store.Find(ReadStorage, slot);
    // Listing marks each listed unread message read, as AT+CMGR does.
    if (stored->Status == 0) stored->Status = 1;
  }
  // An empty list answers OK alone.
  if (!answer.empty()) answer += "\r\n";
  return answer + kOk;
}

std::string TModemSim::Cmgs(const std::string& rest) {
  std::string locked = SimLockedError();
  if (!locked.empty()) return locked;
  if (rest == "=?") return kOk;
  int length = 0;
  if (rest.empty() || rest[0] != '=' || !ReadIndex(Trim(rest.substr(1)), length)) return kError;
  // The announced TPDU length must be 1 to 255; otherwise the answer is CMS 304 and no prompt
  // opens.
  if (length < 1 || length > 255) return Cms(304);
  // From here, Feed passes bytes to TakePduByte until Ctrl-Z or Escape.
  InPrompt = true;
  AnnouncedLength = length;
  PduText.clear();
  return "\r\n> ";
}

std::string TModemSim::FinishSend() {
  TSimSubmit message;
  TSimSubmitError error = SimDecodeSubmitPdu(PduText, AnnouncedLength, message);
  // The decoder's error number becomes the +CMS code.
  if (error != TSimSubmitError::None) return Cms(static_cast<int>(error));
  // A set SendAnswer replaces the success answer, and the message is then neither numbered nor
  // recorded.
  if (SendAnswer) return FramedLines(*SendAnswer);
  // References run 1, 2, 3 over the successful sends.
  ++NextReference;
  Sent.push_back(message);
  return Info("+CMGS: " + std::to_string(NextReference)) + kOk;
}
