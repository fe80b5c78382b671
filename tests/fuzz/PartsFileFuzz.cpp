// Any bytes as the parts file: read as the monitor reads it at start, within its bounds, each
// part taken with a clock and hex digits, or as a notice's text of bounded length; what was
// read is written and read back the same; and every part goes through the decoder as the
// monitor hands it over.

#include "gsm/PartsFile.h"
#include "gsm/PduCodec.h"
#include "tests/fuzz/FuzzFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

class TFreeLock : public TLogLock {
public:
  bool Acquire(unsigned) override { return true; }
  void Release() override {}
};

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = FuzzFolder("parts") + "/" + kPartsFileName;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));

  TFreeLock lock;
  TWaitingParts waiting(path, lock);
  std::vector<TWaitingPart> parts;
  Check(waiting.Load(parts));
  Check(parts.size() <= TWaitingParts::kMaxParts);
  Check(parts == ParseWaitingParts(bytes.substr(0, TWaitingParts::kMaxFileBytes)));
  for (const TWaitingPart& part : parts) {
    Check(part.Came > 0);
    if (part.Pdu.empty()) {
      Check(!part.Text.empty() && part.Text.size() <= kMaxNoticeText);
      continue;
    }
    Check(part.Text.empty());
    Check(part.Pdu.size() % 2 == 0 && std::all_of(part.Pdu.begin(), part.Pdu.end(), IsHex));
  }
  Check(ParseWaitingParts(FormatWaitingParts(parts)) == parts);

  // Every part to the decoder, with the clock it came at; those it holds go into the file
  // again, in place of what was read, and so do the notices (waiting for a log, which there is
  // none here).
  for (const TWaitingPart& part : parts) waiting.Add("read", part);
  (void)waiting.TakeAll();
  TPduDecoder decoder;
  decoder.Clock = [] { return int64_t{1772359200}; };
  std::vector<TWaitingPart> held;
  size_t tag = 0;
  for (const TWaitingPart& part : parts) {
    std::vector<std::string> out;
    const std::string partTag = "inline " + std::to_string(++tag);
    if (part.Pdu.empty()) {
      waiting.Add(partTag, part);
      held.push_back(part);
      continue;
    }
    decoder.DecodeDeliverPdu(part.Pdu, out, partTag, nullptr, std::min(part.Came, decoder.Clock()));
    Check(out.empty() || out.size() == 3);
    if (decoder.HoldsPart(partTag)) {
      waiting.Add(partTag, part);
      held.push_back(part);
    }
  }
  (void)decoder.TakeGivenUp();
  Check(waiting.Save());
  TWaitingParts again(path, lock);
  std::vector<TWaitingPart> reread;
  Check(again.Load(reread));
  Check(reread == held);
  return 0;
}
