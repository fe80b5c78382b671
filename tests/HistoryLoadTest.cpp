// The history load over the machine's cores: every record comes back in log order whatever
// the pieces, a record whose parse raises stays in its place in any piece, a log that grows,
// is replaced, shrinks or is busy during a load keeps the history a true prefix of the log,
// and a load in the background tells how far it has come and stops when asked.

#include "gsm/HistoryLoad.h"

#include "gsm/SmsHistory.h"
#include "gsm/SmsLog.h"
#include "support/LogFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = THistoryLoad::kPieceRecords;

// A real lock (the named mutex is one too) that counts its takings and may act before one of
// them, or refuse it.
class TCountingLock : public TLogLock {
public:
  // Called, on the taking thread, with the number of the taking (from 1); false refuses it.
  std::function<bool(int taking)> OnAcquire;
  std::atomic<int> Takings{0};

  bool Acquire(unsigned timeoutMs) override {
    const int taking = ++Takings;
    if (OnAcquire && !OnAcquire(taking)) return false;
    return Mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
  }
  void Release() override { Mutex.unlock(); }

private:
  std::recursive_timed_mutex Mutex;
};

// Record i of a test log: received position reports, parameter answers, texts that match no
// grammar, and sent messages, each text its own.
TLogRecord MakeRecord(size_t i, const std::string& tag = "") {
  TLogRecord record;
  record.Direction = i % 7 == 3 ? 1 : 0;
  record.Read = i % 3 == 0;
  record.Accepted = i % 5 != 0;
  record.Time = EncodeDateTime(2024, 3, 5, 0, 0, 0, 0) + double(i) / 86400.0;
  record.Phone = "+7900" + std::to_string(i % 97);
  switch (i % 4) {
    case 0: record.Text = "12345 141530.000,a,5545.1234,n,03737.5678,e,12.5,270.0,050324"; break;
    case 1: record.Text = "54321 periodwr=" + std::to_string(i % 1000) + ";"; break;
    default: record.Text = tag + "message " + std::to_string(i); break;
  }
  return record;
}

std::string Bytes(const TLogRecord& record) {
  const TLogRecordBytes bytes = EncodeLogRecord(record);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string LogBytes(size_t count, const std::string& tag = "") {
  std::string bytes;
  bytes.reserve(count * kLogRecordSize);
  for (size_t i = 0; i < count; ++i) bytes += Bytes(MakeRecord(i, tag));
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The history of the given log bytes made one record after the other on this thread.
void ReadOneByOne(const std::string& bytes, TSmsHistory& history) {
  for (size_t at = 0; at + kLogRecordSize <= bytes.size(); at += kLogRecordSize)
    history.AppendRecord(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

// Empty when `history` holds the first `count` records of `expected`, field for field, else
// where it first differs.
std::string Differs(const TSmsHistory& history, const TSmsHistory& expected, size_t count) {
  if (history.Count() != count) return "count " + std::to_string(history.Count()) + " for " + std::to_string(count);
  for (size_t i = 0; i < count; ++i) {
    const THistoryItem& a = history.Item(i);
    const THistoryItem& b = expected.Item(i);
    const bool same = a.Time == b.Time && a.ReplyTime == b.ReplyTime && a.DeviceNumber == b.DeviceNumber &&
                      a.Direction == b.Direction && a.Read == b.Read && a.Accepted == b.Accepted &&
                      a.Kind == b.Kind && history.Phone(i) == expected.Phone(i) && history.Text(i) == expected.Text(i);
    if (!same) return "record " + std::to_string(i) + ": " + std::string(history.Text(i));
  }
  return {};
}

class HistoryLoadTest : public ::testing::Test {
protected:
  QTemporaryDir Dir;
  TCountingLock Lock;
  std::unique_ptr<TSmsLog> Log;

  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Log = std::make_unique<TSmsLog>(Dir.path().toStdString() + "/", Lock);
  }
};

TEST_F(HistoryLoadTest, EveryRecordComesBackInLogOrderWhateverThePieces) {
  struct Case {
    size_t Records;
    size_t Pieces;
  };
  const Case cases[] = {
      {0, 0}, {1, 1}, {kPiece - 1, 1}, {kPiece, 1}, {kPiece + 1, 2}, {3 * kPiece + 37, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Records);
    const std::string bytes = LogBytes(c.Records);
    WriteFile(Log->LogPath(), bytes);
    TSmsHistory expected;
    ReadOneByOne(bytes, expected);
    TSmsHistory history;
    const std::unique_ptr<THistoryLoad> load = Log->StartHistoryLoad(history);
    EXPECT_EQ(load->Pieces(), c.Pieces);
    EXPECT_EQ(load->Total(), c.Records);
    load->Run();
    EXPECT_EQ(load->Done(), c.Records);
    Log->FinishHistoryLoad(*load, history);
    EXPECT_EQ(Differs(history, expected, c.Records), "");
    EXPECT_EQ(Log->LastLogIndex, static_cast<int32_t>(c.Records) - 1);
  }
}

TEST_F(HistoryLoadTest, AHistoryReadInStepsEqualsOneReadAtOnce) {
  // The first read ends inside a block, at a block's end, inside a piece, at a piece's end.
  const size_t total = 3 * kPiece + 37;
  const std::string bytes = LogBytes(total);
  TSmsHistory expected;
  ReadOneByOne(bytes, expected);
  for (size_t first : {size_t(1), size_t(4095), size_t(4096), size_t(5000), kPiece, kPiece + 1}) {
    SCOPED_TRACE(first);
    WriteFile(Log->LogPath(), bytes.substr(0, first * kLogRecordSize));
    TSmsHistory history;
    Log->LoadSmsLog(history);
    ASSERT_EQ(history.Count(), first);
    WriteFile(Log->LogPath(), bytes.substr(first * kLogRecordSize), std::ios::app);
    Log->LoadSmsLog(history);
    EXPECT_EQ(Differs(history, expected, total), "");
    EXPECT_EQ(Log->LastLogIndex, static_cast<int32_t>(total) - 1);
    // A refresh with nothing new keeps every record.
    Log->LoadSmsLog(history);
    EXPECT_EQ(Differs(history, expected, total), "");
  }
}

TEST_F(HistoryLoadTest, ARecordWhoseParseRaisesStaysInItsPlaceInAnyPiece) {
  const size_t total = 3 * kPiece + 37;
  // The first and last record of the log and of its pieces, and one inside a piece.
  const size_t places[] = {0, kPiece - 1, kPiece, kPiece + 1, kPiece + 777, 2 * kPiece, 3 * kPiece, total - 1};
  std::string bytes = LogBytes(total);
  const std::vector<TUnreadableRecord>& unreadable = UnreadableRecords();
  for (size_t i = 0; i < std::size(places); ++i) {
    const TUnreadableRecord& bad = unreadable[i * 2 % unreadable.size()];
    TLogRecord record = MakeRecord(places[i]);
    record.Direction = 0;
    record.Time = bad.Time;
    record.Text = bad.Text;
    bytes.replace(places[i] * kLogRecordSize, kLogRecordSize, Bytes(record));
  }
  WriteFile(Log->LogPath(), bytes);
  TSmsHistory history;
  Log->LoadSmsLog(history);
  ASSERT_EQ(history.Count(), total);
  size_t bad = 0;
  for (size_t i = 0; i < total; ++i) {
    const TLogRecord stored = DecodeLogRecord(reinterpret_cast<const unsigned char*>(bytes.data()) + i * kLogRecordSize);
    const bool placed = std::find(std::begin(places), std::end(places), i) != std::end(places);
    ASSERT_EQ(history.Text(i), stored.Text) << i;
    ASSERT_EQ(history.Phone(i), stored.Phone) << i;
    if (stored.Direction != 0) continue;
    // Readable records keep their kind; each unreadable one is a Bad record in its place.
    ASSERT_EQ(history.Item(i).Kind == kKindBad, placed) << i;
    bad += placed;
  }
  EXPECT_EQ(bad, std::size(places));
  EXPECT_EQ(Log->LastLogIndex, static_cast<int32_t>(total) - 1);
}

TEST_F(HistoryLoadTest, ALogChangedDuringALoadLeavesATruePrefixAndTheNextLoadCatchesUp) {
  const size_t total = 3 * kPiece + 37;
  const std::string bytes = LogBytes(total);
  const std::string other = LogBytes(kPiece + 5, "other ");
  const size_t kept = kPiece + 100;  // of a log cut short during the load
  TSmsHistory expected, expectedOther;
  ReadOneByOne(bytes + LogBytes(total + 50).substr(bytes.size()), expected);
  ReadOneByOne(other, expectedOther);
  enum class TChange { Grows, IsReplaced, Shrinks, IsBusyOnce };
  struct Case {
    const char* What;
    TChange Change;
  };
  const Case cases[] = {
      {"grows", TChange::Grows},
      {"is replaced", TChange::IsReplaced},
      {"shrinks", TChange::Shrinks},
      {"is busy once", TChange::IsBusyOnce},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(Log->LogPath(), bytes);
    Lock.Takings = 0;
    // The first taking prepares the load; the third is a read early in it.
    Lock.OnAcquire = [&](int taking) {
      if (taking != 3) return true;
      switch (c.Change) {
        case TChange::Grows: WriteFile(Log->LogPath(), LogBytes(total + 50).substr(bytes.size()), std::ios::app); break;
        case TChange::IsReplaced:
          WriteFile(Log->LogPath() + ".new", other);
          std::filesystem::rename(Log->LogPath() + ".new", Log->LogPath());
          break;
        case TChange::Shrinks: std::filesystem::resize_file(Log->LogPath(), kept * kLogRecordSize); break;
        case TChange::IsBusyOnce: return false;
      }
      return true;
    };
    TSmsHistory history;
    Log->LoadSmsLog(history);
    Lock.OnAcquire = nullptr;
    switch (c.Change) {
      case TChange::Grows:
      case TChange::IsReplaced:
        // Read as the log was when the load began.
        EXPECT_EQ(Differs(history, expected, total), "");
        break;
      case TChange::Shrinks:
      case TChange::IsBusyOnce:
        // What could be read, in order, up to the first piece that could not be read whole.
        EXPECT_LT(history.Count(), total);
        EXPECT_EQ(Differs(history, expected, history.Count()), "");
        break;
    }
    EXPECT_EQ(Log->LastLogIndex, static_cast<int32_t>(history.Count()) - 1);

    Log->LoadSmsLog(history);
    switch (c.Change) {
      case TChange::Grows: EXPECT_EQ(Differs(history, expected, total + 50), ""); break;
      case TChange::IsReplaced: EXPECT_EQ(Differs(history, expectedOther, kPiece + 5), ""); break;
      case TChange::Shrinks: EXPECT_EQ(Differs(history, expected, kept), ""); break;
      case TChange::IsBusyOnce: EXPECT_EQ(Differs(history, expected, total), ""); break;
    }
    EXPECT_EQ(Log->LastLogIndex, static_cast<int32_t>(history.Count()) - 1);
  }
}

TEST_F(HistoryLoadTest, ALoadInTheBackgroundTellsHowFarItIsAndStopsWhenAsked) {
  const size_t total = 3 * kPiece + 37;
  const std::string bytes = LogBytes(total);
  WriteFile(Log->LogPath(), bytes);
  TSmsHistory expected;
  ReadOneByOne(bytes, expected);
  // Each read of the load's threads waits for the test's word.
  std::promise<void> open;
  std::shared_future<void> opened;
  const std::thread::id test = std::this_thread::get_id();
  Lock.OnAcquire = [&](int) {
    if (std::this_thread::get_id() != test) opened.wait();
    return true;
  };
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    open = std::promise<void>();
    opened = open.get_future().share();
    TSmsHistory history;
    const std::unique_ptr<THistoryLoad> load = Log->StartHistoryLoad(history);
    std::promise<void> ended;
    load->Start([&ended] { ended.set_value(); });
    EXPECT_TRUE(load->Running());
    EXPECT_EQ(load->Done(), 0u);
    if (cancel) {
      // Opened after the cancel has been asked for: the reads then stop at once.
      auto opener = std::async(std::launch::async, [&open] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        open.set_value();
      });
      load->Cancel();
      opener.get();
      EXPECT_FALSE(load->Running());
      EXPECT_LT(load->Done(), total);
      continue;
    }
    open.set_value();
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(load->Running());
    EXPECT_EQ(load->Done(), total);
    Log->FinishHistoryLoad(*load, history);
    EXPECT_EQ(Differs(history, expected, total), "");
  }
}

}  // namespace
