#pragma once
// The worker that packs the unread messages for the dispatcher program: it loads the oldest
// unread received messages from the SMS log, parsed, and packs them into one block. Loading
// and parsing may take a while, so it runs in a thread of its own; its creator sends the block
// from the termination handler. Nothing is marked read here.

#include "gsm/SmsLog.h"
#include "gsm/UnreadBlock.h"
#include "platform/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class TReadSmsFromLog : public TThread {
public:
  // Loads the messages of the block (TUnreadHandOver::Load); false when the log could not be
  // read. Runs on the worker thread.
  using TLoadUnread = std::function<bool(TUnreadBatch& batch)>;

  explicit TReadSmsFromLog(TLoadUnread loadUnread);
  // Execute uses the loader and the fields below: a packer destroyed while it runs is stopped
  // and waited for first.
  ~TReadSmsFromLog() override;

  // Bytes of Payload in use; 0 when nothing was packed.
  int32_t PayloadLength = 0;
  std::array<uint8_t, kUnreadBlockCapacity> Payload{};
  // Set at the end of Execute unless the thread was asked to stop or the log could not be
  // read; only a completed block goes to the dispatcher.
  std::atomic<bool> Completed{false};
  // The log records of the messages in the block, in block order (their parsed form is not
  // kept); MoreUnread tells whether unread messages were left out of it.
  TUnreadBatch Batch;

protected:
  void Execute() override;

private:
  TLoadUnread LoadUnread;
};
