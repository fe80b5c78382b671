// The modem's answers read by what they say, over the layouts that modems and phones of
// different makers give for the same information (answers as the channel hands them over:
// lower case, inner line breaks kept).

#include "gsm/ModemAnswers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kPdu[] = "07919700000000f0040b919700214365f700002110304152032105c8329bfd06";

// The cases fix how AnswerFields splits a head: the fields start after the first colon and blanks
// around a field are dropped. An empty field between two commas stays as an empty string. A comma
// inside quotes does not split, and the quotes stay in the field. A colon with nothing after it
// gives one empty field, and a line without a colon gives no fields at all.
TEST(ModemAnswers, FieldsAreSplitAtCommasOutsideQuotesWhateverTheBlanks) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"+cmgr: 0,,24", {"0", "", "24"}},
      {"+cmgr:0,,24", {"0", "", "24"}},
      {"+cmgr: 0, , 24", {"0", "", "24"}},
      {"+cmgr: 1,\"smith, j\",24", {"1", "\"smith, j\"", "24"}},
      {"+cmti: \"mt\", 5", {"\"mt\"", "5"}},
      {"+cmgr: 24", {"24"}},
      {"+cmti:", {""}},
      {"no colon", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerFields(c.line), c.fields) << c.line;
}

TEST(ModemAnswers, NewMessageNoticeNamesItsSlotInEveryLayout) {
  struct Case {
    const char* line;
    bool named;
    const char* storage;
    const char* index;
  };
  // A head is refused when its index is missing or not all digits ("x1"), when the comma or index
  // is missing, or when the storage is empty. After a refusal both out-parameters are still empty.
  // A storage name is taken with or without quotes, and the quotes are stripped.
  const Case cases[] = {
      {"+cmti: \"sm\",4", true, "sm", "4"},    // 27.005 as most modems give it
      {"+cmti: \"mt\", 5", true, "mt", "5"},   // a blank after the comma
      {"+cmti:\"sm\",12", true, "sm", "12"},   // no blank after the colon
      {"+cmti: me,17", true, "me", "17"},      // a bare storage name
      {"+cmti: \"sm\" , 3", true, "sm", "3"},  // blanks around the comma
      {"+cmti: \"sm\",", false, "", ""},
      {"+cmti: \"sm\"", false, "", ""},
      {"+cmti: \"sm\",x1", false, "", ""},
      {"+cmti: ,4", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string storage, index;
    EXPECT_EQ(ReadCmtiLine(c.line, storage, index), c.named);
    EXPECT_EQ(storage, c.storage);
    EXPECT_EQ(index, c.index);
  }
}

// The length is the last field of the head, whatever comes before it: nothing, an empty or quoted
// operator field with a comma inside, or no other field. The PDU is what follows the line break.
TEST(ModemAnswers, DeliveredMessageNoticeGivesItsLengthAndPdu) {
  struct Case {
    std::string notice;
    bool read;
    uint32_t length;
  };
  const std::string pdu = kPdu;
  // A head and PDU on one line without a CRLF between them is refused, as is a notice with no PDU
  // line or a length that is not a number.
  const Case cases[] = {
      {"+cmt: ,24\r\n" + pdu, true, 24},
      {"+cmt:,24\r\n" + pdu, true, 24},
      {"+cmt: \"\",24\r\n" + pdu, true, 24},
      {"+cmt: \"operator, ltd\",24\r\n" + pdu, true, 24},
      {"+cmt: 24\r\n" + pdu, true, 24},
      {"+cmt: ,0\r\n0791", true, 0},
      {"+cmt: ,24 " + pdu, false, 0},  // no line break before the PDU
      {"+cmt: ,24", false, 0},
      {"+cmt: ,x\r\n" + pdu, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    uint32_t length = 0;
    std::string read;
    EXPECT_EQ(ReadCmtNotice(c.notice, length, read), c.read);
    // The length is compared only for a notice that was read. After a refusal the expectations say
    // nothing about it.
    if (c.read) {
      EXPECT_EQ(length, c.length);
    }
    // With a length of 0, the text after the break ("0791") is not checked against the PDU. The
    // PDU is compared only for a read notice whose length is not zero.
    if (c.read && c.length != 0) {
      EXPECT_EQ(read, pdu);
    }
  }
}

// The answer to a read of a stored message: the message in every layout of its head, an empty
// slot in every way modems say it, and a busy SIM apart from both.
TEST(ModemAnswers, StoredMessageAnswerIsReadByWhatItSays) {
  using TKind = TStoredAnswer::TKind;
  struct Case {
    const char* name;
    std::string answer;
    TKind kind;
  };
  const std::string pdu = kPdu;
  // A head with a numeric length and a PDU line is a Message, even with an echo or a status line
  // before it. A final ok without a head, or a head of length 0, is Empty. Error 321 or a plain
  // error is Refused. Error 314, cme 14 or the words "sim busy" are Busy. Any answer that is
  // incomplete or has no final line is Unread.
  const Case cases[] = {
      {"27.005 head", "+cmgr: 0,,24\r\n" + pdu + "\r\n\r\nok", TKind::Message},
      {"no status", "+cmgr: ,,24\r\n" + pdu + "\r\n\r\nok", TKind::Message},
      {"the length alone", "+cmgr: 24\r\n" + pdu + "\r\n\r\nok", TKind::Message},
      {"no alpha field", "+cmgr: 0,24\r\n" + pdu + "\r\n\r\nok", TKind::Message},
      {"no blank after the colon", "+cmgr:1,,24\r\n" + pdu + "\r\n\r\nok", TKind::Message},
      {"quoted alpha with a comma", "+cmgr: 1,\"smith, j\",24\r\n" + pdu + "\r\nok", TKind::Message},
      {"echo before the head", "at+cmgr=3\r\r\n+cmgr: 0,,24\r\n" + pdu + "\r\n\r\nok", TKind::Message},
      {"status line before the pdu", "+cmgr: 0,,24\r\npb done\r\n" + pdu + "\r\n\r\nok", TKind::Message},
      {"bare ok", "ok", TKind::Empty},
      {"echo and bare ok", "at+cmgr=3\r\r\nok", TKind::Empty},
      {"head of length 0", "+cmgr: 0,,0\r\n\r\nok", TKind::Empty},
      {"invalid index", "+cms error: 321", TKind::Refused},
      {"echo and invalid index", "at+cmgr=3\r\r\n+cms error: 321", TKind::Refused},
      {"plain error", "error", TKind::Refused},
      {"sim busy, cms", "+cms error: 314", TKind::Busy},
      {"sim busy, cme", "at+cmgr=3\r\r\n+cme error: 14", TKind::Busy},
      {"sim busy in words", "+cme error: sim busy", TKind::Busy},
      {"no head, no final line", "+cpms: 1,30,1,30,1,30", TKind::Unread},
      {"ok without a head", "+cpms: 1,30,1,30,1,30\r\n\r\nok", TKind::Empty},
      {"head without a length", "+cmgr: 0,,\r\n" + pdu + "\r\nok", TKind::Unread},
      {"head without its pdu", "+cmgr: 0,,24\r\n\r\nok", TKind::Unread},
      {"nothing", "", TKind::Unread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TStoredAnswer read = ReadCmgrAnswer(c.answer);
    EXPECT_EQ(read.Kind, c.kind);
    // The PDU is filled only for a Message, and Why is empty exactly then, so every other kind
    // carries its reason.
    EXPECT_EQ(read.Pdu, c.kind == TKind::Message ? pdu : std::string());
    EXPECT_EQ(read.Why.empty(), c.kind == TKind::Message);
  }
}

TEST(ModemAnswers, ListingGivesEveryEntryWithItsPduInEveryLayoutOfItsHead) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<TListedSms> listed;
  };
  const std::string pdu = kPdu;
  // Each expected entry is written as its index followed by its PDU. An entry whose PDU line is
  // missing is kept with an empty PDU, so it can still be read from its slot. An entry without an
  // index is dropped.
  const Case cases[] = {
      {"27.005 heads", "+cmgl: 1,0,,24\r\n" + pdu + "\r\n+cmgl: 4,1,,24\r\n" + pdu + "\r\n\r\nok",
       {{"1", pdu}, {"4", pdu}}},
      {"no alpha field", "+cmgl: 2,0,24\r\n" + pdu + "\r\nok", {{"2", pdu}}},
      {"no blanks, no status", "+cmgl:3,,,24\r\n" + pdu + "\r\nok", {{"3", pdu}}},
      {"blanks after the commas", "+cmgl: 5, 1, , 24\r\n" + pdu + "\r\nok", {{"5", pdu}}},
      {"quoted alpha", "+cmgl: 6,1,\"a, b\",24\r\n" + pdu + "\r\nok", {{"6", pdu}}},
      {"an entry without its pdu is read from its slot", "+cmgl: 7,0,,24\r\n+cmgl: 8,0,,24\r\n" + pdu + "\r\nok",
       {{"7", ""}, {"8", pdu}}},
      {"length 0", "+cmgl: 9,0,,0\r\n\r\nok", {{"9", ""}}},
      {"no index", "+cmgl: ,0,,24\r\n" + pdu + "\r\nok", {}},
      {"empty store", "ok", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadCmglListing(c.listing), c.listed);
  }
}

TEST(ModemAnswers, IndicationOfferGivesItsFirstTwoListsWhateverTheBlanks) {
  struct Case {
    const char* answer;
    bool offered;
    const char* modes;
    const char* indications;
  };
  // The first two parenthesised lists come back with the blanks inside them removed, e.g. "( 0 - 2
  // )" becomes "0-2". An echo before the head is skipped. With fewer than two lists the answer is
  // refused and both outputs stay empty.
  const Case cases[] = {
      {"+cnmi: (0-3),(0-3),(0-3),(0-2),(0,1)\r\n\r\nok", true, "0-3", "0-3"},
      {"+cnmi:(0-3),(0-3),(0-3),(0-2),(0,1)\r\n\r\nok", true, "0-3", "0-3"},
      {"+cnmi: (0-3), (0-3), (0-3), (0-2), (0,1)\r\n\r\nok", true, "0-3", "0-3"},
      {"+cnmi: (0,1,2,3),(0,1,2,3),(0,2),(0,1,2),(0,1)\r\nok", true, "0,1,2,3", "0,1,2,3"},
      {"+cnmi: ( 0 - 2 ) , ( 0 , 1 )\r\nok", true, "0-2", "0,1"},
      {"at+cnmi=?\r\r\n+cnmi: (1,2),(0-3)\r\nok", true, "1,2", "0-3"},
      {"+cnmi: (0-3)\r\nok", false, "", ""},
      {"ok", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::string modes, indications;
    EXPECT_EQ(ReadCnmiOffer(c.answer, modes, indications), c.offered);
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(indications, c.indications);
  }
}

TEST(ModemAnswers, StorageAndOperatorAreReadFromTheirFields) {
  // The storage for new messages is the third storage name, taken with or without quotes. An
  // answer with only two storages, or an error, gives an empty name.
  EXPECT_EQ(ReadNewMessageStorage("+cpms: \"sm\",1,30,\"sm\",1,30,\"me\",0,100\r\n\r\nok"), "me");
  EXPECT_EQ(ReadNewMessageStorage("+cpms: \"mt\", 3, 55, \"mt\", 3, 55, \"mt\", 3, 55\r\nok"), "mt");
  EXPECT_EQ(ReadNewMessageStorage("+cpms:sm,1,30,sm,1,30,sr,0,10\r\nok"), "sr");
  EXPECT_EQ(ReadNewMessageStorage("+cpms: \"sm\",1,30,\"sm\",1,30\r\nok"), "");
  EXPECT_EQ(ReadNewMessageStorage("+cms error: 314"), "");

  // An operator counts as named when the third field holds a quoted name or a numeric code, even
  // with further fields after it. It does not count when that field is missing or empty.
  EXPECT_TRUE(AnswerNamesOperator("+cops: 0,0,\"megafon\"\r\n\r\nok"));
  EXPECT_TRUE(AnswerNamesOperator("+cops:0,0,\"megafon\",7\r\nok"));
  EXPECT_TRUE(AnswerNamesOperator("+cops: 0, 2, \"25002\"\r\nok"));
  EXPECT_FALSE(AnswerNamesOperator("+cops: 0\r\n\r\nok"));
  EXPECT_FALSE(AnswerNamesOperator("+cops: 0,0,\r\nok"));
}

TEST(ModemAnswers, FinalOkEchoAndBusySimAreFoundOnTheirOwnLines) {
  // Ok is found only as a line of its own after other lines; an answer ending in error has none.
  EXPECT_TRUE(AnswerHasOk("at\r\r\nok"));
  EXPECT_TRUE(AnswerHasOk("pb done\r\n\r\nok"));
  EXPECT_FALSE(AnswerHasOk("+cpms: \"book\",1,2"));
  EXPECT_FALSE(AnswerHasOk("error"));

  // An echo is an "at" line found anywhere in the answer, even after unsolicited lines; other
  // lines such as "call ready" are not echoes.
  EXPECT_TRUE(AnswerHasEcho("at\r\r\nok"));
  EXPECT_TRUE(AnswerHasEcho("pb done\r\nat\r\r\nok"));
  EXPECT_TRUE(AnswerHasEcho("+cpin: ready\r\n\r\nat\r\r\nok"));
  EXPECT_FALSE(AnswerHasEcho("ok"));
  EXPECT_FALSE(AnswerHasEcho("call ready\r\n\r\nok"));

  // The busy check ignores letter case and matches the code whole: cme 14 and cms 314 are busy,
  // while 3140 and cme 10 are not.
  EXPECT_TRUE(IsSimBusyError("+cme error: 14"));
  EXPECT_TRUE(IsSimBusyError("+CMS ERROR: 314"));
  EXPECT_TRUE(IsSimBusyError("+cms error: sim busy"));
  EXPECT_FALSE(IsSimBusyError("+cme error: 10"));
  EXPECT_FALSE(IsSimBusyError("+cms error: 3140"));
  EXPECT_FALSE(IsSimBusyError("+cms error: 321"));
  EXPECT_FALSE(IsSimBusyError("ok"));
}

}  // namespace
