/*
 * Each call is answered by the form passed in at construction, and one object serves every window
 * the form opens.
 */
#pragma once
// The main form's side of the window seam: TMonitorServices answered from the form and its
// GSM core.

#include "seam/MonitorServices.h"
#include "shell/FileWindowSettings.h"

class TOrvexMonitorForm;

class TFormServices : public TMonitorServices {
public:
  // The form makes this object in its own constructor, before FormCreate has loaded the settings
  // into its mirror.
  explicit TFormServices(TOrvexMonitorForm& form);

  const std::string& ExeDir() const override;
  TWindowSettings& Settings() override;
  void LoadUnreadSms(TSmsInfoList& list) override;
  std::unique_ptr<THistoryLoad> StartHistoryLoad(const TSmsHistory& history) override;
  void FinishHistoryLoad(THistoryLoad& load, TSmsHistory& history) override;
  void MarkAllSmsRead() override;
  void ClearUnreadNotice() override;
  bool QueueSmsSend(const std::string& phone, const std::string& text) override;
  size_t SendQueueRoom() const override;
  bool IsModemOpen() const override;
  bool ReopenModem() override;
  bool ReconnectEnabled() const override;
  void SetReconnectEnabled(bool enabled) override;
  const TPortSources& PortSources() const override;
  std::optional<std::vector<std::string>> ListUsbTerminals() override;
  const TFleet& Fleet() const override;
  TTemplateWindow* TemplateWindow() override;

private:
  // The form owns this object through its WindowServices pointer and so outlives it.
  TOrvexMonitorForm& Form;
  // Held here so that every window gets the same settings object by reference from Settings().
  TFileWindowSettings WindowSettings;
};
