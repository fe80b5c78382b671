// The SMS log: appending records, loading a long history with every received record parsed
// again, as the message window does, and marking the records read; for the loads and the
// marking also the longest time they held the log lock, against the 500 ms an append waits.

#include "gsm/SmsHistory.h"
#include "gsm/SmsLog.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <utility>

namespace {

// A lock that is always free and measures the longest time it was held.
class TTimingLock : public TLogLock {
public:
  bool Acquire(unsigned) override {
    Since() = std::chrono::steady_clock::now();
    return true;
  }
  void Release() override {
    const double held = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Since()).count();
    std::lock_guard lock(Guard);
    Longest = std::max(Longest, held);
  }
  double TakeLongestMs() {
    std::lock_guard lock(Guard);
    return std::exchange(Longest, 0.0);
  }

private:
  static std::chrono::steady_clock::time_point& Since() {
    thread_local std::chrono::steady_clock::time_point since;
    return since;
  }
  std::mutex Guard;
  double Longest = 0;
};

const char* const kTexts[] = {
    "12345 141530.000,a,5545.1234,n,03737.5678,e,12.5,270.0,050324",
    "12345 periodwr=60;",
    "12345@out1=1",
    "12345 input 2:101500:101459.000,a,5545.1234,n,03737.5678,e,12.5,270.0,050324",
    "hello from a phone",
};

// Writes `count` received records straight into a log file, read or unread.
void WriteHistory(const std::string& path, int count, uint8_t read = 0) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i) {
    TLogRecord record;
    record.Read = read;
    record.Time = 45356.5 + i / 86400.0;
    record.Phone = "+79001234567";
    record.Text = kTexts[i % std::size(kTexts)];
    TLogRecordBytes bytes = EncodeLogRecord(record);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// A log in a folder of its own, with no other process to share it with.
struct TBenchLog {
  QTemporaryDir Dir;
  TTimingLock Lock;
  TSmsLog Log{Dir.path().toStdString() + "/", Lock};
};

// Writes a history of state.range(0) records, then times `load(log, records)` on it.
template <typename TLoad>
void TimeHistoryLoad(benchmark::State& state, TLoad load) {
  TBenchLog bench;
  const int records = static_cast<int>(state.range(0));
  WriteHistory(bench.Log.LogPath(), records);
  bench.Lock.TakeLongestMs();
  for (auto _ : state) load(bench.Log, records);
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["longest_lock_hold_ms"] = bench.Lock.TakeLongestMs();
}

void BM_AppendSmsToLog(benchmark::State& state) {
  TBenchLog bench;
  TSmsInfo info;
  info.Phone = "+79001234567";
  info.Text = kTexts[0];
  for (auto _ : state) benchmark::DoNotOptimize(bench.Log.AppendSmsToLog(info, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendSmsToLog);

void BM_LoadSmsLog(benchmark::State& state) {
  TimeHistoryLoad(state, [&](TSmsLog& log, int records) {
    TSmsHistory history;
    log.LoadSmsLog(history);
    if (static_cast<int>(history.Count()) != records) state.SkipWithError("short load");
    benchmark::DoNotOptimize(history.Count());
  });
}
BENCHMARK(BM_LoadSmsLog)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSmsLog)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);

// Marking a long log read when the window closes: every record unread (the most to write), or
// every record read already (the usual case: only reads).
void BM_MarkAllSmsRead(benchmark::State& state) {
  TBenchLog bench;
  const int records = static_cast<int>(state.range(0));
  const uint8_t read = static_cast<uint8_t>(state.range(1));
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteHistory(bench.Log.LogPath(), records, read);
    bench.Log.LastLogIndex = records - 1;
    bench.Lock.TakeLongestMs();
    state.ResumeTiming();
    bench.Log.MarkAllSmsRead();
    longest = std::max(longest, bench.Lock.TakeLongestMs());
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["longest_lock_hold_ms"] = longest;
}
BENCHMARK(BM_MarkAllSmsRead)->Args({1000000, 0})->Args({1000000, 1})->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_LoadUnreadSms(benchmark::State& state) {
  TimeHistoryLoad(state, [](TSmsLog& log, int) {
    TSmsInfoList unread;
    log.LoadUnreadSms(unread);
    benchmark::DoNotOptimize(unread.data());
  });
}
BENCHMARK(BM_LoadUnreadSms)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
