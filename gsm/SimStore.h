#pragma once
// The modem's message store as the monitor talks to it: reading a stored message (AT+CPMS=,
// AT+CMGR), deleting one or every stored part of a message (AT+CMGD), and the sweep that lists
// the store of new messages (AT+CPMS?, AT+CMGL) when a link opens. It also keeps the stored
// messages announced while they could not be read (during a send), to be read after it.
//
// A stored message is named by a TStoredSms from where the modem names it to where it is read:
// what the store queues for the reader are typed notices, never texts to be parsed again.
// Every exchange here talks to the modem: the caller holds the port mutex.
//
// The answers are read by what they say, in the layouts modems of different makers use
// (ModemAnswers.h). A SIM that answers busy is asked again in the reader's later turns for a
// while; an answer that holds no message leaves the slot alone, and the port trace says why.
//
// A stored message is deleted once it is logged. A delete that the modem does not take (a busy
// SIM, an error, no answer) leaves the message in its slot: the store remembers the slot and
// the PDU that was logged for it, reads the slot again in the reader's later turns and deletes
// the message when the slot still holds that PDU, and while the monitor runs the message is
// never logged again (LoggedAlready).

#include "gsm/AtChannel.h"
#include "gsm/NoticeStream.h"
#include "gsm/PairQueue.h"
#include "gsm/TermReader.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A stored message, or a part of one, that is logged: its tag ("storage,index", the storage in
// lower case) and the PDU read from the slot.
struct TLoggedPart {
  std::string Tag;
  std::string Pdu;
};

class TSimStore {
 public:
  // `channel` and `waits` (StoreRead and ListRead are used) belong to the link and outlive the
  // store; the waits are read at each exchange.
  TSimStore(TAtChannel& channel, const TReaderWaits& waits) : Channel(channel), Waits(waits) {}

  // A new link: which storage the modem has selected is not known.
  void ForgetSelection() { SelectedStorage.clear(); }

  // What a read of a stored message found.
  enum class TReadOutcome {
    Nothing,  // no message: a refused name, no answer, an error answer, an empty slot, an
              // answer without a message in it (the trace says which)
    Pdu,      // `text` is the message's PDU line
    Busy,     // the SIM is busy: the slot is asked again in a later turn (AskBusySimAgain)
  };
  // Selects the slot's storage and reads the message in it.
  TReadOutcome Read(const TStoredSms& slot, std::string& text);
  // Deletes the message in a slot of the selected storage; true when the modem answered OK.
  bool Delete(const std::string& index, TAnswerWait wait = TAnswerWait::EachRead);
  // Deletes the logged messages and parts that the tags name, selecting each storage first
  // unless it is selected already. A tag without a comma (a part that came inline) is skipped.
  // A slot whose delete fails (its storage not selected, the SIM busy, an error, no answer) is
  // remembered with its PDU: it is read again (a notice of the store for the reader) every
  // SimBusyRetry until SimBusyFor has passed since its first failed delete, and deleted when it
  // still holds that PDU. At most kMaxUndeleted slots are remembered; past that the oldest is
  // forgotten, and the trace says so.
  void DeleteLogged(const std::vector<TLoggedPart>& parts, TAnswerWait wait = TAnswerWait::EachRead);
  // True when `slot` holds `pdu`, a message logged already whose delete failed: the caller
  // deletes it again (DeleteLogged) and does not log it. A slot remembered with another PDU
  // holds another message now (the delete went through after all): it is forgotten.
  bool LoggedAlready(const TStoredSms& slot, const std::string& pdu);
  // The slots logged and not yet deleted.
  static constexpr size_t kMaxUndeleted = 256;
  size_t UndeletedSlots() const { return Undeleted.size(); }
  // Lists the storage of new messages and queues a notice for every message in it, before the
  // notices already queued: a listed message with its PDU, one without to be read from its
  // slot. The reader then handles them as it handles the messages the modem announces. A SIM
  // that answers busy is listed again in a later turn.
  void QueueAllStored();

  // What a busy SIM could not answer, asked again once its time has come: a slot as a notice
  // of the store for the reader, the listing of the store at once. Each is asked every
  // SimBusyRetry until it has been busy for SimBusyFor; then it stays in the store, and the
  // trace says so. A slot whose delete failed is read again the same way (DeleteLogged). The
  // reader calls it every turn.
  void AskBusySimAgain();
  // The slots, and the listing, that wait to be asked again.
  size_t BusyWaiting() const { return BusyRetries.size(); }

  // The stored messages announced while they could not be read, in the order they came. A
  // slot queued already adds nothing; past TNoticeStream::kMaxQueuedReads slots the queue is
  // emptied and the store is swept instead once the messages can be read.
  void QueueRead(const TStoredSms& slot);
  size_t QueuedReads() const { return Announced.Count(); }
  // Hands every queued message to the reader, as a notice of its own, and the sweep when one
  // is due.
  void PassQueuedToReader();
  // Runs `read` for every queued message, in order, each leaving the queue after its read. A
  // sweep that was due is left to the next reader, whose first turn sweeps the store.
  void ReadQueued(const std::function<void(const TStoredSms&)>& read);

 private:
  // A storage name and a slot number come from the modem's answers and go back to it in the
  // store commands; a garbled or hostile answer could hold anything there. True when they can
  // go: a name of 1 to 8 ASCII letters or digits, a number of 1 to 5 digits. Otherwise the
  // trace says so and the command is not sent.
  bool StorageFits(const std::string& storage);
  bool SlotFits(const std::string& index);
  // Selects a storage with AT+CPMS=; true when the modem took it. `busy` tells whether the SIM
  // answered busy.
  bool Select(const std::string& storage, TAnswerWait wait = TAnswerWait::EachRead, bool* busy = nullptr);
  // A busy answer to the read of `slot` (or, with `sweep`, to the listing): it is asked again
  // later, unless it has been busy for SimBusyFor already.
  void AskAgainLater(bool sweep, const TStoredSms& slot, const std::string& why);
  // The SIM answered, whatever it said: nothing is asked again for it.
  void Answered(bool sweep, const TStoredSms& slot);
  // One command and its answer, read up to its final line, without the notices; true when
  // anything was read.
  bool Exchange(const std::string& command, std::string& answer, TAnswerWait wait = TAnswerWait::EachRead);

  TAtChannel& Channel;
  const TReaderWaits& Waits;
  // The storage that the last AT+CPMS= selected (lower case); empty when not known.
  std::string SelectedStorage;
  TGuardedQueue<TStoredSms> Announced;
  // The announced messages overflowed their queue: the store is to be swept.
  std::atomic<bool> SweepDue{false};
  // What a busy SIM could not answer yet: a slot (storage in lower case), or the listing.
  struct TBusyRetry {
    bool Sweep = false;
    TStoredSms Slot;
    std::chrono::steady_clock::time_point First;  // the first busy answer
    std::chrono::steady_clock::time_point Next;   // when it is asked again
  };
  std::vector<TBusyRetry> BusyRetries;
  // The slots logged whose delete failed (storage in lower case), oldest first.
  struct TUndeleted {
    TStoredSms Slot;
    std::string Pdu;
    std::chrono::steady_clock::time_point First;  // the first failed delete
    std::chrono::steady_clock::time_point Next;   // when the slot is read again
    bool Asking = true;  // false once SimBusyFor has passed: remembered, but not read again
  };
  std::vector<TUndeleted> Undeleted;
  // One AT+CMGD of a slot number that fits, in the selected storage; false, with the reason
  // in `why`, unless the modem answered OK.
  bool DeleteSlot(const std::string& index, TAnswerWait wait, std::string& why);
  // A delete of `slot` failed (`why`): it is remembered, and read again later.
  void DeleteFailed(const TStoredSms& slot, const std::string& pdu, const std::string& why);
  // The deletes of a slot have failed for SimBusyFor: it is not read again for them.
  void StopAsking(TUndeleted& entry, const std::string& why);
  // The message of `slot` is gone: nothing more is asked for it.
  void Deleted(const TStoredSms& slot);
};
