/*
 * Fakes the monitor's services: log calls go to a real TSmsLog in the folder when one was asked
 * for and do nothing otherwise, and send, reopen, reconnect and notice calls only record what they
 * were asked. The log shares the gate lock, so a test that closes the gate holds every other
 * thread's log access until it opens it.
 */
#include "support/FakeMonitor.h"

#include "gsm/HistoryLoad.h"
#include "seam/TemplateWindow.h"

#include <QWidget>

bool TFreeLogLock::Acquire(unsigned) {
  std::unique_lock lock(Guard);
  // Only the closing thread passes a closed gate; everyone else waits for OpenGate.
  Opened.wait(lock, [this] { return !Closed || std::this_thread::get_id() == Closer; });
  return true;
}

void TFreeLogLock::CloseGate() {
  std::lock_guard lock(Guard);
  Closed = true;
  Closer = std::this_thread::get_id();
}

void TFreeLogLock::OpenGate() {
  {
    std::lock_guard lock(Guard);
    Closed = false;
  }
  Opened.notify_all();
}

TFakeMonitor::TFakeMonitor(std::string exeDir, TLogUse log) : Dir(std::move(exeDir)) {
  // Capturing this means the list reads Devices at call time.
  Sources = TPortSources{[this] { return Devices; }, {}, [](const std::string&) { return false; }};
  if (log == TLogUse::InFolder) OwnLog = std::make_unique<TSmsLog>(Dir, Lock);
}

// QPointer is null if the widget was already destroyed, and deleting null does nothing.
TFakeMonitor::~TFakeMonitor() { delete Template.data(); }

void TFakeMonitor::LoadUnreadSms(TSmsInfoList& list) {
  if (OwnLog) OwnLog->LoadUnreadSms(list);
}

std::unique_ptr<THistoryLoad> TFakeMonitor::StartHistoryLoad(const TSmsHistory& history) {
  return OwnLog ? OwnLog->StartHistoryLoad(history) : nullptr;
}

void TFakeMonitor::FinishHistoryLoad(THistoryLoad& load, TSmsHistory& history) {
  if (OwnLog) OwnLog->FinishHistoryLoad(load, history);
}

void TFakeMonitor::LoadSmsLog(TSmsHistory& history) {
  if (OwnLog) OwnLog->LoadSmsLog(history);
}

void TFakeMonitor::MarkAllSmsRead() {
  if (OwnLog) OwnLog->MarkAllSmsRead();
}

void TFakeMonitor::ClearUnreadNotice() {
  ++NoticesCleared;
  MarkAllSmsRead();
}

bool TFakeMonitor::QueueSmsSend(const std::string& phone, const std::string& text) {
  // Room counts what Queued already holds: with QueueRoom 2 and two queued, the third is refused.
  if (SendQueueRoom() == 0) return false;
  Queued.push_back({phone, text});
  return true;
}

bool TFakeMonitor::ReopenModem() {
  ++Reopens;
  return ReopenSucceeds;
}

void TFakeMonitor::SetReconnectEnabled(bool enabled) {
  ++ReconnectSets;
  Reconnect = enabled;
}

std::optional<std::vector<std::string>> TFakeMonitor::ListUsbTerminals() {
  if (UsbTerminals) return UsbTerminals();
  return std::nullopt;
}

TTemplateWindow* TFakeMonitor::TemplateWindow() {
  // A window that was destroyed nulls the pointer, so the next call makes a new one.
  if (!Template && MakeTemplateWindow) Template = MakeTemplateWindow(*this);
  // Null when the made widget is not a TTemplateWindow.
  return dynamic_cast<TTemplateWindow*>(Template.data());
}
