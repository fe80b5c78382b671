#pragma once
// One read of the SMS log into a history, spread over the machine's cores. The records to read
// are cut into pieces that begin at block boundaries of the history; each piece is read in runs
// of records, each run under the log lock (so that a load never keeps the lock from an append
// for longer than one read), parsed outside the lock into a history of its own, and the pieces
// are joined in log order at the end by the thread that owns the history.
//
// The log (TSmsLog::StartHistoryLoad) says which records to read and how; the load runs either
// on the calling thread with helpers (Run) or in the background (Start), where it tells how far
// it has come and says when it has ended.

#include "gsm/SmsHistory.h"
#include "gsm/SmsLog.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class THistoryLoad {
public:
  // Records per piece: two blocks of the history, a few milliseconds of parsing.
  static constexpr size_t kPieceRecords = 8192;

  // Reads up to `size` bytes at `offset` of the log into `buffer` under the log lock: the count
  // read (short at the end of the file), or -1 when the log could not be read (the lock busy,
  // a read error).
  using TReadAt = std::function<long(unsigned char* buffer, size_t size, uint64_t offset)>;

  // What the log was found as when the load was prepared.
  enum class TLogState {
    Busy,    // the lock could not be had: the history stays as it is
    Absent,  // no log (none, set aside, no regular file): the history is emptied
    Present, // the records from First() on are read
  };

  // A load that reads nothing: the log was busy or absent.
  explicit THistoryLoad(TLogState state);
  // Reads `count` records from log index `first` on through `readAt`.
  THistoryLoad(TReadAt readAt, size_t first, size_t count);
  // Stops a load in the background and waits for it.
  ~THistoryLoad();
  THistoryLoad(const THistoryLoad&) = delete;
  THistoryLoad& operator=(const THistoryLoad&) = delete;

  const TLogState State;
  // The history is read from the log's start (its first read, or the log was replaced or
  // shrank since): what it held goes.
  bool Anew = false;
  // The log file read (device and inode).
  uint64_t Device = 0;
  uint64_t Inode = 0;

  size_t First() const { return FirstRecord; }
  size_t Total() const { return RecordCount; }
  size_t Pieces() const { return PieceList.size(); }
  // Records read and parsed so far (any thread).
  size_t Done() const { return DoneCount.load(); }

  // Runs the load on the calling thread and helpers; returns when it has ended. A failure of
  // the parse (out of memory) is thrown here.
  void Run();
  // Runs the load in the background; `ended` is called on a worker thread once it has ended
  // (not after Cancel).
  void Start(std::function<void()> ended);
  // True while a load started in the background has not ended.
  bool Running() const { return Runner.joinable() && !Ended.load(); }
  // Stops a load in the background at its next run of records and waits for it.
  void Cancel();

  // Once the load has ended: appends the records read to `history`, whose count must be
  // First(), in log order up to the first piece that could not be read whole (the file ended
  // early or the lock stayed busy); answers how many. A failure of a load in the background is
  // thrown here.
  size_t AppendTo(TSmsHistory& history);
  // The stored bytes of the last record appended.
  const TLogRecordBytes& LastRecord() const { return Last; }

private:
  struct TPiece {
    size_t First = 0;  // log index
    size_t Count = 0;
    TSmsHistory Items;
    bool Whole = false;  // read to its end
    TLogRecordBytes Last{};
  };
  void ReadPiece(TPiece& piece);

  TReadAt ReadAt;
  size_t FirstRecord = 0;
  size_t RecordCount = 0;
  std::vector<std::unique_ptr<TPiece>> PieceList;
  std::atomic<size_t> DoneCount{0};
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Ended{false};
  std::exception_ptr Failure;
  std::thread Runner;
  TLogRecordBytes Last{};
};
