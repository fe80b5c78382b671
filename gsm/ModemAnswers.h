#pragma once
// The modem's answers read by what they say rather than by one layout. Modems of different
// makers lay out the same information lines differently: blanks or none after the colon and
// around the commas, storage names quoted or bare, optional fields left out altogether
// ("+CMGR: 24", "+CMGR: 0,23" and "+CMGR: ,,92" all name a stored message of that length),
// an empty slot answered with a bare OK or with an error, an echoed command line before the
// answer. Every reader here takes the fields of a line by their place from the line's start or
// end, never by a fixed pattern of blanks and separators.
//
// Answers are in the form every AT decision is taken on: lower case, NUL bytes as blanks, inner
// line breaks kept (what TAtChannel::ReadAnswer gives).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The fields of an information line ("+name: a, b,c"): what follows the first colon, split at
// the commas that stand outside double quotes, each trimmed of blanks. Quotes stay.
// "+cmgr: 0,,24" gives "0", "", "24"; a line without a colon gives nothing.
std::vector<std::string> AnswerFields(std::string_view line);
// A field without its surrounding double quotes (and the blanks inside them kept).
std::string Unquoted(std::string_view field);
// True when `field` is 1 or more decimal digits and nothing else.
bool IsDecimal(std::string_view field);

// The lines of an answer, each trimmed, blank lines left out.
std::vector<std::string> AnswerLines(std::string_view answer);
// True when a line of the answer is the final result "ok".
bool AnswerHasOk(std::string_view answer);
// True when a line of the answer (or its start) is the modem's echo of a command: it begins
// with "at".
bool AnswerHasEcho(std::string_view answer);
// True when an error line (+CME ERROR, +CMS ERROR) says the SIM is busy for now: +CME ERROR 14
// and +CMS ERROR 314 (also in words, as a modem in verbose error mode gives them).
bool IsSimBusyError(std::string_view errorLine);

// A +CMTI line: the storage (lower case, without quotes) and the index it names. False when the
// line names no stored message (no index, an index that is no number).
bool ReadCmtiLine(std::string_view line, std::string& storage, std::string& index);

// A +CMT notice ("+cmt: [alpha,]length", a line break, the PDU line): the announced length and
// the PDU. False when the header has no length as its last field or no PDU line follows.
bool ReadCmtNotice(std::string_view notice, uint32_t& length, std::string& pdu);

// What the answer to "AT+CMGR=" says.
struct TStoredAnswer {
  enum class TKind {
    Message,  // Pdu holds the message
    Empty,    // the slot holds no message: a bare OK, a head of length 0
    Busy,     // the SIM is busy for now: ask again later
    Refused,  // an error answer (an empty slot on many modems, a wrong index)
    Unread,   // neither a message nor an error: Why says what is missing
  };
  TKind Kind = TKind::Unread;
  std::string Pdu;
  std::string Why;  // for the port trace
};
TStoredAnswer ReadCmgrAnswer(std::string_view answer);

// One entry of the listing "AT+CMGL=" gives: "+cmgl: index,[stat],[alpha],length" and its PDU
// line. Pdu is empty when the listing does not carry the message (no PDU line after its head,
// a length of 0): the message is then read from its slot.
struct TListedSms {
  std::string Index;
  std::string Pdu;
  bool operator==(const TListedSms&) const = default;
};
std::vector<TListedSms> ReadCmglListing(std::string_view listing);

// The lists of supported values of the first two parameters of "AT+CNMI=?" (mode and the
// indication of new messages), each without blanks. False when the answer offers no two
// lists.
bool ReadCnmiOffer(std::string_view answer, std::string& modes, std::string& indications);

// The storage that new messages go to, as "AT+CPMS?" names it (the third storage, lower case,
// without quotes); empty when the answer names none.
std::string ReadNewMessageStorage(std::string_view answer);

// True when an answer to "AT+COPS?" names an operator (its third field is not empty).
bool AnswerNamesOperator(std::string_view answer);
