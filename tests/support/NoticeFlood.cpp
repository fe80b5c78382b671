#include "support/NoticeFlood.h"

#include <chrono>
#include <string>

namespace {

constexpr int kPaceMs = 10;
// A line that the host does not empty holds the rest back, as a real line would.
constexpr size_t kMaxWaitingBytes = 4096;

}  // namespace

TCmtiFlood::TCmtiFlood(TModemSim& sim, size_t bytesPerSecond) : Sim(sim), BytesPerSecond(bytesPerSecond) {
  Worker = std::thread([this] { Run(); });
}

TCmtiFlood::~TCmtiFlood() {
  Stopping = true;
  Worker.join();
}

void TCmtiFlood::Run() {
  unsigned slot = 100;
  size_t owed = 0;
  while (!Stopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPaceMs));
    owed += BytesPerSecond * kPaceMs / 1000;
    if (Sim.PendingBytes() > kMaxWaitingBytes) continue;
    std::string burst;
    while (burst.size() < owed) {
      burst += "\r\n+CMTI: \"SM\"," + std::to_string(slot) + "\r\n";
      slot = slot == 99999 ? 100 : slot + 1;
      ++Count;
    }
    owed = 0;
    Sim.InjectRaw(burst);
    Sim.ClearRecords();
  }
}
