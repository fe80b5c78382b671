// One request of the dispatcher for the unread messages, as its packer runs it, over a log whose
// every record is unread: the load of the messages that the block carries, and their packing.
// Its time, and the most heap it holds at once (counted by this program's own operator new,
// to the byte, above what was in use when the request began).

#include "gsm/SmsLog.h"
#include "gsm/UnreadHandOver.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace {

// Heap bytes in use through operator new, and their peak since it was last reset.
std::atomic<long> HeapInUse{0};
std::atomic<long> HeapPeak{0};

// Each block carries its size in front of it, in a header that keeps the alignment of new.
constexpr size_t kHeader = alignof(std::max_align_t);

void* CountedNew(size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<size_t*>(block) = size;
  const long now = HeapInUse.fetch_add(static_cast<long>(size)) + static_cast<long>(size);
  long peak = HeapPeak.load();
  while (now > peak && !HeapPeak.compare_exchange_weak(peak, now)) {
  }
  return block + kHeader;
}

void CountedDelete(void* pointer) {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - kHeader;
  HeapInUse.fetch_sub(static_cast<long>(*reinterpret_cast<size_t*>(block)));
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return CountedNew(size); }
void* operator new[](size_t size) { return CountedNew(size); }
void operator delete(void* pointer) noexcept { CountedDelete(pointer); }
void operator delete[](void* pointer) noexcept { CountedDelete(pointer); }
void operator delete(void* pointer, size_t) noexcept { CountedDelete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { CountedDelete(pointer); }

namespace {

class TFreeLock : public TLogLock {
public:
  bool Acquire(unsigned) override { return true; }
  void Release() override {}
};

void BM_UnreadBlockRequest(benchmark::State& state) {
  QTemporaryDir dir;
  TFreeLock lock;
  TSmsLog log(dir.path().toStdString() + "/", lock);
  {
    // Position reports, the commonest message of a fleet, all unread.
    TLogRecord record;
    record.Phone = "+79001234567";
    record.Text = "12345 141530.000,a,5545.1234,n,03737.5678,e,12.5,270.0,050324";
    std::ofstream out(log.LogPath(), std::ios::binary | std::ios::trunc);
    for (int64_t i = 0; i < state.range(0); ++i) {
      record.Time = 45356.5 + static_cast<double>(i) / 86400;
      const TLogRecordBytes bytes = EncodeLogRecord(record);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  TUnreadHandOver handOver(log);
  long peak = 0;
  for (auto _ : state) {
    const long base = HeapInUse.load();
    HeapPeak = base;
    handOver.Request();
    TUnreadBatch batch;
    if (!handOver.Load(batch)) state.SkipWithError("the log could not be read");
    const std::string block = PackUnreadBatch(batch);
    benchmark::DoNotOptimize(block.data());
    handOver.Finish(batch, false);
    peak = std::max(peak, HeapPeak.load() - base);
  }
  state.counters["peak_heap_kib"] = static_cast<double>(peak) / 1024;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnreadBlockRequest)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
