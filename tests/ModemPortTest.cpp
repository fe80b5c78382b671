/*
 * Tests TModemPort over two transports: a pseudo-terminal opened as a serial port, and a USB
 * terminal reached through the fake D2XX library from fakes/, which is copied into a temporary
 * program folder. Free tests cover the static helpers and a link with nothing opened.
 * ModemPortTest opens the slave side in SetUp and checks reads, writes, the byte trace and the
 * presence check. TerminalTest loads the library, configures three device descriptions and
 * attaches a recording modem to device 1. It then checks the open sequence, its failures,
 * transfers and which transport a transfer goes to.
 */
#include "gsm/ModemPort.h"

#include "common/Text.h"
#include "fakes/FakeFtd2xx.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Reads the file as raw bytes so the trace's NULs and CRs compare exactly; a missing file gives an
// empty string because the stream fails at once.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pointer lives only as long as the string. Calls such as Bytes("AT\r\n") are fine because the
// temporary string lasts until the end of the full expression.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// A folder of its own for the program's files, removed afterwards.
class TTempFolder {
 public:
  // mkdtemp creates the folder and rewrites the six X's in place with a unique suffix; on failure
  // Path stays empty, which both fixtures assert against before use.
  TTempFolder() {
    char pattern[] = "/tmp/orvex-modemport-XXXXXX";
    if (::mkdtemp(pattern)) Path = std::string(pattern) + "/";
  }
  // Deletes the folder with everything written into it, such as the trace or the copied library;
  // skipped when the folder was never made.
  ~TTempFolder() {
    if (!Path.empty()) std::filesystem::remove_all(Path);
  }
  // Ends with '/' so file names can be appended directly, as TracePath and the library copy do.
  std::string Path;
};

TEST(ModemPort, OnlyTheWordDirectInAnyCaseSelectsTheTerminal) {
  struct Case {
    const char* port;
    bool terminal;
  };
  // Only an exact case-insensitive match counts: surrounding spaces, a COM name, a device path and
  // the empty string all select the serial port.
  const Case cases[] = {
      {"direct", true}, {"DIRECT", true}, {"Direct", true},
      {"direct ", false}, {" direct", false}, {"COM3", false}, {"", false}, {"/dev/ttyUSB0", false},
  };
  for (const Case& c : cases) {
    // The static check and the instance after SetPhonePort must agree; the quoted name makes the
    // space cases readable in failures.
    EXPECT_EQ(TModemPort::SelectsTerminal(c.port), c.terminal) << '"' << c.port << '"';
    TModemPort port;
    port.SetPhonePort(c.port);
    EXPECT_EQ(port.UsesTerminal(), c.terminal) << '"' << c.port << '"';
  }
}

TEST(ModemPort, ReplyToTextNormalisesTheAnswer) {
  struct Case {
    std::string bytes;
    uint32_t count;
    std::string text;
  };
  // Expected: lowercase (Cyrillic too, Ё included, in CP1251), outer whitespace and CR/LF trimmed,
  // inner line breaks kept, NUL turned into a space. The first case passes 23 of its 24 bytes,
  // leaving a lone CR that the trim removes. "\0\0\r\n" becomes all spaces and trims to "", and a
  // count of 0 gives "".
  const Case cases[] = {
      {"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", 23, "+cpin: sim pin\r\n\r\nok"},
      {std::string("\r\nA\0B\r\n", 7), 7, "a b"},
      {"\r\n+CME ERROR: 10\r\n", 18, "+cme error: 10"},
      {"\r\n+CMS ERROR: 304\r\nOK", 18, "+cms error: 304"},  // only the first `count` bytes
      {Cp1251("  ОТВЕТ Модема Ё\t"), 17, Cp1251("ответ модема ё")},
      {std::string("\0\0\r\n", 4), 4, ""},
      {"OK", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TModemPort::ReplyToText(Bytes(c.bytes), c.count), c.text) << c.bytes;
}

class ModemPortTest : public ::testing::Test {
 protected:
  // The setting is the slave path so the presence check looks at the same device; a failed open
  // stops the test with the port's message.
  void SetUp() override {
    ASSERT_TRUE(Line.IsOpen());
    ASSERT_FALSE(Folder.Path.empty());
    Port.SetPhonePort(Line.SlavePath());
    std::string message;
    ASSERT_TRUE(Port.OpenComPort(Line.SlavePath(), message)) << message;
  }

  std::string TracePath() const { return Folder.Path + kDebugLogName; }

  // Reads with the given capacity; the text of what was read, "" otherwise.
  uint8_t Read(uint32_t capacity, uint32_t waitMs, std::string& got) {
    // Sixteen guard bytes of 0xAA past the capacity catch writes beyond it, and count starts at a
    // value no read should leave.
    std::vector<uint8_t> buffer(capacity + 16, 0xAA);
    uint32_t count = 12345;
    uint8_t result = Port.ReadModem(buffer.data(), capacity, count, waitMs);
    got.assign(reinterpret_cast<const char*>(buffer.data()), count);
    // The capacity is zeroed beyond what was read; the bytes past it are not touched.
    for (uint32_t i = count; i < capacity; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
    for (uint32_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA) << "byte " << i;
    return result;
  }

  TPseudoTerminal Line;
  TTempFolder Folder;
  // Declared after Folder because members initialise in declaration order, so Folder.Path is
  // already set when the port is built; the port is also destroyed before the folder is removed.
  TModemPort Port{Folder.Path};
};

// The pause lets the 22 bytes reach the slave side first, so one read of capacity 1024 takes them
// all.
TEST_F(ModemPortTest, ReadTakesTheWholeAnswerQueuedBeforeTheCall) {
  ASSERT_TRUE(Line.Send("\r\n+CPIN: READY\r\n\r\nOK\r\n"));
  std::this_thread::sleep_for(20ms);
  std::string got;
  EXPECT_EQ(Read(1024, 200, got), kReadData);
  EXPECT_EQ(got, "\r\n+CPIN: READY\r\n\r\nOK\r\n");
}

// With nothing sent, the 100 ms wait ends in kReadTimeOut with no bytes.
TEST_F(ModemPortTest, ReadTimesOutWhenNothingComes) {
  std::string got;
  EXPECT_EQ(Read(1024, 100, got), kReadTimeOut);
  EXPECT_EQ(got, "");
}

// The answer arrives 60 ms into a 1000 ms wait, so the read must keep waiting and return data
// instead of timing out.
TEST_F(ModemPortTest, ReadWaitsForAnAnswerThatComesDuringTheWait) {
  std::thread modem([&] {
    std::this_thread::sleep_for(60ms);
    Line.Send("\r\nOK\r\n");
  });
  std::string got;
  EXPECT_EQ(Read(50, 1000, got), kReadData);
  modem.join();
  EXPECT_EQ(got, "\r\nOK\r\n");
}

TEST_F(ModemPortTest, BurstLongerThanTheBufferIsReadInPieces) {
  struct Case {
    uint32_t capacity;
    size_t burst;
  };
  // Reads needed: 1024 of 1500 gives 2, 50 of 51 gives 2 (50 then 1), 1000 of 3000 gives 3.
  const Case cases[] = {{1024, 1500}, {50, 51}, {1000, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + " of " + std::to_string(c.burst));
    std::string burst;
    // The letters cycle a to z, so a dropped or reordered piece shows in the comparison.
    for (size_t i = 0; i < c.burst; ++i) burst.push_back(static_cast<char>('a' + i % 26));
    ASSERT_TRUE(Line.Send(burst));
    std::this_thread::sleep_for(30ms);
    std::string all;
    std::string piece;
    int reads = 0;
    // The loop stops at the first read that is not data, normally the 100 ms time-out once the
    // queue is drained.
    while (Read(c.capacity, 100, piece) == kReadData) {
      EXPECT_LE(piece.size(), c.capacity);
      all += piece;
      ++reads;
    }
    EXPECT_EQ(all, burst);
    // Ceiling division: (51 + 49) / 50 = 2.
    EXPECT_EQ(reads, static_cast<int>((c.burst + c.capacity - 1) / c.capacity));
  }
}

TEST_F(ModemPortTest, WritesReachTheModem) {
  // A command line followed by a PDU ending in Ctrl-Z (0x1A); every byte must arrive unchanged.
  const std::string pdu = "AT+CMGS=23\r\n0011000B919761989901F00000AA0AE8329BFD4697D9EC37\x1A";
  EXPECT_TRUE(Port.WriteModem(Bytes(pdu), pdu.size()));
  EXPECT_EQ(Line.Receive(), pdu);
}

TEST_F(ModemPortTest, WithoutAnOpenPortReadsFailAndWritesAreRefused) {
  // Closing the member directly leaves the port with no link, so the read reports kReadFailed
  // rather than a time-out.
  Port.ComPort.Close();
  std::string got;
  EXPECT_EQ(Read(50, 100, got), kReadFailed);
  EXPECT_FALSE(Port.WriteModem(Bytes("AT\r\n"), 4));
}

// Each write is recorded as "-->>>--\r\n" and its bytes, and each read that brings data as
// "--<<<--\r\n" and its bytes. Nothing is added after the bytes, and the NUL is kept.
TEST_F(ModemPortTest, TraceRecordsEveryTransferByteForByte) {
  Port.WriteDebugLog = true;
  ASSERT_TRUE(Port.WriteModem(Bytes("AT\r\n"), 4));
  ASSERT_EQ(Line.Receive(), "AT\r\n");
  ASSERT_TRUE(Line.Send(std::string("\r\nOK\0\r\n", 7)));
  std::this_thread::sleep_for(20ms);
  std::string got;
  ASSERT_EQ(Read(1024, 200, got), kReadData);
  ASSERT_EQ(Read(1024, 50, got), kReadTimeOut);  // a time-out leaves no record
  Port.ComPort.Close();
  EXPECT_FALSE(Port.WriteModem(Bytes("ATE0\r\n"), 6));  // a failed write is still recorded

  const std::string expected = std::string("-->>>--\r\nAT\r\n") + "--<<<--\r\n" +
                               std::string("\r\nOK\0\r\n", 7) + "-->>>--\r\nATE0\r\n";
  EXPECT_EQ(FileText(TracePath()), expected);
}

// The trace flag is off by default, so a write creates no file.
TEST_F(ModemPortTest, TraceIsOnlyWrittenWhenSwitchedOnAndItsErrorsStayInside) {
  ASSERT_TRUE(Port.WriteModem(Bytes("AT\r\n"), 4));
  EXPECT_FALSE(std::filesystem::exists(TracePath()));

  // A program folder that cannot be written: the transfer still succeeds.
  TModemPort elsewhere("/nonexistent/orvex/");
  elsewhere.WriteDebugLog = true;
  elsewhere.SetPhonePort(Line.SlavePath());
  std::string message;
  // The fixture's port holds the slave open, and a second object cannot open a taken port, so it
  // is closed first.
  Port.ComPort.Close();
  ASSERT_TRUE(elsewhere.OpenComPort(Line.SlavePath(), message));
  EXPECT_TRUE(elsewhere.WriteModem(Bytes("AT\r\n"), 4));
}

// A symlink in the test's folder stands for the port; removing it makes the name vanish while the
// link stays open, and IsComPortLost must notice.
TEST_F(ModemPortTest, PresenceCheckNoticesThePortGoing) {
  // The port is reached through a name of its own that the test removes: a closed
  // pseudo-terminal's number may be taken at once by another test running beside this one.
  const std::string name = Folder.Path + "modem";
  ASSERT_EQ(::symlink(Line.SlavePath().c_str(), name.c_str()), 0);
  std::string message;
  ASSERT_TRUE(Port.OpenComPort(name, message)) << message;
  Port.SetPhonePort(name);
  EXPECT_FALSE(Port.IsComPortLost());
  ASSERT_EQ(::unlink(name.c_str()), 0);
  EXPECT_TRUE(Port.IsComPortLost());
  Port.ComPort.Close();
  EXPECT_FALSE(Port.IsComPortLost()) << "a closed link is never lost";
}

// The check looks up the port named by the setting, not the one opened: the slave is still open,
// yet a missing name reads as lost.
TEST_F(ModemPortTest, PresenceCheckAsksForThePortOfTheSetting) {
  Port.SetPhonePort("orvex-no-such-port");
  EXPECT_TRUE(Port.IsComPortLost());
}

TEST_F(ModemPortTest, OpenFailsWithItsMessageForAMissingOrTakenPort) {
  struct Case {
    std::string port;
  };
  // The slave is already held open by the fixture's port, so the first case is a taken port and
  // the second a missing one; both give the same message with the port name and a full stop.
  const Case cases[] = {{Line.SlavePath()}, {"/dev/orvex-no-such-port"}};
  for (const Case& c : cases) {
    TModemPort other;
    std::string message;
    EXPECT_FALSE(other.OpenComPort(c.port, message));
    EXPECT_EQ(message, Cp1251("Не удалось открыть порт ") + c.port + ".");
    EXPECT_FALSE(other.ComPort.IsOpen());
  }
}

// Opening the same path again on the same object succeeds, and writes still arrive afterwards.
TEST_F(ModemPortTest, OpenAgainOverAnOpenPortKeepsTheLinkUsable) {
  std::string message;
  ASSERT_TRUE(Port.OpenComPort(Line.SlavePath(), message)) << message;
  EXPECT_TRUE(Port.WriteModem(Bytes("AT\r\n"), 4));
  EXPECT_EQ(Line.Receive(), "AT\r\n");
}

TEST_F(ModemPortTest, ClosingWhileAnotherThreadReadsIsSafe) {
  std::atomic<bool> stop{false};
  std::atomic<int> afterClose{0};
  // The reader keeps calling ReadModem with 20 ms waits while the main thread sends RING lines and
  // then closes the port under it. afterClose counts the calls made after the close was seen.
  std::thread reader([&] {
    uint8_t buffer[64];
    uint32_t count = 0;
    while (!stop) {
      Port.ReadModem(buffer, sizeof buffer, count, 20);
      if (!Port.ComPort.IsOpen()) ++afterClose;
    }
  });
  for (int i = 0; i < 20; ++i) {
    Line.Send("\r\nRING\r\n");
    std::this_thread::sleep_for(5ms);
  }
  Port.ComPort.Close();
  std::this_thread::sleep_for(50ms);
  stop = true;
  reader.join();
  uint8_t buffer[8];
  // count starts at 9 to show that a failed read resets it to 0.
  uint32_t count = 9;
  EXPECT_EQ(Port.ReadModem(buffer, sizeof buffer, count, 20), kReadFailed);
  EXPECT_EQ(count, 0u);
  EXPECT_GT(afterClose.load(), 0);
}

// The modem behind a fake USB terminal: it keeps what the host wrote and answers nothing.
class TRecordingModem : public TFakeModemLink {
 public:
  // Every write is appended to Written for comparison; the other two overrides report no answer
  // from this side.
  void HostWrote(const char* data, std::size_t size) override { Written.append(data, size); }
  std::size_t Waiting() override { return 0; }
  std::size_t HostRead(char*, std::size_t) override { return 0; }
  std::string Written;
};

// A USB terminal behind the stand-in D2XX library, loaded from the program folder.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Folder.Path.empty());
    // The fake library built under ORVEX_BINARY_DIR is copied into the program folder, where
    // Port.Ftdi() loads it. Find then returns the control for that loaded file.
    std::filesystem::copy_file(std::string(ORVEX_BINARY_DIR) + "/fakes/" + kFtdiLibraryName,
                               Folder.Path + kFtdiLibraryName);
    ASSERT_TRUE(Port.Ftdi());
    auto control = TFakeFtdiControl::Find(Folder.Path + kFtdiLibraryName);
    ASSERT_TRUE(control);
    Control = *control;
    // Devices 0, 1 and 2 in this order; the recording modem is attached to device 1.
    Control.Configure("USB Serial Converter|Orvex GSM Terminal 2|Orvex GSM Terminal");
    Control.AttachModem(1, &Modem);
    Port.SetPhonePort("direct");
    Port.SetPhoneDesc("Orvex GSM Terminal");
  }
  // Closes the terminal so no handle outlives a test.
  void TearDown() override { Port.CloseTerminal(); }

  void Open() {
    std::string message;
    ASSERT_TRUE(Port.OpenTerminal("Orvex GSM Terminal", message)) << message;
  }

  uint8_t Read(uint32_t capacity, uint32_t waitMs, std::string& got) {
    std::vector<uint8_t> buffer(capacity);
    uint32_t count = 0;
    uint8_t result = Port.ReadModem(buffer.data(), capacity, count, waitMs);
    got.assign(reinterpret_cast<const char*>(buffer.data()), count);
    return result;
  }

  TTempFolder Folder;
  TModemPort Port{Folder.Path};
  TFakeFtdiControl Control;
  TRecordingModem Modem;
};

TEST_F(TerminalTest, OpenFindsTheFirstTerminalWhoseDescriptionBeginsWithTheSetting) {
  struct Case {
    const char* description;
    const char* opened;  // "" when none
    const char* message;
  };
  // The setting is matched as a prefix, in list order, byte for byte. "Orvex GSM Terminal" opens
  // device 1 ("... 2") before reaching device 2, the empty setting opens device 0, and "... 3" or
  // lowercase opens none.
  const Case cases[] = {
      {"Orvex GSM Terminal", "FT_Open 1\n", ""},
      {"Orvex", "FT_Open 1\n", ""},
      {"", "FT_Open 0\n", ""},
      {"Orvex GSM Terminal 3", "", "Модем не найден"},
      {"orvex gsm terminal", "", "Модем не найден"},  // bytes compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Control.Configure("USB Serial Converter|Orvex GSM Terminal 2|Orvex GSM Terminal");
    std::string message;
    const bool opened = Port.OpenTerminal(c.description, message);
    EXPECT_EQ(opened, *c.opened != '\0');
    EXPECT_EQ(message, Cp1251(c.message));
    const std::string log = Control.CallLog();
    // Compares only the log's first line; for a failed open the expected text is empty, so this
    // checks nothing.
    EXPECT_EQ(log.substr(0, std::min(log.size(), std::string(c.opened).size())), c.opened);
    if (opened) {
      // After FT_Open the set-up calls must come exactly in this order with these arguments.
      EXPECT_EQ(log.substr(log.find('\n') + 1),
                "FT_SetBaudRate 230400\nFT_SetTimeouts 200 200\nFT_SetDataCharacteristics 8 0 0\n"
                "FT_SetLatencyTimer 10\nFT_SetFlowControl 256 0 0\nFT_SetRts\n");
    }
    Port.CloseTerminal();
  }
}

TEST_F(TerminalTest, FailedStepsOfTheOpenGiveTheirMessages) {
  struct Case {
    const char* failing;
    bool opened;
    const char* message;
    bool handleLeft;  // left open for the close that follows a failed set-up
  };
  // A failed list gives no message; a failed FT_Open leaves no handle. A set-up failure leaves the
  // handle for CloseTerminal. A failed FT_SetRts does not fail the open.
  const Case cases[] = {
      {"FT_ListDevices", false, "", false},
      {"FT_Open", false, "Ошибка при открытии модема", false},
      {"FT_SetBaudRate", false, "Ошибка при настройке модема", true},
      {"FT_SetLatencyTimer", false, "Ошибка при настройке модема", true},
      {"FT_SetFlowControl", false, "Ошибка при настройке модема", true},
      {"FT_SetRts", true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    Control.Configure("Orvex GSM Terminal");
    Control.SetFailure(c.failing, FT_IO_ERROR);
    std::string message;
    EXPECT_EQ(Port.OpenTerminal("Orvex GSM Terminal", message), c.opened);
    EXPECT_EQ(message, Cp1251(c.message));
    EXPECT_EQ(Port.FtHandle() != nullptr, c.handleLeft);
    Port.CloseTerminal();
    EXPECT_EQ(Port.FtHandle(), nullptr);
    const std::string log = Control.CallLog();
    // FT_ResetDevice and FT_Close appear only when a handle was left to close.
    EXPECT_EQ(log.find("FT_ResetDevice\nFT_Close\n") != std::string::npos, c.handleLeft);
  }
}

TEST_F(TerminalTest, ReadTakesWhatTheTerminalQueuedAndBurstsInPieces) {
  Open();
  std::string got;
  // Nothing is queued yet, so the first read times out.
  EXPECT_EQ(Read(1024, 100, got), kReadTimeOut);

  Control.Queue(1, "\r\nOK\r\n", 6);
  EXPECT_EQ(Read(1024, 100, got), kReadData);
  EXPECT_EQ(got, "\r\nOK\r\n");

  std::string burst;
  for (int i = 0; i < 1500; ++i) burst.push_back(static_cast<char>('0' + i % 10));
  Control.Queue(1, burst.data(), static_cast<uint32_t>(burst.size()));
  std::string all;
  while (Read(1024, 50, got) == kReadData) all += got;
  EXPECT_EQ(all, burst);
}

TEST_F(TerminalTest, WritesReachTheModemBehindTheTerminal) {
  Open();
  EXPECT_TRUE(Port.WriteModem(Bytes("AT+CMGD=3\r\n"), 11));
  EXPECT_EQ(Modem.Written, "AT+CMGD=3\r\n");
}

TEST_F(TerminalTest, ClosedTerminalRefusesTransfers) {
  std::string got;
  // With no terminal opened there is no transport: the read fails, the write is refused and
  // nothing reaches the modem.
  EXPECT_EQ(Read(50, 50, got), kReadFailed);
  EXPECT_FALSE(Port.WriteModem(Bytes("AT\r\n"), 4));
  EXPECT_EQ(Modem.Written, "");
}

TEST_F(TerminalTest, PresenceCheckComparesTheDescriptionPrefix) {
  struct Case {
    const char* phoneDesc;
    bool unplugged;
    bool lost;
  };
  // The setting is checked as a prefix of the opened device's description, device 1 here. "USB
  // Serial Converter" matches device 0 yet counts as lost, and an unplugged device is lost even
  // with an empty setting.
  const Case cases[] = {
      {"Orvex GSM Terminal", false, false},
      {"Orvex GSM", false, false},
      {"", false, false},
      {"Orvex GSM Terminal 2", false, true},
      {"USB Serial Converter", false, true},
      {"Orvex GSM Terminal", true, true},
      {"", true, true},
  };
  EXPECT_FALSE(Port.IsTerminalLost()) << "a closed terminal is never lost";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phoneDesc);
    Control.Configure("USB Serial Converter|Orvex GSM Terminal");
    std::string message;
    ASSERT_TRUE(Port.OpenTerminal("Orvex GSM", message));
    Port.SetPhoneDesc(c.phoneDesc);
    if (c.unplugged) Control.SetPresent(1, 0);
    EXPECT_EQ(Port.IsTerminalLost(), c.lost);
    Port.CloseTerminal();
  }
}

TEST_F(TerminalTest, TerminalListLoadsTheLibraryThatTheOpenThenUses) {
  // A second link object loads the same library file, so it sees the same terminals.
  TModemPort fresh(Folder.Path);
  // A fresh object lists the descriptions in the configured order and can then open "USB Serial"
  // (device 0) with the same loaded library.
  const auto listed = fresh.ListUsbTerminals();
  ASSERT_TRUE(listed);
  const std::vector<std::string> expected = {"USB Serial Converter", "Orvex GSM Terminal 2", "Orvex GSM Terminal"};
  EXPECT_EQ(*listed, expected);
  // The library that the list loaded serves the open too.
  std::string message;
  EXPECT_TRUE(fresh.OpenTerminal("USB Serial", message)) << message;
  fresh.CloseTerminal();
}

// The transport is chosen when it opens: a reload of the settings while the link is open
// does not send the next transfer to a transport that was never opened for it.
TEST_F(TerminalTest, TransfersGoToTheTransportOpenedLastWhateverTheSetting) {
  Open();
  // The transport is fixed when the link opens. Setting a serial port name afterwards still sends
  // the write to the terminal.
  EXPECT_EQ(Port.Transport(), TModemPort::TTransport::Terminal);
  Port.SetPhonePort("ttyS0");
  EXPECT_TRUE(Port.WriteModem(Bytes("AT\r\n"), 4));
  EXPECT_EQ(Modem.Written, "AT\r\n");

  TPseudoTerminal line;
  std::string message;
  // Opening a serial port switches transfers to it, even under a "Direct" setting, while the
  // terminal stays open and gets nothing more.
  ASSERT_TRUE(Port.OpenComPort(line.SlavePath(), message));
  EXPECT_EQ(Port.Transport(), TModemPort::TTransport::SerialPort);
  Port.SetPhonePort("Direct");
  EXPECT_TRUE(Port.WriteModem(Bytes("ATE0\r\n"), 6));
  EXPECT_EQ(line.Receive(), "ATE0\r\n");
  EXPECT_EQ(Modem.Written, "AT\r\n");

  // A set-up that uses the terminal still open takes it back.
  Port.ReuseTerminal();
  EXPECT_TRUE(Port.WriteModem(Bytes("ATH\r\n"), 5));
  EXPECT_EQ(Modem.Written, "AT\r\nATH\r\n");
  EXPECT_EQ(line.Receive(20, 100), "");
}

TEST(ModemPort, NothingOpenedTakesNoTransfer) {
  // The setting alone opens nothing: the transport stays None, the write is refused, and the read
  // fails with count reset from 1 to 0.
  TModemPort port;
  port.SetPhonePort("direct");
  uint8_t buffer[8];
  uint32_t count = 1;
  EXPECT_EQ(port.Transport(), TModemPort::TTransport::None);
  EXPECT_FALSE(port.WriteModem(Bytes("AT\r\n"), 4));
  EXPECT_EQ(port.ReadModem(buffer, sizeof buffer, count, 10), kReadFailed);
  EXPECT_EQ(count, 0u);
}

}  // namespace
