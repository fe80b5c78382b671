// The hand-over of the unread messages to the dispatcher over a log of random records: requests
// that come while a block is under way, messages logged while it is built, a log that is busy
// when a block is built or marked, and answers that take or refuse each block, in any order.
// Throughout: nothing becomes read that no taken block carried, no message goes in two taken
// blocks, a block carries the oldest messages not yet taken, and whether messages are left is
// told right. Once the log is free, every taken message is read.

#include "gsm/SmsLog.h"
#include "gsm/UnreadBlock.h"
#include "gsm/UnreadHandOver.h"
#include "tests/fuzz/FuzzFolder.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The log lock as another program may hold it: busy or free, as the input says.
class TScriptedLock : public TLogLock {
public:
  bool Busy = false;
  bool Acquire(unsigned) override { return !Busy; }
  void Release() override {}
};

// The input, a byte at a time; zeros once it is used up.
class TInput {
public:
  TInput(const uint8_t* data, size_t size) : Data(data), Size(size) {}
  bool More() const { return At < Size; }
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }

private:
  const uint8_t* Data;
  size_t Size;
  size_t At = 0;
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class THandOverRun {
public:
  THandOverRun(const std::string& folder, TInput& input) : Input(input), Log(folder, Lock) {
    std::filesystem::remove(Log.LogPath());
  }

  void Run() {
    for (int count = Input.Byte() % 120; count > 0; --count) Append();
    for (int ops = 0; Input.More() && ops < 400; ++ops) {
      switch (Input.Byte() % 5) {
        case 0:
        case 1: Append(); break;
        case 2: Request(); break;
        case 3: Build(); break;
        case 4: Answer(); break;
      }
      CheckReadMarks();
    }
    // The log free again: the block under way ends, and the marking that waited is done by
    // the next request at the latest.
    Free = true;
    Lock.Busy = false;
    while (UnderWay) {
      Build();
      Answer();
    }
    Request();
    Check(HandOver.UnmarkedCount() == 0);
    const std::string log = ReadFile(Log.LogPath());
    for (int32_t index : Taken) Check(log[static_cast<size_t>(index) * kLogRecordSize] == 1);
    CheckReadMarks();
  }

private:
  // A record of the input's choosing: mostly unread received ones, some read, some sent, and
  // a few of a direction that no load takes.
  void Append() {
    const uint8_t choice = Input.Byte();
    TLogRecord record;
    record.Read = choice % 3 == 0 ? 1 : 0;
    record.Direction = choice % 7 == 0 ? 1 : 0;
    record.Time = 45356.5 + static_cast<double>(Records.size()) / 86400;
    record.Phone = "+7900" + std::to_string(choice);
    record.Text = "m" + std::to_string(Records.size());
    TLogRecordBytes bytes = EncodeLogRecord(record);
    if (choice % 31 == 0) bytes[2] = 2;
    // Appended as the receiving side does, whatever the hand-over is doing.
    const bool busy = Lock.Busy;
    Lock.Busy = false;
    std::ofstream(Log.LogPath(), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Lock.Busy = busy;
    Records.push_back(bytes);
  }

  // Unread on the disk now, received, and in no taken block: a message the dispatcher waits for.
  bool Waiting(const std::string& log, size_t index) const {
    const size_t at = index * kLogRecordSize;
    return log[at] == 0 && Records[index][2] == 0 && Records[index][3] == 0 &&
           Taken.count(static_cast<int32_t>(index)) == 0;
  }

  void Request() {
    const bool started = HandOver.Request();
    Check(started == !UnderWay);
    if (started) {
      UnderWay = true;
      Built = false;
    } else {
      RequestedMeanwhile = true;
    }
  }

  void Build() {
    if (!UnderWay || Built) return;
    Lock.Busy = !Free && Input.Byte() % 4 == 0;
    Batch = TUnreadBatch();
    Loaded = HandOver.Load(Batch);
    Built = true;
    Check(Loaded == !Lock.Busy);
    if (!Loaded) return;
    // The oldest waiting messages, as many as a block carries, and the truth about the rest.
    const std::string log = ReadFile(Log.LogPath());
    std::vector<int32_t> waiting;
    for (size_t index = 0; index < Records.size(); ++index)
      if (Waiting(log, index)) waiting.push_back(static_cast<int32_t>(index));
    const size_t expected = std::min(waiting.size(), kUnreadBlockRecords);
    Check(Batch.Records.size() == expected && Batch.List.size() == expected);
    Check(Batch.MoreUnread == (waiting.size() > expected));
    for (size_t i = 0; i < expected; ++i) {
      const TLoggedRecord& record = Batch.Records[i];
      Check(record.Index == waiting[i]);
      Check(std::memcmp(record.Bytes.data(), Records[static_cast<size_t>(record.Index)].data(), kLogRecordSize) == 0);
      Check(Batch.List[i]->Text == "m" + std::to_string(record.Index));
    }
    const std::string block = PackUnreadBatch(Batch);
    Check(block.size() <= kUnreadBlockCapacity);
    Check(Batch.Records.size() == expected && Batch.List.empty());
  }

  void Answer() {
    if (!UnderWay || !Built) return;
    const bool taken = Loaded && Input.Byte() % 2 == 0;
    Lock.Busy = !Free && Input.Byte() % 4 == 0;
    if (taken)
      for (const TLoggedRecord& record : Batch.Records) Check(Taken.insert(record.Index).second);
    const TUnreadHandOver::TEnd end = HandOver.Finish(Batch, taken);
    if (taken) {
      const std::string log = ReadFile(Log.LogPath());
      bool left = false;
      for (size_t index = 0; index < Records.size(); ++index) left = left || Waiting(log, index);
      // A busy log cannot tell, and then the notice goes on.
      Check(end.UnreadLeft == (left || Lock.Busy));
      if (!Lock.Busy)
        for (const TLoggedRecord& record : Batch.Records)
          Check(log[static_cast<size_t>(record.Index) * kLogRecordSize] == 1);
    }
    // A request that came while the block was under way gets the next one.
    Check(end.NextBlock == RequestedMeanwhile);
    RequestedMeanwhile = false;
    UnderWay = end.NextBlock;
    Built = false;
  }

  // Nothing is read but what was written read and what a taken block carried.
  void CheckReadMarks() const {
    const std::string log = ReadFile(Log.LogPath());
    Check(log.size() == Records.size() * kLogRecordSize);
    for (size_t index = 0; index < Records.size(); ++index) {
      const size_t at = index * kLogRecordSize;
      const bool read = log[at] != 0;
      Check(!read || Records[index][0] != 0 || Taken.count(static_cast<int32_t>(index)) != 0);
      Check(std::memcmp(log.data() + at + 1, Records[index].data() + 1, kLogRecordSize - 1) == 0);
    }
  }

  TInput& Input;
  TScriptedLock Lock;
  TSmsLog Log;
  TUnreadHandOver HandOver{Log};
  std::vector<TLogRecordBytes> Records;
  std::set<int32_t> Taken;
  bool UnderWay = false;
  bool Built = false;
  bool Loaded = false;
  bool RequestedMeanwhile = false;
  // The end of the run: the log is free from now on.
  bool Free = false;
  TUnreadBatch Batch;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput input(data, size);
  THandOverRun run(FuzzFolder("handover") + "/", input);
  run.Run();
  return 0;
}
