#pragma once
// The notices the monitor sends to the dispatcher program, each with its payload as the
// dispatcher reads it. Every notice goes through TMonitorEvents::NotifyDispatcher, whose answer
// is the dispatcher's result: 0 when it did not take the notice or does not run.

#include "gsm/MonitorEvents.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kNoticeSmsSent = 0;      // no payload
constexpr uint32_t kNoticeModemOpen = 1;    // no payload
constexpr uint32_t kNoticeError = 2;        // an error text, code page 1251
constexpr uint32_t kNoticeLinkLost = 3;     // no payload
constexpr uint32_t kNoticeUnread = 4;       // no payload
constexpr uint32_t kNoticeUnreadBlock = 5;  // the packed unread messages
constexpr uint32_t kLastNotice = 5;
// The most payload bytes a notice carries: its length travels as 16 bits.
constexpr size_t kMaxNoticePayload = 65535;

inline uint32_t NotifySmsSent(TMonitorEvents& core) { return core.NotifyDispatcher(kNoticeSmsSent, {}); }
inline uint32_t NotifyModemOpen(TMonitorEvents& core) { return core.NotifyDispatcher(kNoticeModemOpen, {}); }
inline uint32_t NotifyLinkLost(TMonitorEvents& core) { return core.NotifyDispatcher(kNoticeLinkLost, {}); }
inline uint32_t NotifyUnread(TMonitorEvents& core) { return core.NotifyDispatcher(kNoticeUnread, {}); }

// An error text (a failed send, a refused send, a failed set-up): its bytes and one
// terminating zero byte, also after an empty text. A text longer than the notice carries is
// cut so that its zero byte still fits.
inline uint32_t NotifyError(TMonitorEvents& core, const std::string& text) {
  constexpr size_t kMaxText = kMaxNoticePayload - 1;
  return core.NotifyDispatcher(kNoticeError, text.substr(0, std::min(text.size(), kMaxText)) + '\0');
}
