#include "gsm/UnreadHandOver.h"

#include "gsm/UnreadBlock.h"

#include <algorithm>

std::string PackUnreadBatch(TUnreadBatch& batch, const std::function<bool()>& stopRequested) {
  size_t packed = 0;
  std::string block = PackedSmsBlock(batch.List, stopRequested, &packed);
  // Taking the block may mark read only the messages it carries.
  batch.KeepFirst(packed);
  batch.List.clear();
  return block;
}

bool TUnreadHandOver::Request() {
  if (UnderWay) {
    Requested = true;
    return false;
  }
  MarkTaken();
  UnderWay = true;
  return true;
}

bool TUnreadHandOver::Load(TUnreadBatch& batch) const {
  return Log.LoadUnreadBatch(batch, kUnreadBlockRecords, Skipped);
}

TUnreadHandOver::TEnd TUnreadHandOver::Finish(const TUnreadBatch& batch, bool taken) {
  TEnd end;
  if (taken) {
    Unmarked.insert(Unmarked.end(), batch.Records.begin(), batch.Records.end());
    MarkTaken();
    end.UnreadLeft = batch.MoreUnread || UnreadFrom(batch.ScanEnd);
  }
  UnderWay = Requested;
  Requested = false;
  // The next block is built from what the log holds once the taken messages are read.
  if (UnderWay) MarkTaken();
  end.NextBlock = UnderWay;
  return end;
}

void TUnreadHandOver::MarkTaken() {
  if (!Unmarked.empty() && Log.MarkSmsRead(Unmarked)) Unmarked.clear();
  Skipped.clear();
  for (const TLoggedRecord& record : Unmarked) Skipped.push_back(record.Index);
  std::sort(Skipped.begin(), Skipped.end());
}

bool TUnreadHandOver::UnreadFrom(int32_t from) const {
  TUnreadBatch probe;
  if (!Log.LoadUnreadBatch(probe, 0, Skipped, from)) return true;
  return probe.MoreUnread;
}
