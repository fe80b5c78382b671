/*
 * Turns modem answers that are already lower case into trimmed lines, comma-separated fields and
 * typed results. AnswerLines splits an answer, LineWith finds the first line with a given prefix,
 * and AnswerFields cuts that line after its colon. Every reader is built from these three and then
 * checks the fields it needs with IsDecimal and Unquoted. A length is accepted only as one to five
 * decimal digits, so StrToIntDef always gets a number that fits. A missing or malformed line gives
 * false, an empty result or an Unread kind, never an exception.
 */
#include "gsm/ModemAnswers.h"

#include "common/Text.h"

#include <algorithm>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsHexLine(std::string_view line) { return !line.empty() && std::all_of(line.begin(), line.end(), IsHexDigit); }

bool IsErrorLine(std::string_view line) {
  // Matching by prefix covers both the colon form and the blank-only form that ErrorCode reads,
  // while a bare "error" must be the whole line.
  return StartsWith(line, "+cme error") || StartsWith(line, "+cms error") || line == "error";
}

// The first line of `lines` that begins with `prefix`; lines.size() when none does.
size_t LineWith(const std::vector<std::string>& lines, std::string_view prefix) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (StartsWith(lines[i], prefix)) return i;
  return lines.size();
}

// The fields of the first line of `answer` that begins with `prefix`; none when no line does.
std::vector<std::string> FieldsOfLine(std::string_view answer, std::string_view prefix) {
  const std::vector<std::string> lines = AnswerLines(answer);
  const size_t at = LineWith(lines, prefix);
  return at == lines.size() ? std::vector<std::string>() : AnswerFields(lines[at]);
}

// The number of an error line ("+cme error: 14", "+cme error 14"); -1 when it has none.
int ErrorCode(std::string_view line) {
  // Skips the ten characters of "+cme error" or "+cms error". For "+cme error: 14" the rest is ":
  // 14", the colon goes, Trim leaves "14", and the answer is 14. The five-digit cap keeps
  // StrToIntDef in range, and words in place of a number give -1.
  std::string_view rest = line.substr(std::min<size_t>(line.size(), 10));  // after "+cxx error"
  if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
  const std::string number = Trim(rest);
  return IsDecimal(number) && number.size() <= 5 ? StrToIntDef(number, -1) : -1;
}

}  // namespace

std::vector<std::string> AnswerFields(std::string_view line) {
  std::vector<std::string> fields;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return fields;
  const std::string_view rest = line.substr(colon + 1);
  bool quoted = false;
  size_t start = 0;
  // Running i up to rest.size() closes the last field at the end. For +cops: 0,0,"a,b" the comma
  // inside the quotes is passed over, giving "0", "0" and the quoted "a,b". A trailing comma
  // yields a final empty field.
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] == '"') quoted = !quoted;
    if (i == rest.size() || (rest[i] == ',' && !quoted)) {
      fields.push_back(Trim(rest.substr(start, i - start)));
      start = i + 1;
    }
  }
  return fields;
}

std::string Unquoted(std::string_view field) {
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  return std::string(field);
}

bool IsDecimal(std::string_view field) {
  return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> AnswerLines(std::string_view answer) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With start <= size and start = end + 1, the final line is taken even without a line break, and
  // the loop ends once end reaches the answer's end. A "\r\n" pair leaves an empty piece between
  // its two characters, which the emptiness check drops, so "ok\r\n" gives only "ok".
  while (start <= answer.size()) {
    size_t end = answer.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = answer.size();
    std::string line = Trim(answer.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool AnswerHasOk(std::string_view answer) {
  const std::vector<std::string> lines = AnswerLines(answer);
  return std::find(lines.begin(), lines.end(), "ok") != lines.end();
}

bool AnswerHasEcho(std::string_view answer) {
  if (StartsWith(Trim(answer), "at")) return true;
  const std::vector<std::string> lines = AnswerLines(answer);
  return LineWith(lines, "at") != lines.size();
}

bool IsSimBusyError(std::string_view errorLine) {
  // The line is lower-cased here, so callers may pass it in any case; the error number or the
  // words "sim busy" each suffice.
  const std::string line = AnsiLowerCase(Trim(errorLine));
  if (StartsWith(line, "+cme error")) return ErrorCode(line) == 14 || line.find("sim busy") != std::string::npos;
  if (StartsWith(line, "+cms error")) return ErrorCode(line) == 314 || line.find("sim busy") != std::string::npos;
  return false;
}

bool ReadCmtiLine(std::string_view line, std::string& storage, std::string& index) {
  const std::vector<std::string> fields = AnswerFields(line);
  if (fields.size() < 2) return false;
  const std::string name = AnsiLowerCase(Unquoted(fields[0]));
  if (name.empty() || !IsDecimal(fields[1])) return false;
  storage = name;
  index = fields[1];
  return true;
}

bool ReadCmtNotice(std::string_view notice, uint32_t& length, std::string& pdu) {
  const std::vector<std::string> lines = AnswerLines(notice);
  const size_t head = LineWith(lines, "+cmt:");
  if (head == lines.size() || head + 1 >= lines.size()) return false;
  const std::vector<std::string> fields = AnswerFields(lines[head]);
  if (fields.empty() || !IsDecimal(fields.back()) || fields.back().size() > 5) return false;
  // The PDU line is hex digits; what follows them on the line is no part of it.
  const std::string& line = lines[head + 1];
  // hexEnd counts the leading hex digits: "0a1b2c" followed by a blank and more text gives 6.
  const size_t hexEnd = static_cast<size_t>(std::find_if_not(line.begin(), line.end(), IsHexDigit) - line.begin());
  if (hexEnd == 0) return false;
  length = static_cast<uint32_t>(StrToIntDef(fields.back(), 0));
  pdu = line.substr(0, hexEnd);
  return true;
}

TStoredAnswer ReadCmgrAnswer(std::string_view answer) {
  using TKind = TStoredAnswer::TKind;
  const std::vector<std::string> lines = AnswerLines(answer);
  // An error answer wherever it stands: after an echoed command line, after a status line.
  for (const std::string& line : lines)
    if (IsErrorLine(line)) return {IsSimBusyError(line) ? TKind::Busy : TKind::Refused, {}, "the answer is " + line};

  const size_t head = LineWith(lines, "+cmgr:");
  if (head == lines.size()) {
    if (AnswerHasOk(answer)) return {TKind::Empty, {}, "the answer is OK without a +CMGR head"};
    return {TKind::Unread, {}, "the answer has no +CMGR head"};
  }
  // "+cmgr: <stat>,[<alpha>],<length>": the length is the last field whichever of the others
  // the modem gives.
  const std::vector<std::string> fields = AnswerFields(lines[head]);
  if (fields.empty() || !IsDecimal(fields.back()) || fields.back().size() > 5)
    return {TKind::Unread, {}, "the +CMGR head has no length: " + lines[head]};
  if (StrToIntDef(fields.back(), 0) == 0) return {TKind::Empty, {}, "the +CMGR head gives a length of 0"};
  // Only lines before the final "ok" are searched, and the first all-hex line is taken as the PDU,
  // so non-hex lines between the head and the PDU are passed over.
  for (size_t i = head + 1; i < lines.size() && lines[i] != "ok"; ++i)
    if (IsHexLine(lines[i])) return {TKind::Message, lines[i], {}};
  return {TKind::Unread, {}, "no PDU line follows the +CMGR head"};
}

std::vector<TListedSms> ReadCmglListing(std::string_view listing) {
  std::vector<TListedSms> listed;
  const std::vector<std::string> lines = AnswerLines(listing);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], "+cmgl:")) continue;
    // "+cmgl: <index>,[<stat>],[<alpha>],<length>": the index first, the length last.
    const std::vector<std::string> fields = AnswerFields(lines[i]);
    if (fields.empty() || !IsDecimal(fields[0])) continue;
    const bool sized = fields.size() >= 2 && IsDecimal(fields.back()) && fields.back().size() <= 5 &&
                       StrToIntDef(fields.back(), 0) != 0;
    // The PDU line is consumed (++i) only when taken, so a non-hex next line is left to the loop.
    // With a length of 0, a following hex line is not taken and is later skipped because it is no
    // +cmgl head.
    if (sized && i + 1 < lines.size() && IsHexLine(lines[i + 1])) {
      listed.push_back({fields[0], lines[i + 1]});
      ++i;
    } else {
      listed.push_back({fields[0], std::string()});
    }
  }
  return listed;
}

bool ReadCnmiOffer(std::string_view answer, std::string& modes, std::string& indications) {
  const std::vector<std::string> lines = AnswerLines(answer);
  const size_t at = LineWith(lines, "+cnmi:");
  if (at == lines.size()) return false;
  // The lists in parentheses, in order; blanks inside them mean nothing.
  std::vector<std::string> lists;
  const std::string& line = lines[at];
  // At most two lists are gathered. For "+cnmi: (0-2),(0, 1),(0)" they are "0-2" and "0,1". rfind
  // moves open to the last "(" before the close, and the next search starts after that close.
  for (size_t open = line.find('('); open != std::string::npos && lists.size() < 2; open = line.find('(', open + 1)) {
    const size_t close = line.find(')', open);
    if (close == std::string::npos) break;
    open = line.rfind('(', close);  // a list holds no parenthesis
    std::string list = line.substr(open + 1, close - open - 1);
    list.erase(std::remove_if(list.begin(), list.end(), [](char c) { return c == ' ' || c == '\t'; }), list.end());
    lists.push_back(std::move(list));
    open = close;
  }
  if (lists.size() < 2) return false;
  modes = lists[0];
  indications = lists[1];
  return true;
}

std::string ReadNewMessageStorage(std::string_view answer) {
  const std::vector<std::string> fields = FieldsOfLine(answer, "+cpms:");
  // The +CPMS? answer gives three storages, each followed by its used and total counts, so field 6
  // is the third storage name.
  if (fields.size() < 7) return std::string();
  const std::string storage = AnsiLowerCase(Unquoted(fields[6]));
  // A decimal field in that place is a count, not a storage name, and gives an empty answer.
  return IsDecimal(storage) ? std::string() : storage;
}

bool AnswerNamesOperator(std::string_view answer) {
  const std::vector<std::string> fields = FieldsOfLine(answer, "+cops:");
  return fields.size() >= 3 && !fields[2].empty();
}
