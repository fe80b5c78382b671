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

#include "gsm/AtChannel.h"
#include "gsm/NoticeStream.h"
#include "gsm/PairQueue.h"
#include "gsm/TermReader.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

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
  // Deletes the message in a slot of the selected storage.
  void Delete(const std::string& index, TAnswerWait wait = TAnswerWait::EachRead);
  // Deletes the stored messages that the tags ("storage,index") name, selecting each storage
  // first unless it is selected already. A tag without a comma (a part that came inline) is
  // skipped.
  void DeleteParts(const std::vector<std::string>& tags, TAnswerWait wait = TAnswerWait::EachRead);
  // Lists the storage of new messages and queues a notice for every message in it, before the
  // notices already queued: a listed message with its PDU, one without to be read from its
  // slot. The reader then handles them as it handles the messages the modem announces. A SIM
  // that answers busy is listed again in a later turn.
  void QueueAllStored();

  // What a busy SIM could not answer, asked again once its time has come: a slot as a notice
  // of the store for the reader, the listing of the store at once. Each is asked every
  // SimBusyRetry until it has been busy for SimBusyFor; then it stays in the store, and the
  // trace says so. The reader calls it every turn.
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
};
