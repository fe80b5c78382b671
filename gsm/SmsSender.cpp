#include "gsm/SmsSender.h"

#include "gsm/AtChannel.h"
#include "gsm/ModemErrors.h"
#include "gsm/PduCodec.h"

#include <memory>

TSmsSender::TSmsSender(TAtChannel& channel, TModemError& lastError, TSendHost& host)
    : Channel(channel), LastError(lastError), Host(host) {}

TSmsSender::~TSmsSender() { Stop(); }

TSendRefusal TSmsSender::Refusal(const std::string& phone, const std::string& text) const {
  if (!IsSmsDestination(phone)) return TSendRefusal::NoDestination;
  if (!SmsTextFits(text)) return TSendRefusal::TextTooLong;
  if (ShuttingDown) return TSendRefusal::ProgramEnds;
  if (Room() == 0) return TSendRefusal::QueueFull;
  return TSendRefusal::None;
}

size_t TSmsSender::Room() const {
  const size_t count = SendQueue.Count();
  return count < kMaxQueuedSms ? kMaxQueuedSms - count : 0;
}

bool TSmsSender::Queue(const std::string& phone, const std::string& text) {
  const TSendRefusal refusal = Refusal(phone, text);
  if (refusal != TSendRefusal::None) {
    const char* reason = refusal == TSendRefusal::NoDestination ? "the number is no destination"
                         : refusal == TSendRefusal::TextTooLong ? "the text is longer than one message holds"
                         : refusal == TSendRefusal::ProgramEnds ? "the program is ending"
                                                                : "the send queue is full";
    Channel.Port.AppendTraceNote("SMS send refused, " + std::string(reason) + ": number " +
                                 TModemPort::TracedBytes(phone) + ", text of " + std::to_string(text.size()) +
                                 " bytes");
    return false;
  }
  SendQueue.Add(phone, text);
  if (RunningThread == nullptr) StartNext();
  return true;
}

void TSmsSender::StartNext() {
  if (SendQueue.Count() == 0 || ShuttingDown) {
    ActiveThread = nullptr;
    return;
  }
  if (!Host.ModemReachable()) {
    // No modem is open and none is being opened: nothing would open one for these messages,
    // so they fail now rather than after a wait that ends the same way.
    ActiveThread = nullptr;
    FailWaiting(kSendNoModem);
    ReportLater();
    return;
  }
  StartThread();
}

void TSmsSender::StartThread() {
  TSendQueue::TPair head;
  if (!SendQueue.Front(head)) return;
  // The thread frees itself once its end has been handled here.
  auto* thread = new TSmsSendThread(Channel, LastError, Host, Waits);
  ActiveThread = thread;
  RunningThread = thread;
  thread->FreeOnTerminate = true;
  thread->SetPriority(TThreadPriority::Normal);
  thread->Phone = head.first;
  thread->Text = head.second;
  thread->OnResult = [this](TSmsSendThread& ended) {
    Finished({ended.Phone, ended.Text, ended.Result,
              ended.Result == kSendModemError ? LastError.LastErrorText : std::string()});
    ReportOutcomes();
  };
  thread->OnTerminate = [this](TThread& sender) { ThreadEnded(static_cast<TSmsSendThread&>(sender)); };
  thread->Start();
}

void TSmsSender::ThreadEnded(TSmsSendThread& thread) {
  if (&thread == RunningThread) RunningThread = nullptr;
  Host.ReadQueuedSms();
  SendQueue.DropFront();
  StartNext();
  Host.RefreshShowSmsForm();
}

void TSmsSender::FailWaiting(uint8_t result) {
  const size_t held = RunningThread != nullptr ? 1 : 0;
  for (TSendQueue::TPair& pair : SendQueue.TakeAfter(held))
    Finished({std::move(pair.first), std::move(pair.second), result, std::string()});
}

void TSmsSender::Finished(TSendOutcome outcome) { Outcomes.push_back(std::move(outcome)); }

void TSmsSender::LinkClosed() {
  if (ActiveThread != nullptr) {
    ActiveThread->Stop(kSendNoModem);
    ActiveThread = nullptr;
  }
  FailWaiting(kSendNoModem);
  ReportLater();
}

void TSmsSender::ReportLater() {
  if (Outcomes.empty() || ReportQueued) return;
  ReportQueued = true;
  std::weak_ptr<TSmsSender*> self = Self;
  TThread::Queue([self] {
    const std::shared_ptr<TSmsSender*> sender = self.lock();
    if (!sender) return;
    (*sender)->ReportQueued = false;
    (*sender)->ReportOutcomes();
  });
}

void TSmsSender::ReportOutcomes() {
  if (Reporting) return;
  Reporting = true;
  while (!Outcomes.empty()) {
    const TSendOutcome outcome = std::move(Outcomes.front());
    Outcomes.pop_front();
    TSendReport how = Outcomes.empty() ? TSendReport::Balloon : TSendReport::NoBalloon;
    if (ShuttingDown)
      how = std::chrono::steady_clock::now() < EndNoticesBy ? TSendReport::NoBalloon : TSendReport::LogOnly;
    Host.ReportSend(outcome, how);
  }
  Reporting = false;
}

void TSmsSender::Stop() {
  if (!ShuttingDown) {
    ShuttingDown = true;
    EndNoticesBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndNoticesMs);
  }
  if (TSmsSendThread* thread = RunningThread) {
    RunningThread = nullptr;
    ActiveThread = nullptr;
    // Taken back from the event loop: no end handler, deleted here once Execute has returned
    // (its destructor waits, serving the thread's synchronous calls: its outcome is reported
    // meanwhile).
    thread->OnTerminate = nullptr;
    thread->FreeOnTerminate = false;
    thread->Stop(kSendProgramEnd);
    delete thread;
    SendQueue.DropFront();
  }
  FailWaiting(kSendProgramEnd);
  ReportOutcomes();
}
