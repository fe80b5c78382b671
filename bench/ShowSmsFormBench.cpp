// The message window over a long history: opening it (load, parse, rows, first sort, first
// detail, the list laid out on screen), the refresh that every arriving message runs while it
// is open, a re-sort by a column, and the memory the open window holds and needs at its peak
// per record. What the open costs is set against the read of the log file alone (from the page
// cache), measured in the same run.

#include "viewer/ShowSmsForm.h"

#include "gsm/SmsLog.h"
#include "support/FakeMonitor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "orvex-bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The monitor over a log in a folder of the run's own (made before the log in it).
struct TBenchFolder {
  QTemporaryDir Temp;
};
class TBenchMonitor : public TBenchFolder, public TFakeMonitor {
public:
  TBenchMonitor() : TFakeMonitor(Temp.path().toStdString() + "/", TLogUse::InFolder) {}
};

const char* const kTexts[] = {
    "12345 141530.000,a,5545.1234,n,03737.5678,e,12.5,270.0,050324",
    "12345 periodwr=60;",
    "12345@out1=1",
    "12345@input 2:101500:101459.000,a,5545.1234,n,03737.5678,e,12.5,270.0,050324",
    "hello from a phone",
};

// Record i of a history: every sixth one sent, from phones of a small fleet.
TLogRecord HistoryRecord(int i) {
  TLogRecord record;
  record.Direction = i % 6 == 5 ? 1 : 0;
  record.Read = 1;
  record.Accepted = 1;
  record.Time = 45356.5 + i / 86400.0;
  record.Phone = "+7900123" + std::to_string(4000 + i % 500);
  record.Text = kTexts[i % std::size(kTexts)];
  return record;
}

// A history of `count` records.
void WriteHistory(const std::string& path, int count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i) {
    TLogRecordBytes bytes = EncodeLogRecord(HistoryRecord(i));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long ProcessBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Starts a new peak of the resident size from the size now.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Heap bytes in use: what the open window holds, whatever the allocator kept from before.
long HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

double Milliseconds(std::chrono::steady_clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

// Opens the history as the tray menu does, shown, until its rows are there, sorted by the
// first sort, and the list is laid out. `shownMs`: how long the window took to be shown.
std::unique_ptr<TShowSmsForm> OpenHistory(TBenchMonitor& monitor, double* shownMs = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  auto form = std::make_unique<TShowSmsForm>(monitor);
  form->ShowTimer.stop();
  form->ShowOperationHistory();
  form->show();
  if (shownMs) *shownMs = Milliseconds(std::chrono::steady_clock::now() - start);
  form->ShowTimerTimer();
  while (form->Loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
  return form;
}

// Reads the whole file in runs of 1 MiB, as fast as the page cache gives it; the bytes read.
size_t ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static std::vector<char> buffer(1 << 20);
  size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(n);
  ::close(fd);
  return total;
}

// The read of the log file alone: the floor under any load of it.
void BM_ReadLogFile(benchmark::State& state) {
  TBenchMonitor monitor;
  const int records = static_cast<int>(state.range(0));
  WriteHistory(monitor.Log()->LogPath(), records);
  for (auto _ : state)
    if (ReadWholeFile(monitor.Log()->LogPath()) != size_t(records) * kLogRecordSize) state.SkipWithError("short read");
  state.SetBytesProcessed(state.iterations() * int64_t(records) * int64_t(kLogRecordSize));
}
BENCHMARK(BM_ReadLogFile)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LoadAndParseHistory(benchmark::State& state) {
  TBenchMonitor monitor;
  const int records = static_cast<int>(state.range(0));
  WriteHistory(monitor.Log()->LogPath(), records);
  for (auto _ : state) {
    TSmsHistory history;
    monitor.LoadSmsLog(history);
    benchmark::DoNotOptimize(history.Count());
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_LoadAndParseHistory)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndParseHistory)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);

// Creation, load and parse, the rows, the first detail and the first sort. The heap the open
// window holds, and the peak of the resident size while it opened, per record. Before each
// open the log file is read alone: the counters give that time and how many times it the open
// took, and how long the window took to be shown.
void BM_OpenHistory(benchmark::State& state) {
  App();
  TBenchMonitor monitor;
  const int records = static_cast<int>(state.range(0));
  WriteHistory(monitor.Log()->LogPath(), records);
  double bytesPerRecord = 0;
  double peakPerRecord = 0;
  double readMs = 0;
  double openMs = 0;
  double shownMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto readStart = std::chrono::steady_clock::now();
    ReadWholeFile(monitor.Log()->LogPath());
    readMs += Milliseconds(std::chrono::steady_clock::now() - readStart);
    malloc_trim(0);
    const long before = HeapBytes();
    const long residentBefore = ProcessBytes("VmRSS");
    ResetPeakResident();
    state.ResumeTiming();
    auto openStart = std::chrono::steady_clock::now();
    double shown = 0;
    auto form = OpenHistory(monitor, &shown);
    shownMs = std::max(shownMs, shown);
    openMs += Milliseconds(std::chrono::steady_clock::now() - openStart);
    benchmark::DoNotOptimize(form.get());
    state.PauseTiming();
    if (form->ListModel().rowCount() != records) state.SkipWithError("rows missing after the open");
    bytesPerRecord = double(HeapBytes() - before) / records;
    peakPerRecord = double(ProcessBytes("VmHWM") - residentBefore) / records;
    form.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_record"] = bytesPerRecord;
  state.counters["peak_bytes_per_record"] = peakPerRecord;
  state.counters["read_ms"] = readMs / double(state.iterations());
  state.counters["open_over_read"] = readMs > 0 ? openMs / readMs : 0;
  // The longest wait until the window was there.
  state.counters["shown_ms"] = shownMs;
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_OpenHistory)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHistory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the open window does when a message arrives: one more record in the log, the refresh,
// and the list laid out again.
void BM_RefreshAfterOneRecord(benchmark::State& state) {
  App();
  TBenchMonitor monitor;
  const int records = static_cast<int>(state.range(0));
  WriteHistory(monitor.Log()->LogPath(), records);
  auto form = OpenHistory(monitor);
  int next = records;
  for (auto _ : state) {
    monitor.Log()->WriteSmsLogRecord(monitor.Log()->LogPath(), HistoryRecord(next++));
    form->RefreshList();
    QCoreApplication::processEvents();
  }
  if (form->ListModel().rowCount() != next) state.SkipWithError("rows missing after the refresh");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshAfterOneRecord)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAfterOneRecord)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

// A header click: by phone (texts with ties) and back by date.
void BM_Resort(benchmark::State& state) {
  App();
  TBenchMonitor monitor;
  const int records = static_cast<int>(state.range(0));
  WriteHistory(monitor.Log()->LogPath(), records);
  auto form = OpenHistory(monitor);
  int column = 2;
  for (auto _ : state) {
    form->lvSmsListColumnClick(column);
    QCoreApplication::processEvents();
    column = column == 2 ? 1 : 2;
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_Resort)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resort)->Arg(1000000)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
