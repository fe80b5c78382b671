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
    // and nothing is deleted. A slot that gives no message has none to delete either: a
    // delete that seemed to fail went through after all.
    Channel.Port.AppendTraceNote("Stored message " + SlotName(named) + " not read: " + read.Why);
    if (read.Kind == TStoredAnswer::TKind::Empty || read.Kind == TStoredAnswer::TKind::Refused) Deleted(named);
    return TReadOutcome::Nothing;
  }
  text = read.Pdu;
  return TReadOutcome::Pdu;
}

bool TSimStore::Delete(const std::string& index, TAnswerWait wait) {
  std::string why;
  return SlotFits(index) && DeleteSlot(index, wait, why);
}

bool TSimStore::DeleteSlot(const std::string& index, TAnswerWait wait, std::string& why) {
  std::string answer;
  if (!Exchange("AT+CMGD=" + index + "\r\n", answer, wait)) {
    why = "AT+CMGD had no answer";
    return false;
  }
  const std::string error = TAtChannel::ErrorLine(answer);
  if (error.empty() && AnswerHasOk(answer)) return true;
  why = "AT+CMGD was answered " + (error.empty() ? std::string("without OK") : error);
  return false;
}

void TSimStore::DeleteLogged(const std::vector<TLoggedPart>& parts, TAnswerWait wait) {
  for (const TLoggedPart& part : parts) {
    const size_t comma = part.Tag.find(',');
    if (comma == std::string::npos) continue;  // a part that came inline, not from the store
    const std::string partStorage = AnsiLowerCase(part.Tag.substr(0, comma));
    const TStoredSms slot{partStorage, part.Tag.substr(comma + 1)};
    // A name or number that cannot go to the modem names no slot a read could find again.
    if (!StorageFits(partStorage) || !SlotFits(slot.Index)) continue;
    if (partStorage != SelectedStorage && !Select(partStorage, wait)) {
      DeleteFailed(slot, part.Pdu, "its storage was not selected");
      continue;
    }
    std::string why;
    if (DeleteSlot(slot.Index, wait, why))
      Deleted(slot);
    else
      DeleteFailed(slot, part.Pdu, why);
  }
}

bool TSimStore::LoggedAlready(const TStoredSms& slot, const std::string& pdu) {
  const TStoredSms named{AnsiLowerCase(slot.Storage), slot.Index};
  auto found = std::find_if(Undeleted.begin(), Undeleted.end(),
                            [&](const TUndeleted& entry) { return entry.Slot == named; });
  if (found == Undeleted.end()) return false;
  if (AnsiLowerCase(found->Pdu) == AnsiLowerCase(pdu)) return true;
  // Another message in the slot: the logged one was deleted after all, and the slot taken again.
  Undeleted.erase(found);
  return false;
}

void TSimStore::DeleteFailed(const TStoredSms& slot, const std::string& pdu, const std::string& why) {
  const TClock::time_point now = TClock::now();
  const std::string what = "Stored message " + SlotName(slot);
  auto found = std::find_if(Undeleted.begin(), Undeleted.end(),
                            [&](const TUndeleted& entry) { return entry.Slot == slot; });
  if (found == Undeleted.end()) {
    if (Undeleted.size() >= kMaxUndeleted) {
      Channel.Port.AppendTraceNote("Stored message " + SlotName(Undeleted.front().Slot) +
                                   " forgotten, too many logged messages wait for their delete: it is logged again "
                                   "when it is read again");
      Undeleted.erase(Undeleted.begin());
    }
    Undeleted.push_back({slot, pdu, now, now + std::chrono::milliseconds(Waits.SimBusyRetry), true});
    Channel.Port.AppendTraceNote(what + " is logged, but its delete failed (" + why + "): it is deleted later");
    return;
  }
  found->Pdu = pdu;
  if (!found->Asking) {
    // Read again after its deletes were given up (by a sweep): deleted again for a while.
    found->First = now;
    found->Asking = true;
  } else if (now - found->First >= std::chrono::milliseconds(Waits.SimBusyFor)) {
    StopAsking(*found, why);
    return;
  }
  found->Next = now + std::chrono::milliseconds(Waits.SimBusyRetry);
}

void TSimStore::StopAsking(TUndeleted& entry, const std::string& why) {
  entry.Asking = false;
  Channel.Port.AppendTraceNote("Stored message " + SlotName(entry.Slot) + " left in the store: its delete has failed (" +
                               why + ") for " + std::to_string(Waits.SimBusyFor / 1000) +
                               " s; it is not logged again while it is there");
}

void TSimStore::Deleted(const TStoredSms& slot) {
  std::erase_if(Undeleted, [&](const TUndeleted& entry) { return entry.Slot == slot; });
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
  // listing holds then finds its slot empty, and the message is logged once. They take the
  // place of what an earlier listing still has queued.
  std::vector<TModemNotice> listed;
  for (TListedSms& entry : ReadCmglListing(text))
    listed.push_back(StoredNotice({lowerStorage, std::move(entry.Index)}, std::move(entry.Pdu)));
  Channel.Notices.AddFirst(std::move(listed), AnswerHasOk(text) ? lowerStorage : std::string());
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
  // A logged message whose delete failed: its slot is read again, and the message deleted
  // when it is still there.
  for (TUndeleted& entry : Undeleted) {
    if (!entry.Asking || entry.Next > now) continue;
    if (now - entry.First >= std::chrono::milliseconds(Waits.SimBusyFor)) {
      StopAsking(entry, "the slot was not read");
      continue;
    }
    entry.Next = now + std::chrono::milliseconds(Waits.SimBusyRetry);
    slots.push_back(entry.Slot);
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
