#pragma once
// The send side of the monitor: messages go out one at a time, each by a send thread of its
// own, head of the queue first. A pair is never retried: sent or not, it leaves the queue when
// its thread ends. Every message the queue takes ends in exactly one outcome that the log and
// the dispatcher hear of: sent, or failed with its reason, at the latest when the program
// ends. All of it runs on the main thread.

#include "gsm/PairQueue.h"
#include "gsm/SmsSendThread.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

class TAtChannel;
struct TModemError;

// Why the send queue refuses a message.
enum class TSendRefusal {
  None,           // it is taken
  NoDestination,  // the number is no destination (IsSmsDestination)
  TextTooLong,    // the text does not fit one message (SmsTextFits)
  QueueFull,      // kMaxQueuedSms messages wait
  ProgramEnds,    // the program is ending
};

class TSmsSender {
 public:
  // The channel, the last modem error and the host belong to the monitor and outlive this
  // object; `host` also hears of the end of every send (ReadQueuedSms, RefreshShowSmsForm)
  // and reports every outcome (ReportSend).
  TSmsSender(TAtChannel& channel, TModemError& lastError, TSendHost& host);
  // Ends the sends as Stop does.
  ~TSmsSender();
  TSmsSender(const TSmsSender&) = delete;
  TSmsSender& operator=(const TSmsSender&) = delete;

  // The most messages the queue holds, the one being sent included. At one message per 10 s
  // this is more than a day of sending, far beyond any group of the fleet; with each text
  // within one message it bounds the queue to a few megabytes whoever fills it.
  static constexpr size_t kMaxQueuedSms = 10000;
  // At the end of the program the dispatcher hears of the messages that did not go for at
  // most this long, so that a dispatcher that does not answer cannot hold the end up; the
  // log gets every one of them.
  static constexpr int kEndNoticesMs = 15000;

  // Hands one message to the queue and starts a send when none runs. Refuses, with a line in
  // the port trace and false, a number that is no destination, a text longer than one message
  // holds, a message beyond kMaxQueuedSms and any message once the program ends: none of them
  // ever reaches the modem. A message taken while no modem is open nor being opened fails at
  // once (kSendNoModem); its report follows from the event loop, after the caller's answer.
  bool Queue(const std::string& phone, const std::string& text);
  // How many more messages the queue takes now.
  size_t Room() const;
  // What Queue would do with the message now: None when it takes it, else why it refuses it.
  TSendRefusal Refusal(const std::string& phone, const std::string& text) const;
  // The modem close: the running send is asked to stop and let go without waiting (it still
  // ends, with kSendNoModem unless it was done, and its end starts the next send), and every
  // message waiting behind it fails now with kSendNoModem.
  void LinkClosed();
  // The end of the program: a send thread that still runs is stopped and waited for, every
  // message still queued fails with kSendProgramEnd, and each outcome is reported before this
  // returns (no balloons). The owner calls it while its host still works, before it closes the
  // modem, so that a dialogue cut short can still leave the modem at its command prompt.
  void Stop();
  // True from Stop on.
  bool ShutDown() const { return ShuttingDown; }

  // The send thread of the head pair; null when none runs, or when the modem close has let it
  // go.
  TSmsSendThread* ActiveSmsSendThread() const { return ActiveThread; }
  // Outcomes not reported yet.
  size_t Unreported() const { return Outcomes.size(); }
  // No send thread runs (let go or not), no message waits, no outcome is left to report.
  bool Idle() const { return RunningThread == nullptr && SendQueue.Count() == 0 && Outcomes.empty(); }
  // The messages waiting, the one being sent first.
  TSendQueue SendQueue;
  TSendWaits Waits;

 private:
  // Starts the send thread for the head pair, or, with no modem to reach, fails every pair.
  void StartNext();
  void StartThread();
  // The end of a send thread: the host reads the stored messages announced meanwhile, the
  // sent pair goes and the next send starts.
  void ThreadEnded(TSmsSendThread& thread);
  // Every pair that no send thread holds fails with `result`.
  void FailWaiting(uint8_t result);
  void Finished(TSendOutcome outcome);
  // Reports the outcomes from the event loop, once the current handler is done.
  void ReportLater();
  // Reports every outcome not reported yet, oldest first. Each report may serve the event loop
  // (the dispatcher's notice is waited for): outcomes that come meanwhile join the list and
  // are reported by the loop that runs already.
  void ReportOutcomes();

  TAtChannel& Channel;
  TModemError& LastError;
  TSendHost& Host;
  TSmsSendThread* ActiveThread = nullptr;
  // The send thread that has not ended yet, whether active or let go by the modem close: a
  // new send starts only after it, so that one send thread runs at a time. Its pair is the
  // head of the queue.
  TSmsSendThread* RunningThread = nullptr;
  bool ShuttingDown = false;
  std::deque<TSendOutcome> Outcomes;
  bool Reporting = false;
  bool ReportQueued = false;
  // From Stop on: until then the dispatcher hears of the outcomes, afterwards only the log.
  std::chrono::steady_clock::time_point EndNoticesBy;
  // Ends with this object: a report queued in the event loop then finds nothing to do.
  std::shared_ptr<TSmsSender*> Self = std::make_shared<TSmsSender*>(this);
};
