#pragma once
// A modem that announces stored messages without end: +CMTI lines for slots its store does not
// have, put into the simulated modem's output as fast as a serial line of a given speed brings
// them, for as long as the object lives.

#include "tools/modemsim/ModemSim.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

class TCmtiFlood {
 public:
  // A 115200-baud line: 11520 bytes a second.
  static constexpr size_t kLineBytesPerSecond = 11520;

  // Slots 100 to 99999 in turn; the simulated store has 30 unless set otherwise. The engine's
  // records (commands received) are cleared as the flood goes, so that they do not grow.
  explicit TCmtiFlood(TModemSim& sim, size_t bytesPerSecond = kLineBytesPerSecond);
  ~TCmtiFlood();
  TCmtiFlood(const TCmtiFlood&) = delete;
  TCmtiFlood& operator=(const TCmtiFlood&) = delete;

  // The notices that went to the modem's output so far.
  uint64_t Notices() const { return Count.load(); }

 private:
  void Run();

  TModemSim& Sim;
  const size_t BytesPerSecond;
  std::atomic<bool> Stopping{false};
  std::atomic<uint64_t> Count{0};
  std::thread Worker;
};
