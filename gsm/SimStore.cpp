#include "gsm/SimStore.h"

#include "common/Text.h"
#include "gsm/ModemAnswers.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr uint32_t kStoreAnswerSize = 1000;
constexpr uint32_t kListReadSize = 16384;
// The listing of the store is given up on after this much of it without its final line.
constexpr size_t kMaxListBytes = 1 << 20;

// The longest storage name and slot number that go back to the modem in a store command. The
// modem's stores have names of two letters ("SM", "ME"), their slots numbers of a few digits.
constexpr size_t kMaxStorageName = 8;
constexpr size_t kMaxSlotDigits = 5;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsStorageName(const std::string& storage) {
  return !storage.empty() && storage.size() <= kMaxStorageName &&
         std::all_of(storage.begin(), storage.end(), [](char c) {
           return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

bool IsSlotNumber(const std::string& index) {
  return !index.empty() && index.size() <= kMaxSlotDigits && std::all_of(index.begin(), index.end(), IsDigit);
}

// The most slots and listings waiting at once for a busy SIM; more are left in the store.
constexpr size_t kMaxBusyRetries = 256;

using TClock = std::chrono::steady_clock;

// True when an answer says the SIM is busy for now.
bool BusyAnswer(const std::string& answer) { return IsSimBusyError(TAtChannel::ErrorLine(answer)); }

std::string SlotName(const TStoredSms& slot) { return slot.Storage + "," + slot.Index; }

// A notice of the store: a message to read from its slot, or one listed with its PDU.
TModemNotice StoredNotice(TStoredSms slot, std::string pdu = std::string()) {
  const TModemNotice::TKind kind = pdu.empty() ? TModemNotice::TKind::Cmti : TModemNotice::TKind::Stored;
  return {kind, std::string(), std::move(slot), std::move(pdu)};
}

}  // namespace

TSimStore::TReadOutcome TSimStore::Read(const TStoredSms& slot, std::string& text) {
  if (!StorageFits(slot.Storage) || !SlotFits(slot.Index)) return TReadOutcome::Nothing;
  const TStoredSms named{AnsiLowerCase(slot.Storage), slot.Index};
  bool busy = false;
  if (!Select(slot.Storage, TAnswerWait::EachRead, &busy)) {
    if (!busy) return TReadOutcome::Nothing;
    AskAgainLater(false, named, "AT+CPMS");
    return TReadOutcome::Busy;
  }
  std::string answer;
  if (!Exchange("AT+CMGR=" + slot.Index + "\r\n", answer)) {
    Channel.Port.AppendTraceNote("Stored message " + SlotName(named) + " left in the store: AT+CMGR had no answer");
    return TReadOutcome::Nothing;
  }
  const TStoredAnswer read = ReadCmgrAnswer(answer);
  if (read.Kind == TStoredAnswer::TKind::Busy) {
    AskAgainLater(false, named, "AT+CMGR");
    return TReadOutcome::Busy;
  }
  Answered(false, named);
  if (read.Kind != TStoredAnswer::TKind::Message) {
    // An empty slot, an error, or an answer the message cannot be taken from: nothing to log,
    // and nothing is deleted.
    Channel.Port.AppendTraceNote("Stored message " + SlotName(named) + " not read: " + read.Why);
    return TReadOutcome::Nothing;
  }
  text = read.Pdu;
  return TReadOutcome::Pdu;
}

void TSimStore::Delete(const std::string& index, TAnswerWait wait) {
  if (!SlotFits(index)) return;
  std::string answer;
  Exchange("AT+CMGD=" + index + "\r\n", answer, wait);
}

void TSimStore::DeleteParts(const std::vector<std::string>& tags, TAnswerWait wait) {
  for (const std::string& partTag : tags) {
    const size_t comma = partTag.find(',');
    if (comma == std::string::npos) continue;  // a part that came inline, not from the store
    const std::string partStorage = partTag.substr(0, comma);
    if (!StorageFits(partStorage)) continue;
    if (partStorage != SelectedStorage && !Select(partStorage, wait)) continue;
    Delete(partTag.substr(comma + 1), wait);
  }
}

bool TSimStore::Select(const std::string& storage, TAnswerWait wait, bool* busy) {
  std::string answer;
  SelectedStorage.clear();
  const bool answered = Exchange("AT+CPMS=\"" + AnsiUpperCase(storage) + "\"\r\n", answer, wait);
  if (busy) *busy = answered && BusyAnswer(answer);
  if (!answered || !AnswerHasOk(answer)) return false;
  SelectedStorage = AnsiLowerCase(storage);
  return true;
}

void TSimStore::QueueAllStored() {
  // New messages go to the third storage that AT+CPMS? names; "sm" when it names none.
  std::string answer;
  std::string storage = "sm";
  if (Exchange("AT+CPMS?\r\n", answer)) {
    if (BusyAnswer(answer)) return AskAgainLater(true, {}, "AT+CPMS?");
    const std::string named = ReadNewMessageStorage(answer);
    if (!named.empty() && StorageFits(named)) storage = named;
  }
  bool busy = false;
  if (!Select(storage, TAnswerWait::EachRead, &busy)) {
    if (busy) AskAgainLater(true, {}, "AT+CPMS");
    return;
  }

  // The listing may take several reads: it ends with the final answer, or when no more of it
  // comes for a read's wait. A full store lists tens of kilobytes, so the reads are larger than
  // a notice read.
  if (!Channel.Write("AT+CMGL=4\r\n")) return;
  std::string text;
  Channel.ReadAnswer(kListReadSize, Waits.ListRead, TAnswerWait::EachRead, text, nullptr, kMaxListBytes);
  if (BusyAnswer(text)) return AskAgainLater(true, {}, "AT+CMGL");
  Answered(true, {});
  // Each entry is its head line and its PDU line: the message is taken from the listing
  // itself, without reading it again. An entry without its PDU is read from its slot.
  const std::string lowerStorage = AnsiLowerCase(storage);
  // The listed messages go before the notices that came meanwhile: a +CMTI of a message the
  // listing holds then finds its slot empty, and the message is logged once.
  std::vector<TModemNotice> listed;
  for (TListedSms& entry : ReadCmglListing(text))
    listed.push_back(StoredNotice({lowerStorage, std::move(entry.Index)}, std::move(entry.Pdu)));
  Channel.Notices.AddFirst(std::move(listed));
}

void TSimStore::AskBusySimAgain() {
  const TClock::time_point now = TClock::now();
  bool sweep = false;
  std::vector<TStoredSms> slots;
  for (TBusyRetry& retry : BusyRetries) {
    if (retry.Next > now) continue;
    retry.Next = now + std::chrono::milliseconds(Waits.SimBusyRetry);
    if (retry.Sweep)
      sweep = true;
    else
      slots.push_back(retry.Slot);
  }
  for (const TStoredSms& slot : slots) Channel.Notices.Add(StoredNotice(slot));
  if (sweep) QueueAllStored();
}

void TSimStore::AskAgainLater(bool sweep, const TStoredSms& slot, const std::string& why) {
  const TClock::time_point now = TClock::now();
  const std::string what = sweep ? std::string("The listing of the store") : "Stored message " + SlotName(slot);
  auto same = [&](const TBusyRetry& retry) { return retry.Sweep == sweep && (sweep || retry.Slot == slot); };
  auto found = std::find_if(BusyRetries.begin(), BusyRetries.end(), same);
  if (found == BusyRetries.end()) {
    if (BusyRetries.size() >= kMaxBusyRetries) {
      Channel.Port.AppendTraceNote(what + " left in the store: the SIM is busy (" + why + "), too many wait already");
      return;
    }
    BusyRetries.push_back({sweep, slot, now, now + std::chrono::milliseconds(Waits.SimBusyRetry)});
    Channel.Port.AppendTraceNote(what + " asked again later: the SIM is busy (" + why + ")");
    return;
  }
  if (now - found->First >= std::chrono::milliseconds(Waits.SimBusyFor)) {
    Channel.Port.AppendTraceNote(what + " left in the store: the SIM has been busy (" + why + ") for " +
                                 std::to_string(Waits.SimBusyFor / 1000) + " s");
    BusyRetries.erase(found);
    return;
  }
  found->Next = now + std::chrono::milliseconds(Waits.SimBusyRetry);
}

void TSimStore::Answered(bool sweep, const TStoredSms& slot) {
  std::erase_if(BusyRetries,
                [&](const TBusyRetry& retry) { return retry.Sweep == sweep && (sweep || retry.Slot == slot); });
}

void TSimStore::QueueRead(const TStoredSms& slot) {
  if (!Announced.AddOnce(slot, TNoticeStream::kMaxQueuedReads)) SweepDue = true;
}

void TSimStore::PassQueuedToReader() {
  // The reader reads them in its own turns, a few at a time.
  for (const TStoredSms& slot : Announced.Items()) {
    Channel.Notices.Add(StoredNotice({AnsiLowerCase(slot.Storage), slot.Index}));
    Announced.DropFront();
  }
  if (SweepDue.exchange(false)) Channel.Notices.RequestSweep();
}

void TSimStore::ReadQueued(const std::function<void(const TStoredSms&)>& read) {
  // The messages queued by now; the queue is not added to while no send runs.
  for (const TStoredSms& slot : Announced.Items()) {
    read(slot);
    Announced.DropFront();
  }
  SweepDue = false;
}

bool TSimStore::StorageFits(const std::string& storage) {
  if (IsStorageName(storage)) return true;
  Channel.Port.AppendTraceNote("Store command refused, the storage name is not 1 to 8 letters or digits: storage " +
                               TModemPort::TracedBytes(storage));
  return false;
}

bool TSimStore::SlotFits(const std::string& index) {
  if (IsSlotNumber(index)) return true;
  Channel.Port.AppendTraceNote("Store command refused, the slot number is not 1 to 5 digits: index " +
                               TModemPort::TracedBytes(index));
  return false;
}

bool TSimStore::Exchange(const std::string& command, std::string& answer, TAnswerWait wait) {
  return Channel.Exchange(command, kStoreAnswerSize, Waits.StoreRead, wait, answer);
}
