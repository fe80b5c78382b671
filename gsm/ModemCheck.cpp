/*
 * Runs CheckModem on a worker thread while holding the shared port mutex; Answered stays false
 * when the mutex cannot be created, is not had within PortWaitMs, or the thread was terminated.
 */
#include "gsm/ModemCheck.h"

#include "gsm/AtChannel.h"
#include "gsm/ConfigureModem.h"
#include "platform/NamedMutex.h"

#include <memory>

TModemCheck::TModemCheck(TAtChannel& channel, uint32_t portWaitMs) : Channel(channel), PortWaitMs(portWaitMs) {}

TModemCheck::~TModemCheck() {
  Terminate();
  WaitFor();
}

void TModemCheck::Execute() {
  std::unique_ptr<TNamedMutex> port = TAtChannel::CreatePortMutex();
  if (!port || !WaitForMutex(*port, PortWaitMs)) return;
  TNamedMutexHold hold(*port);
  Answered = !Terminated() && CheckModem(Channel);
}
