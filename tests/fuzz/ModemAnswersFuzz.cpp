// Arbitrary bytes as a modem's answer (lower case, as the channel hands answers over) to every
// reader of answers: none reads out of bounds, what each gives has its shape (an index of
// digits, a PDU of hex digits), and a blank after each comma, as some modems put it, changes
// nothing of what the answer says.

#include "common/Text.h"
#include "gsm/ModemAnswers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool IsHex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// What the readers make of one answer, in a form to compare.
std::string Reading(const std::string& answer) {
  std::string out;
  const TStoredAnswer stored = ReadCmgrAnswer(answer);
  if ((stored.Kind == TStoredAnswer::TKind::Message) != IsHex(stored.Pdu)) std::abort();
  if (stored.Why.empty() != (stored.Kind == TStoredAnswer::TKind::Message)) std::abort();
  out += std::to_string(static_cast<int>(stored.Kind)) + ":" + stored.Pdu + "|";

  for (const TListedSms& listed : ReadCmglListing(answer)) {
    if (!IsDecimal(listed.Index) || (!listed.Pdu.empty() && !IsHex(listed.Pdu))) std::abort();
    out += listed.Index + "=" + listed.Pdu + ";";
  }
  out += "|";

  std::string storage, index;
  if (ReadCmtiLine(answer, storage, index)) {
    if (storage.empty() || !IsDecimal(index)) std::abort();
    out += "cmti " + index;
  }
  out += "|";

  uint32_t length = 0;
  std::string pdu;
  if (ReadCmtNotice(answer, length, pdu)) {
    if (!IsHex(pdu)) std::abort();
    out += "cmt " + std::to_string(length) + " " + pdu;
  }
  out += "|";

  std::string modes, indications;
  if (ReadCnmiOffer(answer, modes, indications)) {
    for (const std::string* list : {&modes, &indications})
      if (list->find_first_of(" \t()") != std::string::npos) std::abort();
    out += modes + "/" + indications;
  }
  out += "|";

  out += AnswerNamesOperator(answer) ? "operator" : "";
  out += AnswerHasOk(answer) ? " ok" : "";
  out += AnswerHasEcho(answer) ? " echo" : "";
  (void)ReadNewMessageStorage(answer);
  (void)IsSimBusyError(answer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string answer = AnsiLowerCase(std::string(reinterpret_cast<const char*>(data), size));
  std::string spaced;
  for (char c : answer) {
    spaced += c;
    if (c == ',') spaced += ' ';
  }
  if (Reading(answer) != Reading(spaced)) std::abort();
  return 0;
}
