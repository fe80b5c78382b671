// The reader under an endless stream of +CMTI notices for slots the modem's store does not
// have, as fast as a 115200-baud line brings them (about 11520 bytes a second), against the
// simulated modem on a pseudo-terminal with the program's own waits. Halfway through the flood
// a real message is stored and announced (+CMTI), and a second one comes in its notice (+CMT);
// the flood goes on after them.
// Counters: "rss_start_MiB" and "rss_end_MiB", the benchmark process's resident memory once
// the flood has run 10 s and at its end, and "rss_growth_MiB/h" between them, per hour;
// "cmti_delay_s" and "cmt_delay_s", how long after its notice each real message was in the
// log (-1: not by the end of the flood); "flood_notices/s", the notices that went to the line.

#include "gsm/MonitorCore.h"
#include "gsm/SmsLog.h"
#include "platform/NamedMutex.h"
#include "support/LogFile.h"
#include "support/ModemWaits.h"
#include "support/NoticeFlood.h"
#include "support/ProcessMemory.h"
#include "support/QuietCore.h"
#include "support/SimModem.h"
#include "support/TestApp.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

bool Logged(const std::string& exeDir, const std::string& text) {
  const std::vector<std::string> texts = ReadFolderLogTexts(exeDir);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void CmtiFlood(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  TestApplication();
  for (auto _ : state) {
    QTemporaryDir dir, runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    const std::string exeDir = dir.path().toStdString() + "/";
    TSimOnPty modem;
    modem.Sim.SetEcho(false);
    auto portMutex = TNamedMutex::Create(kPortMutexName);
    TQuietCore core(exeDir);
    core.CreateLogMutex();
    core.ApplyModemSettings(PortSettings(modem.SlavePath()));
    std::string message;
    if (!core.Modem().OpenComPort(modem.SlavePath(), message)) {
      state.SkipWithError(message.c_str());
      return;
    }
    core.StartTermReader(false);
    const auto start = TClock::now();
    double rssStart = 0;
    double cmtiDelay = -1, cmtDelay = -1;
    {
      TCmtiFlood flood(modem.Sim);
      RunFor(10000);
      rssStart = ResidentMib();
      const auto rssFrom = TClock::now();
      RunFor(std::max(0, seconds * 500 - 10000));

      const std::string stored = "12345 reset stored behind the flood";
      const std::string inline_ = "12345 reset delivered behind the flood";
      const auto announced = TClock::now();
      modem.Sim.InjectCmti(SimMessage(stored));
      modem.Sim.InjectCmt(SimMessage(inline_));
      const auto end = start + std::chrono::seconds(seconds);
      while (TClock::now() < end) {
        RunFor(100);
        const double since = std::chrono::duration<double>(TClock::now() - announced).count();
        if (cmtiDelay < 0 && Logged(exeDir, stored)) cmtiDelay = since;
        if (cmtDelay < 0 && Logged(exeDir, inline_)) cmtDelay = since;
      }
      const double rssEnd = ResidentMib();
      const double hours = std::chrono::duration<double>(TClock::now() - rssFrom).count() / 3600;
      state.counters["rss_start_MiB"] = rssStart;
      state.counters["rss_end_MiB"] = rssEnd;
      state.counters["rss_growth_MiB/h"] = (rssEnd - rssStart) / hours;
      state.counters["flood_notices/s"] =
          static_cast<double>(flood.Notices()) / std::chrono::duration<double>(TClock::now() - start).count();
    }
    state.counters["cmti_delay_s"] = cmtiDelay;
    state.counters["cmt_delay_s"] = cmtDelay;
    state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
    core.StopTermReader();
  }
}

}  // namespace

// Three minutes of flood; the real messages come after the first half.
BENCHMARK(CmtiFlood)->Arg(180)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
