#include "gsm/MonitorCore.h"

#include "common/ConvertError.h"
#include "common/Text.h"
#include "gsm/ModemAnswers.h"
#include "gsm/ReplyParser.h"
#include "platform/NamedMutex.h"

#include <QtGlobal>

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
  // What came in notices and waits, for the rest of its message or for the log, goes to the
  // file for the next run, if no turn could write it; so does what the file held, if no turn
  // could read it. Nothing is logged now: the modem and the owner's events are gone.
  std::vector<TWaitingPart> earlier;
  if (Waiting.Load(earlier)) {
    std::vector<TWaitingPart> later = Waiting.TakeAll();
    for (TWaitingPart& part : earlier) Waiting.Add(std::string(), std::move(part));
    for (TWaitingPart& part : later) Waiting.Add(std::string(), std::move(part));
  }
  Waiting.Save();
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

bool TMonitorCore::StoreReceivedSms(std::vector<std::string> parts) {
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
  const bool read = ReadCmtNotice(text, length, pdu);
  if (read && length == 0) return;
  // The file is read before it is written over (a send may bring a notice before any reader
  // ran).
  LoadWaitingParts();
  if (read)
    TakeInlinePdu(pdu, Decoder.Clock(), true);
  else
    TakeUnreadNotice(text, Decoder.Clock(), true);
  // What waits is safe once it is in the file: the modem keeps no copy of it.
  Waiting.Save();
}

void TMonitorCore::TakeWaitingPart(const TWaitingPart& part, int64_t came, bool now) {
  if (part.Pdu.empty())
    TakeUnreadNotice(part.Text, came, now);
  else
    TakeInlinePdu(part.Pdu, came, now);
}

void TMonitorCore::TakeUnreadNotice(const std::string& text, int64_t came, bool now) {
  // A notice that holds no PDU to read is logged as it came (kind 0). The log keeps no more of
  // its text than kMaxNoticeText bytes, and neither does the file.
  TKeptSms sms;
  sms.Undecoded = true;
  sms.Text = text.substr(0, kMaxNoticeText);
  const std::string tag = NewInlineTag();
  sms.InlineTags = {tag};
  const TWaitingPart part(came, std::string(), sms.Text);
  LogOrKeep(std::move(sms), tag, part, now);
}

void TMonitorCore::TakeInlinePdu(const std::string& pdu, int64_t came, bool now) {
  const TDeliverEnvelope envelope = ReadDeliverEnvelope(pdu);
  if (envelope.Verdict == TDeliverEnvelope::TVerdict::Rejected) {
    // Its content cannot be read, but it is a message: logged as unreadable with its sender.
    TKeptSms sms;
    sms.Undecoded = true;
    sms.Sender = envelope.Sender;
    sms.Text = envelope.Text;
    const std::string tag = NewInlineTag();
    sms.InlineTags = {tag};
    LogOrKeep(std::move(sms), tag, {came, pdu}, now);
    return;
  }
  if (envelope.Verdict != TDeliverEnvelope::TVerdict::Readable) {
    Modem().AppendTraceNote("+CMT notice not logged: " + envelope.Why);
    return;
  }
  TakeDeliveredPdu(pdu, came, now);
}

void TMonitorCore::TakeDeliveredPdu(const std::string& pdu, int64_t came, bool now) {
  std::vector<std::string> parts, partTags;
  const std::string tag = NewInlineTag();
  Decoder.DecodeDeliverPdu(pdu, parts, tag, &partTags, came);
  if (Decoder.HoldsPart(tag)) {
    Waiting.Add(tag, {came, pdu});
    KeepWaitingPartsBounded();
  }
  if (parts.size() == 3) {
    if (partTags.empty()) partTags.push_back(tag);
    // A message whose other parts were placed in the store has them deleted once it is logged.
    LogOrKeep(MessageOfParts(parts[0], parts[1], parts[2], partTags), tag, {came, pdu}, now);
  }
  StoreGivenUpSms();
}

TMonitorCore::TKeptSms TMonitorCore::MessageOfParts(std::string sender, std::string time, std::string text,
                                                    const std::vector<std::string>& tags, const std::string& tag,
                                                    const std::string& pdu) {
  TKeptSms sms;
  sms.Sender = std::move(sender);
  sms.Time = std::move(time);
  sms.Text = std::move(text);
  for (const std::string& partTag : tags) {
    if (partTag.find(',') == std::string::npos) {
      sms.InlineTags.push_back(partTag);
      continue;
    }
    std::string partPdu;
    if (partTag == tag) {
      partPdu = pdu;
    } else if (auto held = StoredPartPdus.find(partTag); held != StoredPartPdus.end()) {
      partPdu = std::move(held->second);
    }
    StoredPartPdus.erase(partTag);
    sms.StoredParts.push_back({partTag, std::move(partPdu)});
  }
  return sms;
}

bool TMonitorCore::LogMessage(const TKeptSms& sms, TAnswerWait wait) {
  const bool logged =
      sms.Undecoded ? StoreUndecodedSms(sms.Text, sms.Sender) : StoreReceivedSms({sms.Sender, sms.Time, sms.Text});
  if (!logged) return false;
  // Every stored part and every stored copy of a part goes, wherever it was read from, and the
  // parts that came in their notice leave their file.
  SimStore.DeleteLogged(sms.StoredParts, wait);
  Waiting.Remove(sms.InlineTags);
  SignalUnreadSms();
  return true;
}

bool TMonitorCore::LogOrKeep(TKeptSms sms, const std::string& tag, const TWaitingPart& part, bool now,
                             TAnswerWait wait) {
  // Messages that wait for the log already go first, in the order they came.
  if (now && Kept.empty() && LogMessage(sms, wait)) return true;
  if (now && Kept.empty())
    NextKeptTry = std::chrono::steady_clock::now() + std::chrono::milliseconds(ModemLink.ReaderWaits().LogRetry);
  Kept.push_back(std::move(sms));
  if (!tag.empty()) {
    Waiting.Add(tag, part);
    KeepWaitingPartsBounded();
  }
  return false;
}

void TMonitorCore::LogKeptSms(bool force) {
  if (Kept.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now < NextKeptTry) return;
  size_t logged = 0;
  // One refusal is enough for a turn: each waits for the log mutex.
  while (logged < Kept.size() && LogMessage(Kept[logged])) ++logged;
  Kept.erase(Kept.begin(), Kept.begin() + static_cast<std::ptrdiff_t>(logged));
  if (!Kept.empty()) NextKeptTry = now + std::chrono::milliseconds(ModemLink.ReaderWaits().LogRetry);
}

bool TMonitorCore::KeptHoldsStoredPart(const std::string& tag, const std::string& pdu) {
  for (TKeptSms& sms : Kept)
    for (auto part = sms.StoredParts.begin(); part != sms.StoredParts.end(); ++part) {
      if (part->Tag != tag) continue;
      if (AnsiLowerCase(part->Pdu) == AnsiLowerCase(pdu)) return true;
      // Not the part it was: the slot is not deleted for that message.
      sms.StoredParts.erase(part);
      return false;
    }
  return false;
}

void TMonitorCore::KeepWaitingPartsBounded() {
  while (Waiting.OverBounds()) {
    const std::string oldest = Waiting.OldestTag();
    if (Decoder.GiveUpHolding(oldest)) {
      StoreGivenUpSms();
      continue;
    }
    auto kept = std::find_if(Kept.begin(), Kept.end(), [&](const TKeptSms& sms) {
      return std::find(sms.InlineTags.begin(), sms.InlineTags.end(), oldest) != sms.InlineTags.end();
    });
    if (kept != Kept.end()) {
      qWarning("A message from \"%s\" that came in its notice is dropped: the SMS log has not taken it, and more "
               "wait for the log than the parts file %s holds",
               kept->Sender.c_str(), Waiting.Path().c_str());
      Waiting.Remove(kept->InlineTags);
      Kept.erase(kept);
      continue;
    }
    // A part whose message is no longer held (given up, but not logged) simply goes.
    Waiting.Remove({oldest});
  }
}

void TMonitorCore::LoadWaitingParts() {
  std::vector<TWaitingPart> kept;
  if (!Waiting.Load(kept)) return;
  // A clock ahead of the monitor's (a file from another machine) would keep a part for ever.
  const int64_t now = Decoder.Clock();
  for (const TWaitingPart& part : kept) TakeWaitingPart(part, std::min(part.Came, now), false);
  LogKeptSms(true);
}

void TMonitorCore::StoreGivenUpSms() {
  // A message whose parts stopped coming is logged with the parts that came; its stored parts
  // then leave the store, which would otherwise fill up with them, and its parts that came in
  // their notice leave the parts file. One that came in part in its notice and cannot be
  // logged waits for the log; one whose parts were all stored stays in the store, to be given
  // up again when the next reader starts.
  for (TIncompleteSms& message : Decoder.TakeGivenUp()) {
    TKeptSms sms = MessageOfParts(std::move(message.Sender), std::move(message.Time), std::move(message.Text),
                                  message.Tags);
    if (sms.InlineTags.empty())
      LogMessage(sms);
    else
      LogOrKeep(std::move(sms), std::string(), TWaitingPart(), true);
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
  const std::string tag = AnsiLowerCase(slot.Storage) + "," + slot.Index;
  if (SimStore.LoggedAlready(slot, pdu)) {
    // Logged when it was read before, but its delete failed: it goes now, logged once.
    SimStore.DeleteLogged({{tag, pdu}}, wait);
    return false;
  }
  // A part of a message that waits for the log is in it already.
  if (KeptHoldsStoredPart(tag, pdu)) return false;
  const TDeliverEnvelope envelope = ReadDeliverEnvelope(pdu);
  if (envelope.Verdict == TDeliverEnvelope::TVerdict::Rejected) {
    // A message whose content cannot be read is dealt with all the same: logged as unreadable
    // with its sender and what can be had of its text, it leaves the store, which such
    // messages would otherwise fill.
    TKeptSms sms;
    sms.Undecoded = true;
    sms.Sender = envelope.Sender;
    sms.Text = envelope.Text;
    sms.StoredParts = {{tag, pdu}};
    return LogMessage(sms, wait);
  }
  if (envelope.Verdict != TDeliverEnvelope::TVerdict::Readable) {
    // Nothing of a received message can be had: it is not destroyed for that.
    Modem().AppendTraceNote("Stored message " + tag + " left in the store: " + envelope.Why);
    return false;
  }
  std::vector<std::string> parts, partTags;
  Decoder.DecodeDeliverPdu(pdu, parts, tag, &partTags);
  if (Decoder.HoldsPart(tag)) StoredPartPdus[tag] = pdu;
  bool logged = false;
  if (parts.size() == 3) {
    if (partTags.empty()) partTags.push_back(tag);
    TKeptSms sms = MessageOfParts(parts[0], parts[1], parts[2], partTags, tag, pdu);
    // A message whose parts were all stored stays in the store when it cannot be logged, and is
    // read again; one with parts that came in their notice waits for the log.
    if (sms.InlineTags.empty())
      logged = LogMessage(sms, wait);
    else
      logged = LogOrKeep(std::move(sms), std::string(), TWaitingPart(), true, wait);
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
  StoredPartPdus.clear();
  // The parts that came in their notice exist nowhere else: they go to the decoder again, and
  // at the first start so do those that the file kept from the last run. The messages that
  // wait for the log are made again from them (and from the store).
  Kept.clear();
  for (const TWaitingPart& part : Waiting.TakeAll()) TakeWaitingPart(part, part.Came, false);
  LoadWaitingParts();
  LogKeptSms(true);
  Waiting.Save();
  if (readStore) SimStore.QueueAllStored();
}

void TMonitorCore::AskBusySimAgain() { SimStore.AskBusySimAgain(); }

void TMonitorCore::KeepUpWaitingSms() {
  Decoder.GiveUpStale();
  StoreGivenUpSms();
  // The file is read, or written, once the log mutex allows what an earlier turn could not.
  LoadWaitingParts();
  LogKeptSms(false);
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
