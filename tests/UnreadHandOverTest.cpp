// The hand-over of the unread messages to the dispatcher over a log in a folder of the test's
// own: which messages a block carries, which become read when the dispatcher answers, and when
// the next block is built.

#include "gsm/SmsLog.h"
#include "gsm/UnreadBlock.h"
#include "gsm/UnreadHandOver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A log lock that another program may be holding.
class TBusyLock : public TLogLock {
public:
  bool Busy = false;
  bool Acquire(unsigned) override { return !Busy; }
  void Release() override {}
};

class UnreadHandOverTest : public ::testing::Test {
protected:
  QTemporaryDir Dir;
  TBusyLock Lock;
  std::unique_ptr<TSmsLog> Log;
  std::unique_ptr<TUnreadHandOver> HandOver;

  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Log = std::make_unique<TSmsLog>(Dir.path().toStdString() + "/", Lock);
    HandOver = std::make_unique<TUnreadHandOver>(*Log);
  }

  void Append(const std::string& text, uint8_t read = 0) {
    TLogRecord record;
    record.Read = read;
    record.Time = 45356.5;
    record.Phone = "+79001234567";
    record.Text = text;
    ASSERT_TRUE(Log->WriteSmsLogRecord(Log->LogPath(), record));
  }

  // Builds the block under way as the packer does; the texts of its messages.
  std::vector<std::string> Build(TUnreadBatch& batch) {
    EXPECT_TRUE(HandOver->Load(batch));
    const std::string block = PackUnreadBatch(batch);
    EXPECT_LE(block.size(), kUnreadBlockCapacity);
    std::vector<std::string> texts;
    for (const TLoggedRecord& record : batch.Records) texts.push_back(ViewLogRecord(record.Bytes.data()).Text.data());
    return texts;
  }

  // The read byte of every record.
  std::string Marks() const {
    std::ifstream in(Log->LogPath(), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    std::string marks;
    for (size_t at = 0; at + kLogRecordSize <= file.size(); at += kLogRecordSize) marks += file[at] ? '1' : '0';
    return marks;
  }
};

std::vector<std::string> Numbered(int from, int to) {
  std::vector<std::string> texts;
  for (int i = from; i < to; ++i) texts.push_back(std::to_string(i));
  return texts;
}

// Requests that come while a block is under way are answered by one more block, built after
// the first one's messages are read: the two never carry the same message.
TEST_F(UnreadHandOverTest, RequestsWhileABlockIsUnderWayGetTheNextBlock) {
  for (int i = 0; i < 120; ++i) Append(std::to_string(i));
  ASSERT_TRUE(HandOver->Request());
  EXPECT_FALSE(HandOver->Request());
  EXPECT_FALSE(HandOver->Request());

  TUnreadBatch first;
  EXPECT_EQ(Build(first), Numbered(0, 50));
  TUnreadHandOver::TEnd end = HandOver->Finish(first, true);
  EXPECT_TRUE(end.NextBlock);
  EXPECT_TRUE(end.UnreadLeft);
  EXPECT_EQ(Marks(), std::string(50, '1') + std::string(70, '0'));

  TUnreadBatch second;
  EXPECT_EQ(Build(second), Numbered(50, 100));
  end = HandOver->Finish(second, true);
  EXPECT_FALSE(end.NextBlock);
  EXPECT_TRUE(end.UnreadLeft);

  ASSERT_TRUE(HandOver->Request());
  TUnreadBatch third;
  EXPECT_EQ(Build(third), Numbered(100, 120));
  end = HandOver->Finish(third, true);
  EXPECT_FALSE(end.NextBlock);
  EXPECT_FALSE(end.UnreadLeft);
  EXPECT_EQ(Marks(), std::string(120, '1'));
}

// What the dispatcher's answer makes read: a taken block its own messages, nothing else; a
// refused block, or one that never went, nothing.
TEST_F(UnreadHandOverTest, TheAnswerDecidesWhatBecomesRead) {
  struct Case {
    const char* What;
    std::vector<std::string> Read;  // already read before the request
    bool Taken;
    bool LoggedWhileBuilding;  // a message "new" arrives between the build and the answer
    bool BusyAtTheAnswer;
    std::string Marks;
    bool UnreadLeft;
    std::vector<std::string> NextBlock;
  };
  const Case cases[] = {
      {"taken", {}, true, false, false, "111", false, {}},
      {"refused", {}, false, false, false, "000", false, {"a", "b", "c"}},
      {"taken, with a message logged meanwhile", {}, true, true, false, "1110", true, {"new"}},
      {"refused, with a message logged meanwhile", {}, false, true, false, "0000", false, {"a", "b", "c", "new"}},
      // Marked at the next request; till then left out of every block.
      {"taken while the log is busy", {}, true, false, true, "000", true, {}},
      {"taken and empty", {"a", "b", "c"}, true, false, false, "111", false, {}},
      {"taken and empty, with a message logged meanwhile", {"a", "b", "c"}, true, true, false, "1110", true, {"new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A hand-over of its own over a log of its own.
    std::filesystem::remove(Log->LogPath());
    HandOver = std::make_unique<TUnreadHandOver>(*Log);
    for (const char* text : {"a", "b", "c"})
      Append(text, std::find(c.Read.begin(), c.Read.end(), text) != c.Read.end() ? 1 : 0);
    ASSERT_TRUE(HandOver->Request());
    TUnreadBatch batch;
    Build(batch);
    if (c.LoggedWhileBuilding) Append("new");
    Lock.Busy = c.BusyAtTheAnswer;
    const TUnreadHandOver::TEnd end = HandOver->Finish(batch, c.Taken);
    EXPECT_EQ(Marks(), c.Marks);
    if (c.Taken) {
      EXPECT_EQ(end.UnreadLeft, c.UnreadLeft);
    }
    EXPECT_FALSE(end.NextBlock);
    EXPECT_EQ(HandOver->UnmarkedCount(), c.BusyAtTheAnswer ? batch.Records.size() : 0u);

    // The log free again: the next request marks what waited, and its block carries the rest.
    Lock.Busy = false;
    ASSERT_TRUE(HandOver->Request());
    EXPECT_EQ(HandOver->UnmarkedCount(), 0u);
    TUnreadBatch next;
    EXPECT_EQ(Build(next), c.NextBlock);
    HandOver->Finish(next, false);
    if (c.Taken) {
      EXPECT_EQ(Marks().substr(0, 3), "111");
    }
  }
}

// A block whose log could not be read never goes, and the request after it builds anew.
TEST_F(UnreadHandOverTest, ABlockThatCouldNotBeBuiltChangesNothing) {
  Append("a");
  ASSERT_TRUE(HandOver->Request());
  EXPECT_FALSE(HandOver->Request());
  Lock.Busy = true;
  TUnreadBatch batch;
  EXPECT_FALSE(HandOver->Load(batch));
  Lock.Busy = false;
  // The request that came meanwhile gets its block.
  EXPECT_TRUE(HandOver->Finish(batch, false).NextBlock);
  TUnreadBatch next;
  EXPECT_EQ(Build(next), std::vector<std::string>{"a"});
  EXPECT_FALSE(HandOver->Finish(next, true).UnreadLeft);
  EXPECT_EQ(Marks(), "1");
}

}  // namespace
