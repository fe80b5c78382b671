#pragma once
// The dispatcher's check of the modem in a worker thread of its own: the AT probe
// (CheckModem) of the open link, holding the port mutex like every exchange. The main thread
// goes on serving while the modem answers; the creator reads Answered in the termination
// handler.

#include "platform/Thread.h"

#include <cstdint>

class TAtChannel;

class TModemCheck : public TThread {
 public:
  // `channel` is the open link; it outlives the thread. The check waits at most `portWaitMs`
  // for the port and answers false when another exchange keeps it that long.
  TModemCheck(TAtChannel& channel, uint32_t portWaitMs);
  // Execute uses this object's fields: a check destroyed while it runs is stopped first.
  ~TModemCheck() override;

  // True when the modem answered the probe; read once Execute has returned.
  bool Answered = false;

 protected:
  void Execute() override;

 private:
  TAtChannel& Channel;
  const uint32_t PortWaitMs;
};
