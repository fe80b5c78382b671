#pragma once
// The binary SMS log: every message received or sent, one fixed 200-byte record each, back to
// back from offset 0 with no header. Records are only appended; the only change to an
// existing record is its read byte going from 0 to 1. Every operation takes the named log
// mutex for at most 500 ms and does nothing when it cannot get it.

#include "common/DateTime.h"
#include "common/SmsInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One log item as handed to the writer.
struct TLogRecord {
  uint8_t Direction = 0;  // 0 received, 1 sent
  uint8_t Read = 0;
  TDateTime Time = 0;
  std::string Phone;
  std::string Text;
  uint8_t Accepted = 0;
};

// One log item as read back for the history, with the parsed reply of a received item.
struct TLogEntry : TLogRecord {
  std::unique_ptr<TSmsInfo> Reply;
};

class TSmsHistory;
class THistoryLoad;

// The on-disk record: little-endian, the time an unaligned double at offset 6.
constexpr size_t kLogRecordSize = 200;
constexpr size_t kOldLogRecordSize = 190;  // the older format, with a 160-byte text field
constexpr size_t kLogPhoneOffset = 14;
constexpr size_t kLogPhoneSize = 16;
constexpr size_t kLogTextOffset = 30;
constexpr size_t kLogTextSize = 170;
constexpr size_t kOldLogTextSize = 160;

using TLogRecordBytes = std::array<unsigned char, kLogRecordSize>;
TLogRecordBytes EncodeLogRecord(const TLogRecord& record);
TLogRecord DecodeLogRecord(const unsigned char* bytes);

// The fields of a stored record read in place: phone and text look into the record's bytes.
struct TLogRecordView {
  uint8_t Direction = 0;  // the low byte of the stored direction
  uint8_t Read = 0;
  TDateTime Time = 0;
  std::string_view Phone;
  std::string_view Text;
  uint8_t Accepted = 0;
};
TLogRecordView ViewLogRecord(const unsigned char* bytes);

// A record as a load found it: its place in the log and its bytes, so that a later change to
// it is made only while the log still holds that very record there.
struct TLoggedRecord {
  int32_t Index = 0;
  TLogRecordBytes Bytes{};
};

// The oldest unread received messages of the log, as one block for the dispatcher takes them.
struct TUnreadBatch {
  // Parsed, oldest first, and the log record of each.
  TSmsInfoList List;
  std::vector<TLoggedRecord> Records;
  // Unread received records follow that the batch left out.
  bool MoreUnread = false;
  // Where the load stopped looking: records from here on were not looked at.
  int32_t ScanEnd = 0;
  // Keeps the first `count` messages only (those a block carries); the others count as left out.
  void KeepFirst(size_t count);
};

// The mutual exclusion the log operations run under: the named log mutex in the program,
// something simpler in tests.
class TLogLock {
public:
  virtual ~TLogLock() = default;
  virtual bool Acquire(unsigned timeoutMs) = 0;
  virtual void Release() = 0;
};

class TSmsLog {
public:
  // `exeDir` ends with the path separator; the log is exeDir + "OrvexMonitor.log".
  TSmsLog(std::string exeDir, TLogLock& lock);

  const std::string& ExeDir() const { return Folder; }
  const std::string& LogPath() const { return Path; }
  // Index of the last record seen by the latest load; bounds the marking as read.
  int32_t LastLogIndex = 0;

  // Appends one record at the end of the file; true when all 200 bytes were written. A record
  // that could not be written whole (a full disk, a file-size limit) is taken back at once, so
  // that no torn record pushes the records after it off the 200-byte grid, and the warning
  // output says why; a message read from the modem's store then stays there and is read again.
  bool WriteSmsLogRecord(const std::string& path, const TLogRecord& record);
  // Logs a received message with the current local time (the time of storing).
  bool AppendSmsToLog(const TSmsInfo& info, uint8_t read);

  // The start-up check: converts a log of the older format, sets a damaged one aside.
  void CheckSmsLog(const std::string& path);
  bool IsOldFormatSmsLog(const std::string& path);
  void ConvertOldSmsLog(const std::string& path);

  // True when some record is unread (the caller starts the unread notice).
  bool CheckUnreadSms();
  // Appends a parsed record for each unread received record, oldest first. A record that
  // cannot be read comes back as kind Bad (ParseLoggedSms) and the load goes on.
  void LoadUnreadSms(TSmsInfoList& list);
  // Brings the history up to the log: every record in order, each received one parsed. Only
  // the records appended since the history's last load are read; a log that shrank or was
  // replaced since is read anew, and without a log the history is empty. LastLogIndex then
  // covers every record of the history. The parse runs on the machine's cores.
  void LoadSmsLog(TSmsHistory& history);
  // The same in two steps, so that the load may run in the background: StartHistoryLoad
  // looks at the log (under the lock) and prepares the load of what the history lacks, which
  // the caller runs (THistoryLoad::Run or Start); FinishHistoryLoad, once it has ended, brings
  // the history up to what it read and sets LastLogIndex. The history must not change between
  // the two. A log that grows during the load is read up to where it ended at the start; one
  // replaced during it is read as it was, and anew by the next load.
  std::unique_ptr<THistoryLoad> StartHistoryLoad(const TSmsHistory& history);
  void FinishHistoryLoad(THistoryLoad& load, TSmsHistory& history);
  // Marks records 0 to LastLogIndex read, writing the changed read bytes back in runs of
  // records.
  void MarkAllSmsRead();

  // The dispatcher's block: at most `limit` of the oldest unread received records from record
  // `from` on, leaving out the records of `skip` (log indexes, ascending). The log is read only
  // as far as it takes to find them and one more, whose presence sets MoreUnread; LastLogIndex
  // stays as it is. False when the log could not be taken; a log that is not there holds no
  // unread message.
  bool LoadUnreadBatch(TUnreadBatch& batch, size_t limit, const std::vector<int32_t>& skip = {}, int32_t from = 0);
  // Marks read the records that a load found, each only while the log still holds that record
  // at its place (a log set aside or replaced since is left alone). False when the log could
  // not be taken or written: then some may still be unread, and marking again is harmless.
  bool MarkSmsRead(const std::vector<TLoggedRecord>& records);

  // Where a damaged log is set aside: ExeDir + "OldMonitorLog".
  std::string OldLogFolder() const { return Folder + "OldMonitorLog"; }

  // Local time source, replaceable in tests.
  std::function<TDateTime()> Clock = [] { return Now(); };

private:
  class TGuard;
  // Copies the log into OldLogFolder() under a name made of the current time; true when the
  // copy exists.
  bool SetAside(const std::string& path);

  std::string Folder;
  std::string Path;
  TLogLock& LogLock;
};

// Parses a stored received record exactly as a new message: sender, the stored time written as
// a service-centre time stamp, the text. A record whose parse raises the conversion error
// comes back as kind Bad with its sender and its text as stored, so that one unreadable
// message never hides the others.
std::unique_ptr<TSmsInfo> ParseLoggedSms(const TLogRecord& record);
std::unique_ptr<TSmsInfo> ParseLoggedSms(std::string_view phone, TDateTime time, std::string_view text);
// The same into `info`, a record just made, so that a long load allocates none per record.
void ParseLoggedSms(TSmsInfo& info, std::string_view phone, TDateTime time, std::string_view text);
