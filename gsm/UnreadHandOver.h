#pragma once
// The hand-over of the unread messages to the dispatcher program, one block at a time.
//
// A block carries the oldest unread received messages that no block the dispatcher took has
// carried. Its messages become read when the dispatcher takes it, those and no others; a block
// it refuses, or one that never reaches it, changes nothing, and an empty block marks nothing.
// Only one block is under way at a time: requests that come while one is being built or waits
// for its answer are answered by one more block after it, built once the messages of the
// first are marked, so two blocks never carry the same message. When the log is busy at the
// moment of marking, the messages of a taken block stay left out of every later block until
// the marking succeeds.

#include "gsm/SmsLog.h"

#include <functional>
#include <string>
#include <vector>

// The block of the batch's messages (PackedSmsBlock, stopping at once when `stopRequested`
// answers true); the batch then keeps the records of the messages in the block only, and no
// parsed messages.
std::string PackUnreadBatch(TUnreadBatch& batch, const std::function<bool()>& stopRequested = {});

class TUnreadHandOver {
public:
  explicit TUnreadHandOver(TSmsLog& log) : Log(log) {}
  TUnreadHandOver(const TUnreadHandOver&) = delete;
  TUnreadHandOver& operator=(const TUnreadHandOver&) = delete;

  // A request of the dispatcher. True when a block is to be built now (Load, then Finish);
  // false while one is under way: the block after it answers this request as well.
  bool Request();

  // The messages of the block under way. False when the log could not be read: then no block
  // is to go, since an empty one would tell the dispatcher that nothing waits. Runs on the
  // packer's thread; meanwhile the main thread changes nothing that it reads (Request only
  // notes a further request).
  bool Load(TUnreadBatch& batch) const;

  // What follows the end of a block.
  struct TEnd {
    // Only for a taken block: unread received messages remain that no taken block carried
    // (left out of it, or logged since it was built).
    bool UnreadLeft = false;
    // Requests came meanwhile: the next block is under way now, to be built at once.
    bool NextBlock = false;
  };
  // The block under way has ended: the dispatcher took it (`taken`), refused it, or it was not
  // sent (a packer that could not read the log or was stopped; `batch` then holds nothing
  // that counts).
  TEnd Finish(const TUnreadBatch& batch, bool taken);

  // Messages of taken blocks whose marking still waits for the log.
  size_t UnmarkedCount() const { return Unmarked.size(); }

private:
  // Marks what taken blocks carried and is not marked yet; what the log does not take now
  // waits for the next try.
  void MarkTaken();
  // True when an unread received message that no taken block carried stands at `from` or
  // after it; also when the log cannot be read to tell.
  bool UnreadFrom(int32_t from) const;

  TSmsLog& Log;
  bool UnderWay = false;
  bool Requested = false;
  std::vector<TLoggedRecord> Unmarked;
  // Log indexes of Unmarked, ascending, as the loads leave them out.
  std::vector<int32_t> Skipped;
};
