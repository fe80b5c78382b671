/*
 * Turns the result code of a send into the tray balloon's text and the reason that the
 * dispatcher's notice carries, and reports a finished send both ways. ReportSendResult builds on
 * SendResultBalloonText and SendResultReason, which rely on FailureReason for every code but the
 * modem's own error.
 */
#include "shell/SendReport.h"

#include "common/Text.h"
#include "gsm/SmsSendThread.h"
#include "gsm/SmsSender.h"
#include "platform/TrayIcon.h"
#include "shell/DispatcherNotices.h"
#include "shell/TrayTexts.h"

namespace {

// A sent message's balloon times out after 5000 ms and a failure's after 15000 ms.
constexpr uint32_t kSentBalloonTime = 5000;
constexpr uint32_t kErrorBalloonTime = 15000;

const char* const kSentText = "Сообщение отправлено";
const char* const kErrorPrefix = "Ошибка при отправке СМС:\r\n";

// The reason of a failed send as the user and the dispatcher read it; "" for the modem's own
// error, whose text comes from the modem.
std::string FailureReason(uint8_t result) {
  switch (result) {
    case kSendPortBusy: return Cp1251("Модем занят");
    case kSendIoError: return Cp1251("Ошибка ввода вывода");
    case kSendNoAnswer: return Cp1251("Модем не отвечает");
    case kSendBadAnswer: return Cp1251("Неверный ответ модема");
    case kSendNoModem: return Cp1251("Модем отключен");
    case kSendProgramEnd: return Cp1251("Программа завершает работу");
    default: return std::string();
  }
}

}  // namespace

std::string SendResultBalloonText(uint8_t result, const std::string& errorText) {
  if (result == kSendDone) return Cp1251(kSentText);
  return Cp1251(kErrorPrefix) + SendResultReason(result, errorText);
}

std::string SendResultReason(uint8_t result, const std::string& errorText) {
  if (result == kSendDone) return std::string();
  // kSendModemError passes the modem's own text through. Any code FailureReason does not list
  // yields an empty reason, so its balloon shows only the error prefix.
  return result == kSendModemError ? errorText : FailureReason(result);
}

std::string SendRefusalReason(TSendRefusal refusal) {
  switch (refusal) {
    case TSendRefusal::NoDestination: return Cp1251("Неверный номер");
    case TSendRefusal::TextTooLong: return Cp1251("Слишком длинный текст сообщения");
    case TSendRefusal::QueueFull: return Cp1251("Очередь отправки переполнена");
    // Uses the wording of kSendProgramEnd, so a refusal at shutdown reads the same as a send cut
    // off by it.
    case TSendRefusal::ProgramEnds: return FailureReason(kSendProgramEnd);
    case TSendRefusal::None: break;
  }
  return std::string();
}

void ReportSendResult(TMonitorEvents& events, const TNoticeBalloon& balloon, bool showNotify, uint8_t result,
                      const std::string& errorText) {
  const bool sent = result == kSendDone;
  // The balloon needs both the setting and a non-empty callback, while the dispatcher is told
  // below in every case.
  if (showNotify && balloon)
    balloon(BalloonTitle(), SendResultBalloonText(result, errorText), sent ? kSentBalloonTime : kErrorBalloonTime,
            sent ? TTrayIcon::kBalloonInfo : TTrayIcon::kBalloonError);
  if (sent)
    NotifySmsSent(events);
  else
    NotifyError(events, SendResultReason(result, errorText));
}
