#include "gsm/ReadSmsFromLog.h"

#include "gsm/UnreadHandOver.h"

#include <algorithm>
#include <cstring>

TReadSmsFromLog::TReadSmsFromLog(TLoadUnread loadUnread) : LoadUnread(std::move(loadUnread)) {}

TReadSmsFromLog::~TReadSmsFromLog() {
  Terminate();
  WaitFor();
}

void TReadSmsFromLog::Execute() {
  PayloadLength = 0;
  Completed = false;
  Batch = TUnreadBatch();
  // A log that could not be read gives no block at all: an empty one would tell the
  // dispatcher that no message waits.
  if (!LoadUnread || !LoadUnread(Batch)) return;
  if (!Terminated()) {
    const std::string block = PackUnreadBatch(Batch, [this] { return Terminated(); });
    // The block never outgrows its capacity; the bound only keeps the copy in the array.
    const size_t length = std::min(block.size(), Payload.size());
    std::memcpy(Payload.data(), block.data(), length);
    PayloadLength = static_cast<int32_t>(length);
  }
  Completed = !Terminated();
}
