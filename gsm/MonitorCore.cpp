#include "gsm/MonitorCore.h"

#include "common/ConvertError.h"
#include "common/Text.h"
#include "gsm/ModemAnswers.h"
#include "gsm/ReplyParser.h"
#include "platform/NamedMutex.h"

#include <algorithm>
#include <vector>

TMonitorCore::TMonitorCore(std::string exeDir, TMonitorEvents& events)
    : ExeDir(std::move(exeDir)), LogPath(ExeDir + "OrvexMonitor.log"), Events(events), Log(ExeDir, LogLock) {
  // A +CMT header whose PDU line never came is no message; the trace says it was dropped.
  ModemLink.Channel().Notices.DroppedNotice = [this](const std::string& header) {
    const std::string note = "+CMT header dropped, its PDU line did not come: " + header + "\r\n";
    Modem().AppendDebugLog(reinterpret_cast<const uint8_t*>(note.data()), static_cast<uint32_t>(note.size()),
                         kTraceNote);
  };
}

TMonitorCore::~TMonitorCore() {
  // Normally the owner has stopped the modem side already, while its hooks still worked.
  StopSmsSendThread();
  StopModemThreads();
}

void TMonitorCore::StopModemThreads() {
  // The owner's events may be gone already; a worker's last notice is dropped.
  HooksLive = false;
  ModemLink.StopThreads();
  HooksLive = true;
}

void TMonitorCore::CreateLogMutex() { LogMutex = TNamedMutex::Create(kLogMutexName); }

void TMonitorCore::CloseLogMutex() { LogMutex.reset(); }

void TMonitorCore::CheckUnreadSms() {
  if (Log.CheckUnreadSms()) NotifyUnreadSms();
}

bool TMonitorCore::TLogMutexLock::Acquire(unsigned timeoutMs) {
  return Core.LogMutex && Core.LogMutex->Wait(timeoutMs) == TMutexWait::Obtained;
}

void TMonitorCore::TLogMutexLock::Release() {
  if (Core.LogMutex) Core.LogMutex->Release();
}

void TMonitorCore::ApplyModemSettings(const TSettingsMirror& settings) {
  ModemLink.ApplySettings(
      {settings.PhonePort, settings.PhoneDesc, settings.PinCode, settings.CheckPin, settings.WriteDebugLog});
}

void TMonitorCore::SetupEnded(const TSetupOutcome& outcome) {
  if (HooksLive) Events.ModemSetupEnded(outcome);
}

void TMonitorCore::SignalUnreadSms() {
  if (TThread::IsMainThread()) {
    if (HooksLive) NotifyUnreadSms();
    return;
  }
  // A worker holds the port mutex here, and the main thread may be waiting for that mutex:
  // the notice waits until the worker has let the port go.
  UnreadSignalDue = true;
}

void TMonitorCore::DeliverUnreadSignal() {
  if (!UnreadSignalDue.exchange(false)) return;
  TThread::Synchronize([this] {
    if (HooksLive) NotifyUnreadSms();
  });
}

bool TMonitorCore::StoreReceivedSms(std::vector<std::string>& parts) {
  const std::string sender = parts[0];
  const std::string text = parts[2];
  TSmsInfo info;
  try {
    ParseDeviceReply(info, parts);
  } catch (const EConvertError&) {
    // The reply cannot be read as its grammar says; it is kept as it came.
    TSmsInfo raw;
    raw.Phone = sender;
    raw.Text = text;
    return AppendSmsToLog(raw, 0);
  }
  return AppendSmsToLog(info, 0);
}

bool TMonitorCore::StoreUndecodedSms(const std::string& text, const std::string& sender) {
  TSmsInfo info;
  info.Phone = sender;
  info.Text = text;
  return AppendSmsToLog(info, 0);
}

void TMonitorCore::HandleCmt(const std::string& text) {
  uint32_t length = 0;
  std::string pdu;
  if (!ReadCmtNotice(text, length, pdu)) {
    if (StoreUndecodedSms(text)) SignalUnreadSms();
    return;
  }
  if (length == 0) return;
  const TDeliverEnvelope envelope = ReadDeliverEnvelope(pdu);
  if (envelope.Verdict == TDeliverEnvelope::TVerdict::Rejected) {
    // Its content cannot be read, but it is a message: logged as unreadable with its sender.
    if (StoreUndecodedSms(envelope.Text, envelope.Sender)) SignalUnreadSms();
    return;
  }
  if (envelope.Verdict != TDeliverEnvelope::TVerdict::Readable) {
    Modem().AppendTraceNote("+CMT notice not logged: " + envelope.Why);
    return;
  }
  // The file is read before it is written over (a send may bring a notice before any reader
  // ran).
  LoadWaitingParts();
  TakeDeliveredPdu(pdu, Decoder.Clock());
  // A part that waits is safe once it is in the file: the modem keeps no copy of it.
  Waiting.Save();
}

void TMonitorCore::TakeDeliveredPdu(const std::string& pdu, int64_t came) {
  std::vector<std::string> parts, partTags;
  const std::string tag = "inline " + std::to_string(++InlineTags);
  Decoder.DecodeDeliverPdu(pdu, parts, tag, &partTags, came);
  if (Decoder.HoldsPart(tag)) {
    Waiting.Add(tag, {came, pdu});
    KeepWaitingPartsBounded();
  }
  if (parts.size() == 3) {
    if (StoreReceivedSms(parts)) {
      // A message whose other parts were placed in the store leaves it once it is logged.
      SimStore.DeleteParts(partTags);
      Waiting.Remove(partTags);
      SignalUnreadSms();
    } else if (partTags.size() > 1) {
      // Not logged: the last part joins the others in the file, and the message is made again
      // when the next reader starts.
      Waiting.Add(tag, {came, pdu});
    }
  }
  StoreGivenUpSms();
}

void TMonitorCore::KeepWaitingPartsBounded() {
  while (Waiting.OverBounds()) {
    const std::string oldest = Waiting.OldestTag();
    // A part whose message is no longer held (given up, but not logged) simply goes.
    if (!Decoder.GiveUpHolding(oldest)) Waiting.Remove({oldest});
    StoreGivenUpSms();
  }
}

void TMonitorCore::LoadWaitingParts() {
  std::vector<TWaitingPart> kept;
  if (!Waiting.Load(kept)) return;
  // A clock ahead of the monitor's (a file from another machine) would keep a part for ever.
  const int64_t now = Decoder.Clock();
  for (const TWaitingPart& part : kept) TakeDeliveredPdu(part.Pdu, std::min(part.Came, now));
}

void TMonitorCore::StoreGivenUpSms() {
  // A message whose parts stopped coming is logged with the parts that came; its stored parts
  // then leave the store, which would otherwise fill up with them, and its parts that came in
  // their notice leave the parts file. A message that cannot be logged keeps both, to be given
  // up again when the next reader starts.
  for (TIncompleteSms& message : Decoder.TakeGivenUp()) {
    std::vector<std::string> parts{message.Sender, message.Time, message.Text};
    if (!StoreReceivedSms(parts)) continue;
    SimStore.DeleteParts(message.Tags);
    Waiting.Remove(message.Tags);
    SignalUnreadSms();
  }
}

bool TMonitorCore::ReadStoredSms(const TStoredSms& slot) {
  // Only an answer with a message in it is logged: an empty slot, an error, an answer without a
  // message, or a busy SIM (asked again later) leave the slot as it is.
  std::string pdu;
  if (SimStore.Read(slot, pdu) != TSimStore::TReadOutcome::Pdu) return false;
  return StoreStoredPdu(slot, pdu);
}

void TMonitorCore::HandleListedSms(const TStoredSms& slot, const std::string& pdu) {
  // The sweep is the monitor's own: its deletes take their answers as they come.
  StoreStoredPdu(slot, pdu, TAnswerWait::AsItComes);
}

bool TMonitorCore::StoreStoredPdu(const TStoredSms& slot, const std::string& pdu, TAnswerWait wait) {
  // A stored part of a longer message stays in the store until the whole message is logged;
  // then every stored part of it goes, wherever it was read from.
  std::vector<std::string> parts, partTags;
  const std::string tag = AnsiLowerCase(slot.Storage) + "," + slot.Index;
  const TDeliverEnvelope envelope = ReadDeliverEnvelope(pdu);
  if (envelope.Verdict == TDeliverEnvelope::TVerdict::Rejected) {
    // A message whose content cannot be read is dealt with all the same: logged as unreadable
    // with its sender and what can be had of its text, it leaves the store, which such
    // messages would otherwise fill.
    if (!StoreUndecodedSms(envelope.Text, envelope.Sender)) return false;
    SimStore.DeleteParts({tag}, wait);
    SignalUnreadSms();
    return true;
  }
  if (envelope.Verdict != TDeliverEnvelope::TVerdict::Readable) {
    // Nothing of a received message can be had: it is not destroyed for that.
    Modem().AppendTraceNote("Stored message " + tag + " left in the store: " + envelope.Why);
    return false;
  }
  Decoder.DecodeDeliverPdu(pdu, parts, tag, &partTags);
  const bool logged = parts.size() == 3 && StoreReceivedSms(parts);
  if (logged) {
    if (partTags.empty()) partTags.push_back(tag);
    // Every stored part and every stored copy of a part goes, wherever it was read from, and
    // the parts that came in their notice leave their file.
    SimStore.DeleteParts(partTags, wait);
    Waiting.Remove(partTags);
    SignalUnreadSms();
  }
  StoreGivenUpSms();
  Waiting.Save();
  return logged;
}

void TMonitorCore::BeginReading(bool readStore) {
  // A new link: which storage the modem has selected is not known, and stored parts are read
  // from the store again.
  SimStore.ForgetSelection();
  Decoder.ClearFragments();
  // The parts that came in their notice exist nowhere else: they go to the decoder again, and
  // at the first start so do those that the file kept from the last run.
  for (const TWaitingPart& part : Waiting.TakeAll()) TakeDeliveredPdu(part.Pdu, part.Came);
  LoadWaitingParts();
  Waiting.Save();
  if (readStore) SimStore.QueueAllStored();
}

void TMonitorCore::AskBusySimAgain() { SimStore.AskBusySimAgain(); }

void TMonitorCore::GiveUpStaleSms() {
  Decoder.GiveUpStale();
  StoreGivenUpSms();
  // The file is read, or written, once the log mutex allows what an earlier turn could not.
  LoadWaitingParts();
  Waiting.Save();
}

void TMonitorCore::ReportSend(const TSendOutcome& outcome, TSendReport how) {
  TLogRecord record;
  record.Direction = 1;
  record.Read = 1;
  record.Time = Log.Clock();
  record.Phone = outcome.Phone;
  record.Text = outcome.Text;
  record.Accepted = outcome.Result == kSendDone ? 1 : 0;
  WriteSmsLogRecord(LogPath, record);
  if (how != TSendReport::LogOnly) Events.SmsSendResult(outcome.Result, outcome.ErrorText, how == TSendReport::Balloon);
}

void TMonitorCore::ReadQueuedSms() {
  if (SimStore.QueuedReads() == 0) return;
  if (ModemLink.ActiveReader()) {
    // The reader reads them in its own turns, a few at a time: many messages announced during
    // a send would otherwise hold the port, and the windows, for as long as they all take.
    SimStore.PassQueuedToReader();
    return;
  }
  std::unique_ptr<TNamedMutex> portMutex = TAtChannel::OpenPortMutex();
  // Without the port the messages wait for the end of the next send.
  if (!portMutex || portMutex->Wait(Sending.Waits.FollowUpMutex) != TMutexWait::Obtained) return;
  TNamedMutexHold hold(*portMutex);
  SimStore.ReadQueued([this](const TStoredSms& slot) {
    try {
      ReadStoredSms(slot);
    } catch (const EConvertError&) {
      // Not logged, so the message stays in the modem's store; the others are still read.
    }
  });
}
