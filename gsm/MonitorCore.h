#pragma once
// The GSM side of the monitor, owned by the main form: the modem link (the channel, its set-up,
// its reader and the port mutex), the modem's message store, the send side, the SMS log and its
// named mutex, the settings mirror, the unread flag and the last modem error. What the GSM side
// needs from the GUI (the unread notice, the outcome of a send or of a set-up, dispatcher
// notices, the message list) goes through the events interface that the owner gives it. It is
// the host of the reader and of the send threads: it decodes, logs and signals the messages
// they find.

#include "common/SettingsMirror.h"
#include "common/SmsInfo.h"
#include "gsm/AtChannel.h"
#include "gsm/HistoryLoad.h"
#include "gsm/ModemErrors.h"
#include "gsm/ModemLink.h"
#include "gsm/MonitorEvents.h"
#include "gsm/PartsFile.h"
#include "gsm/PduCodec.h"
#include "gsm/SimStore.h"
#include "gsm/SmsLog.h"
#include "gsm/SmsSender.h"
#include "gsm/SmsSendThread.h"
#include "gsm/TermReader.h"
#include "gsm/UnreadHandOver.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TNamedMutex;

inline constexpr const char* kLogMutexName = "OrvexMonitorLogFileMutex";

class TMonitorCore : public TSendHost, private TLinkHost {
public:
  // `exeDir` is the program folder with its trailing separator; `events` hears what the GUI
  // must know, and outlives the core.
  TMonitorCore(std::string exeDir, TMonitorEvents& events);
  virtual ~TMonitorCore();
  TMonitorCore(const TMonitorCore&) = delete;
  TMonitorCore& operator=(const TMonitorCore&) = delete;

  const std::string ExeDir;
  const std::string LogPath;  // ExeDir + "OrvexMonitor.log"

  // True while unread messages wait; set and cleared on the main thread, read by any thread.
  bool UnreadPending() const { return Unread.load(); }
  void SetUnreadPending(bool pending) { Unread = pending; }

  // Creates (or opens) the log mutex; until then every log operation finds it busy.
  void CreateLogMutex();
  void CloseLogMutex();

  int32_t LastLogIndex() const { return Log.LastLogIndex; }
  // The hand-over of the unread messages to the dispatcher, one block at a time; its loads and
  // marks leave LastLogIndex alone.
  TUnreadHandOver& UnreadHandOver() { return HandOver; }

  bool WriteSmsLogRecord(const std::string& path, const TLogRecord& record) { return Log.WriteSmsLogRecord(path, record); }
  bool AppendSmsToLog(const TSmsInfo& info, uint8_t read) { return Log.AppendSmsToLog(info, read); }
  void CheckSmsLog(const std::string& path) { Log.CheckSmsLog(path); }
  // The start-up search: runs NotifyUnreadSms when the log holds an unread record.
  void CheckUnreadSms();
  void LoadUnreadSms(TSmsInfoList& list) { Log.LoadUnreadSms(list); }
  void LoadSmsLog(TSmsHistory& history) { Log.LoadSmsLog(history); }
  std::unique_ptr<THistoryLoad> StartHistoryLoad(const TSmsHistory& history) { return Log.StartHistoryLoad(history); }
  void FinishHistoryLoad(THistoryLoad& load, TSmsHistory& history) { Log.FinishHistoryLoad(load, history); }
  void MarkAllSmsRead() { Log.MarkAllSmsRead(); }

  // The send side: messages go out one at a time, each by a send thread of its own.
  TSmsSender& Sender() { return Sending; }
  // Hands one message to the send queue and starts a send when none runs; false when the
  // queue refuses it (TSmsSender::Queue).
  virtual bool QueueSmsSend(const std::string& phone, const std::string& text) { return Sending.Queue(phone, text); }
  // The end of the program: stops a send thread that still runs and waits for it; every
  // message not sent fails and is reported before this returns. The owner calls it while its
  // hooks still work, before it closes the modem.
  void StopSmsSendThread() { Sending.Stop(); }
  bool SendShutDown() const override { return Sending.ShutDown(); }
  // A send may still reach a modem: one is open, or a set-up of one runs.
  bool ModemReachable() const override { return IsModemOpen() || ModemLink.IsConfiguring(); }

  // Reads the stored messages announced during the send that just ended.
  void ReadQueuedSms() override;

  // The modem link: its channel, set-up, reader, port mutex and supervision.
  TModemLink& Link() { return ModemLink; }
  const TModemLink& Link() const { return ModemLink; }
  // The transport of the link, open or not.
  TModemPort& Modem() { return ModemLink.Channel().Port; }
  // Gives the link the modem's settings (port, terminal description, PIN, PIN check, port
  // trace); the owner calls it after each load of them.
  void ApplyModemSettings(const TSettingsMirror& settings);
  // The last modem error: the +CME/+CMS report of a failed exchange, or the set-up's message.
  const TModemError& LastError() const { return Errors; }
  // Starts a set-up of the link; ModemSetupEnded tells the owner how it ended. False while a
  // set-up runs already.
  bool OpenModem() { return ModemLink.Open(); }
  // Closes the open transport, asks the reader to end and lets a running send go; the send
  // and every message waiting behind it fail with kSendNoModem.
  void CloseModem() { ModemLink.Close(); }
  // The modem link that the dispatcher's modem check talks to; null while the link is closed.
  virtual TAtChannel* ModemChannel() { return IsModemOpen() ? &ModemLink.Channel() : nullptr; }
  // Whether the modem link is open: the handle of the transport that the port setting
  // selects is open.
  virtual bool IsModemOpen() const { return ModemLink.IsOpen(); }
  // A device came or went: true when the open link's device is gone.
  bool IsModemLost() { return ModemLink.IsLost(); }
  // Starts a reader of the open link (with `readStore` it first reads what the store holds);
  // asks the running one to end.
  void StartTermReader(bool readStore = false) { ModemLink.StartReader(readStore); }
  void StopTermReader() { ModemLink.StopReader(); }
  // The workers of the modem link end before the core does. The owner stops them while its
  // events still work.
  void StopModemThreads();

  // The modem's message store.
  TSimStore& Store() { return SimStore; }

  // The events of the GSM side, passed on to the owner's events interface.
  void NotifyUnreadSms() override { Events.NotifyUnreadSms(); }
  uint32_t NotifyDispatcher(uint32_t code, const std::string& payload) { return Events.NotifyDispatcher(code, payload); }
  void RefreshShowSmsForm() override { Events.RefreshShowSmsForm(); }

  // Receiving messages. Every operation here talks to the modem, so the caller holds the port
  // mutex; the decoder's parts of concatenated messages are used under it too. A message is
  // parsed, logged as unread and then signalled with NotifyUnreadSms, which runs on the main
  // thread (a worker waits for it). A reply whose parsing raises a conversion error is logged
  // as an unparsed record (kind 0) with its sender and its text as received.
  //
  // One +CMT notice: "+cmt:" header, a line break and the PDU. The modem keeps no copy of such
  // a message: when the log does not take it (its mutex busy, a full disk), it waits in the
  // parts file and is logged in the reader's later turns, once.
  void HandleCmt(const std::string& text) override;
  // Reads one stored message, logs it, deletes it from the store once it is logged, and
  // signals it; true when a record was logged.
  bool ReadStoredSms(const TStoredSms& slot);
  // A worker that has handled messages under the port mutex calls this once it has let the
  // mutex go: the unread notice of those messages then runs on the main thread, and the
  // worker waits for it. (On the main thread the notice runs at once.)
  void DeliverUnreadSignal() override;
  // A stored message announced during a send: read once the send is over.
  void QueueSmsRead(const TStoredSms& slot) override { SimStore.QueueRead(slot); }

  // The clock by which the parts of a concatenated message are given up (seconds since 1970,
  // UTC); tests set their own.
  std::function<int64_t()>& PartClock() { return Decoder.Clock; }
  // The parts of concatenated messages that came in their notice and wait for the rest, the
  // messages that came in their notice and wait for the log, and their file beside the log
  // (kPartsFileName). Used under the port mutex.
  const TWaitingParts& WaitingParts() const { return Waiting; }
  size_t SmsWaitingForTheLog() const { return Kept.size(); }

private:
  // The end of a send: the sent record in the log, then the SmsSendResult hook.
  void ReportSend(const TSendOutcome& outcome, TSendReport how) override;
  // The link's moments: a close ends the sends; a set-up's end goes to the owner.
  void LinkClosed() override { Sending.LinkClosed(); }
  void SetupEnded(const TSetupOutcome& outcome) override;
  // The reader's first turn: the stored parts forgotten (the store has them), the parts that
  // came in their notice decoded again, the store listed when asked.
  void BeginReading(bool readStore) override;
  // One +CMTI notice, or a stored message queued to be read: the message is read.
  void HandleCmti(const TStoredSms& slot) override { ReadStoredSms(slot); }
  // A message of the store's listing with its PDU: logged as a read of it would log it, then
  // deleted.
  void HandleListedSms(const TStoredSms& slot, const std::string& pdu) override;
  // Every turn: the messages whose parts stopped coming are logged with what they had, and
  // those that wait for the log are tried again when their time has come.
  void KeepUpWaitingSms() override;
  // Too many stored messages announced: the store of new messages is listed instead.
  void SweepStore() override { SimStore.QueueAllStored(); }
  // Every turn: what a busy SIM could not answer is asked again when its time has come.
  void AskBusySimAgain() override;
  bool LogUndecodedSms(const std::string& text) override { return StoreUndecodedSms(text); }

  class TLogMutexLock : public TLogLock {
  public:
    explicit TLogMutexLock(TMonitorCore& core) : Core(core) {}
    bool Acquire(unsigned timeoutMs) override;
    void Release() override;

  private:
    TMonitorCore& Core;
  };

  // A message that came, whole or in part, in its notice and waits for the log, which did not
  // take it. Its parts that came inline wait in the parts file under their tags; its stored
  // parts stay in the store until it is logged.
  struct TKeptSms {
    bool Undecoded = false;  // logged as it came (kind 0): sender and text only
    std::string Sender;
    std::string Time;
    std::string Text;
    std::vector<std::string> InlineTags;
    std::vector<TLoggedPart> StoredParts;
  };

  // What came in a notice, or waited in the parts file (`came`: the part clock then): a PDU,
  // or a notice that holds none, logged as its text. A message that is whole is logged (with
  // `now`, at once unless others wait for the log before it; otherwise it joins them), and a
  // part that waits for its message is kept in the parts file (written by the caller, with
  // Waiting.Save()).
  void TakeInlinePdu(const std::string& pdu, int64_t came, bool now);
  void TakeUnreadNotice(const std::string& text, int64_t came, bool now);
  void TakeWaitingPart(const TWaitingPart& part, int64_t came, bool now);
  // Decodes a PDU that the decoder takes.
  void TakeDeliveredPdu(const std::string& pdu, int64_t came, bool now);
  // The parts of a whole message as TKeptSms keeps them: the inline tags, and the stored tags
  // with their PDUs (`tag`'s is `pdu`, the others' those kept in StoredPartPdus, which lets
  // them go).
  TKeptSms MessageOfParts(std::string sender, std::string time, std::string text, const std::vector<std::string>& tags,
                          const std::string& tag = std::string(), const std::string& pdu = std::string());
  // Logs a whole message, its stored parts then deleted and its inline parts let go from the
  // parts file; true when it was logged.
  bool LogMessage(const TKeptSms& sms, TAnswerWait wait = TAnswerWait::EachRead);
  // Logs a whole message that came in part at least in its notice, with `now` and no message
  // waiting before it; otherwise, or when the log refuses it, it waits for the log, `tag` and
  // `part` (the part that made it whole, when not empty) joining the parts file. True when it
  // was logged.
  bool LogOrKeep(TKeptSms sms, const std::string& tag, const TWaitingPart& part, bool now,
                 TAnswerWait wait = TAnswerWait::EachRead);
  // Tries the messages that wait for the log, oldest first, until the log refuses one; without
  // `force` only when LogRetry has passed since the last refusal.
  void LogKeptSms(bool force);
  // True when a message that waits for the log holds the stored part `tag` with `pdu`. A tag
  // it holds with another PDU is no longer its part: the slot holds another message now.
  bool KeptHoldsStoredPart(const std::string& tag, const std::string& pdu);
  // Gives up the oldest waiting messages until what came in notices fits the parts file; a
  // message that waits for the log is dropped then, and the warning output says so.
  void KeepWaitingPartsBounded();
  // Reads the parts file, once it can: its parts go to the decoder, its messages to the log.
  void LoadWaitingParts();
  std::string NewInlineTag() { return "inline " + std::to_string(++InlineTags); }
  // Logs a decoded message (sender, time text, text); true when a record was written.
  bool StoreReceivedSms(std::vector<std::string> parts);
  // Logs a text that could not be decoded as a kind-0 record, with its sender when it is
  // known; true when it was written.
  bool StoreUndecodedSms(const std::string& text, const std::string& sender = std::string());
  // Decodes the PDU of a stored message, logs the message once it is whole and deletes every
  // stored part of it; true when a record was logged. A message logged before whose delete
  // failed is deleted again and not logged.
  bool StoreStoredPdu(const TStoredSms& slot, const std::string& pdu, TAnswerWait wait = TAnswerWait::EachRead);
  // Logs the messages the decoder gave up waiting for and deletes their stored parts.
  void StoreGivenUpSms();
  void SignalUnreadSms();

  TMonitorEvents& Events;
  std::atomic<bool> Unread{false};
  std::atomic<bool> UnreadSignalDue{false};
  // Cleared when the core is going: the hooks are not called any more.
  std::atomic<bool> HooksLive{true};
  std::unique_ptr<TNamedMutex> LogMutex;
  TLogMutexLock LogLock{*this};
  TSmsLog Log;
  TUnreadHandOver HandOver{Log};
  TPduDecoder Decoder;
  TWaitingParts Waiting{ExeDir + kPartsFileName, LogLock};
  // The tags of the parts that came in their notice, "inline 1", "inline 2", ...: no comma, so
  // never taken for a slot of the store.
  uint64_t InlineTags = 0;
  // The messages that wait for the log, in the order they came, and when they are tried again.
  std::vector<TKeptSms> Kept;
  std::chrono::steady_clock::time_point NextKeptTry;
  // The PDUs of the stored parts that the decoder holds, by tag: each is deleted with its PDU
  // known once its message is logged.
  std::map<std::string, std::string> StoredPartPdus;
  // The last modem error, kept by the link's set-up and the sends.
  TModemError Errors;
  // The link before the store and the sender, which talk through its channel.
  TModemLink ModemLink{ExeDir, Errors, *this};
  TSimStore SimStore{ModemLink.Channel(), ModemLink.ReaderWaits()};
  TSmsSender Sending{ModemLink.Channel(), Errors, *this};
};
