/*
 * Forwards each call of the window seam to the main form or its Core; the only state held here is
 * the window settings, built once from the form's program folder and settings mirror.
 */
#include "shell/FormServices.h"

#include "seam/TemplateWindow.h"
#include "shell/OrvexMonitorForm.h"

#include <QTimer>

TFormServices::TFormServices(TOrvexMonitorForm& form) : Form(form), WindowSettings(form.ExeDir(), form.Mirror()) {}

const std::string& TFormServices::ExeDir() const { return Form.ExeDir(); }
TWindowSettings& TFormServices::Settings() { return WindowSettings; }
void TFormServices::LoadUnreadSms(TSmsInfoList& list) { Form.Core.LoadUnreadSms(list); }
std::unique_ptr<THistoryLoad> TFormServices::StartHistoryLoad(const TSmsHistory& history) {
  return Form.Core.StartHistoryLoad(history);
}
void TFormServices::FinishHistoryLoad(THistoryLoad& load, TSmsHistory& history) {
  Form.Core.FinishHistoryLoad(load, history);
}
void TFormServices::MarkAllSmsRead() { Form.Core.MarkAllSmsRead(); }
void TFormServices::ClearUnreadNotice() { Form.ClearUnreadNotice(); }
bool TFormServices::QueueSmsSend(const std::string& phone, const std::string& text) {
  return Form.QueueSmsSend(phone, text);
}
size_t TFormServices::SendQueueRoom() const { return Form.Core.Sender().Room(); }
bool TFormServices::IsModemOpen() const { return Form.IsModemOpen(); }
bool TFormServices::ReopenModem() { return Form.ReopenModem(); }
// True while the form's connect timer runs; the form stops that timer once the modem opens, so
// this reads false then.
bool TFormServices::ReconnectEnabled() const { return Form.ConnectTimer->isActive(); }

void TFormServices::SetReconnectEnabled(bool enabled) {
  if (enabled)
    Form.ConnectTimer->start();
  else
    Form.ConnectTimer->stop();
}

const TPortSources& TFormServices::PortSources() const { return Form.PortSources; }
std::optional<std::vector<std::string>> TFormServices::ListUsbTerminals() { return Form.Core.Modem().ListUsbTerminals(); }
const TFleet& TFormServices::Fleet() const { return Form.Fleet; }
// Null when the form has no window factory or the window it builds is not a template window; the
// first call builds it.
TTemplateWindow* TFormServices::TemplateWindow() { return dynamic_cast<TTemplateWindow*>(Form.TemplateWindow()); }
