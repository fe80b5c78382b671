#include "gsm/ModemCheck.h"

#include "gsm/AtChannel.h"
#include "gsm/ConfigureModem.h"
#include "platform/NamedMutex.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// The longest step of the wait for the port: a stop request ends the wait after it.
constexpr long long kPortStepMs = 50;

}  // namespace

TModemCheck::TModemCheck(TAtChannel& channel, uint32_t portWaitMs) : Channel(channel), PortWaitMs(portWaitMs) {}

TModemCheck::~TModemCheck() {
  Terminate();
  WaitFor();
}

void TModemCheck::Execute() {
  std::unique_ptr<TNamedMutex> port = TAtChannel::CreatePortMutex();
  if (!port) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PortWaitMs);
  for (;;) {
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (port->Wait(static_cast<uint32_t>(std::clamp(left, 0LL, kPortStepMs))) == TMutexWait::Obtained) break;
    if (Terminated() || left <= kPortStepMs) return;
  }
  TNamedMutexHold hold(*port);
  Answered = !Terminated() && CheckModem(Channel);
}
