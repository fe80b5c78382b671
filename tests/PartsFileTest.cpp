// The parts file beside the SMS log: the parts of concatenated messages that came in their
// notice and wait for the rest. What it reads back from its own text and from whatever else
// stands in its place, how it is replaced, and the log lock around it.

#include "gsm/PartsFile.h"
#include "support/TempFolder.h"
#include "support/Warnings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kHeader[] = "OrvexMonitor parts 1\n";
const char kPdu[] = "0791970000000000440b919700214365f70000211030415203210a0500030503019065";

class TFakeLock : public TLogLock {
 public:
  bool Busy = false;
  int Held = 0;
  bool Acquire(unsigned timeoutMs) override {
    EXPECT_EQ(timeoutMs, 500u);
    if (Busy) return false;
    ++Held;
    return true;
  }
  void Release() override { --Held; }
};

class PartsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Folder.IsCreated()); }
  void TearDown() override { EXPECT_EQ(Lock.Held, 0) << "the lock is given back after every operation"; }

  std::string Path() const { return Folder.Path() + "/" + kPartsFileName; }
  // The parts a new run finds in the file.
  std::vector<TWaitingPart> LoadAnew() {
    TWaitingParts parts(Path(), Lock);
    std::vector<TWaitingPart> loaded;
    EXPECT_TRUE(parts.Load(loaded));
    return loaded;
  }

  TTempFolder Folder{"orvex-parts"};
  TFakeLock Lock;
};

}  // namespace

TEST(WaitingPartsText, PartsComeBackAsTheyWereWritten) {
  const std::vector<TWaitingPart> parts = {{1772359200, kPdu},
                                           {1772359260, "07919700000000F0440B919700214365F700"},
                                           {1, "00"},
                                           {1772359300, "", std::string("+cmt: x\r\n\0\xff", 11)}};
  const std::string text = FormatWaitingParts(parts);
  EXPECT_EQ(text, std::string(kHeader) + "1772359200 " + kPdu +
                      "\n1772359260 07919700000000F0440B919700214365F700\n1 00\n1772359300 notice 2B636D743A20780D0A00FF\n");
  EXPECT_EQ(ParseWaitingParts(text), parts);
  EXPECT_EQ(FormatWaitingParts({}), kHeader);
  EXPECT_TRUE(ParseWaitingParts(kHeader).empty());
}

// Of a damaged or foreign text, only the lines that read as parts are taken; a text without the
// header is no parts file at all.
TEST(WaitingPartsText, OnlySoundLinesOfAPartsFileAreTaken) {
  const std::string good = std::string("1772359200 ") + kPdu + "\n";
  struct Case {
    const char* name;
    std::string text;
    size_t parts;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"another header", "OrvexMonitor parts 2\n" + good, 0},
      {"no header", good + good, 0},
      {"the header cut", "OrvexMonitor par", 0},
      {"binary garbage", std::string("\0\xff\x01\n\n", 5) + good, 0},
      {"lines that are no part",
       std::string(kHeader) + good + "x1772359200 00\n1772359200\n1772359200 \n 00\n1772359200  00\n" +
           "1772359200 0g\n1772359200 000\n0 00\n1234567890123456789 00\n-5 00\n" + good +
           "1772359200 notice\n1772359200 notice \n1772359200 notice 616\n1772359200 notice zz\n" +
           "1772359200 notice  6162\n1772359200 Notice 6162\n1772359200 notice " + std::string(2 * kMaxNoticeText + 2, 'a') +
           "\n1772359200 notice 6162\n",
       3},
      {"a line of windows", std::string(kHeader) + "1772359200 00\r\n", 1},
      {"the last line cut", std::string(kHeader) + good + "1772359200 0791", 1},
      {"more parts than the file takes", std::string(kHeader) + [&] {
         std::string lines;
         for (size_t i = 0; i < TWaitingParts::kMaxParts + 10; ++i) lines += good;
         return lines;
       }(), TWaitingParts::kMaxParts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TWaitingPart> parts = ParseWaitingParts(c.text);
    EXPECT_EQ(parts.size(), c.parts);
    for (const TWaitingPart& part : parts) EXPECT_GT(part.Came, 0);
  }
}

TEST_F(PartsFileTest, PartsAreWrittenAtEachChangeAndTheFileGoesWhenNoneWaits) {
  TWaitingParts waiting(Path(), Lock);
  std::vector<TWaitingPart> loaded;
  ASSERT_TRUE(waiting.Load(loaded));
  EXPECT_TRUE(loaded.empty());
  EXPECT_FALSE(waiting.Load(loaded)) << "the file is read once";

  waiting.Add("inline 1", {100, "00"});
  waiting.Add("inline 2", {200, "0011"});
  waiting.Add("inline 3", {300, "001122"});
  ASSERT_TRUE(waiting.Save());
  EXPECT_EQ(ReadWholeFile(Path()), std::string(kHeader) + "100 00\n200 0011\n300 001122\n");
  EXPECT_EQ(waiting.OldestTag(), "inline 1");

  // A message logged: its parts go, the others stay in their order.
  waiting.Remove({"inline 1", "sm,4", "inline 3"});
  const ino_t before = FileInode(Path());
  ASSERT_TRUE(waiting.Save());
  EXPECT_EQ(ReadWholeFile(Path()), std::string(kHeader) + "200 0011\n");
  EXPECT_NE(FileInode(Path()), before) << "the file is replaced whole, never changed in place";
  EXPECT_EQ(LoadAnew(), (std::vector<TWaitingPart>{{200, "0011"}}));

  // Nothing changed: nothing written.
  fs::remove(Path());
  EXPECT_TRUE(waiting.Save());
  EXPECT_FALSE(fs::exists(Path()));
  waiting.Add("inline 4", {400, "00"});
  ASSERT_TRUE(waiting.Save());
  EXPECT_EQ(waiting.TakeAll(), (std::vector<TWaitingPart>{{200, "0011"}, {400, "00"}}));
  EXPECT_EQ(waiting.Count(), 0u);
  ASSERT_TRUE(waiting.Save());
  EXPECT_FALSE(fs::exists(Path()));
  EXPECT_TRUE(fs::is_empty(Folder.Path())) << "no temporary file is left";
}

// What a load reads is the caller's: the next write leaves out what the caller did not keep
// (a message logged from the file), and the file goes when nothing is kept.
TEST_F(PartsFileTest, WhatALoadReadsIsWrittenAgainOnlyAsTheCallerKeepsIt) {
  for (bool keepOne : {false, true}) {
    SCOPED_TRACE(keepOne ? "one kept" : "none kept");
    WriteWholeFile(Path(), FormatWaitingParts({{100, "00"}, {200, "", "a notice"}}));
    TWaitingParts waiting(Path(), Lock);
    std::vector<TWaitingPart> loaded;
    ASSERT_TRUE(waiting.Load(loaded));
    EXPECT_EQ(loaded, (std::vector<TWaitingPart>{{100, "00"}, {200, "", "a notice"}}));
    if (keepOne) waiting.Add("inline 1", loaded[1]);
    ASSERT_TRUE(waiting.Save());
    if (keepOne) {
      EXPECT_EQ(ReadWholeFile(Path()), FormatWaitingParts({{200, "", "a notice"}}));
    } else {
      EXPECT_FALSE(fs::exists(Path()));
    }
  }
}

// The parts are bounded in number and in the bytes of their file; the part that waits longest
// is named first, for its message to be given up.
TEST_F(PartsFileTest, PartsBeyondTheBoundsOfTheFileAreTold) {
  struct Case {
    const char* name;
    size_t parts;
    size_t pduHex;
    size_t noticeText;  // notices kept as their text, when no PDU
  };
  const Case cases[] = {
      {"as many parts as the file takes", TWaitingParts::kMaxParts, 352, 0},
      {"one part more", TWaitingParts::kMaxParts + 1, 352, 0},
      {"parts longer than any message", 70, 4000, 0},
      {"notices", TWaitingParts::kMaxParts, 0, kMaxNoticeText},
      {"one notice more", TWaitingParts::kMaxParts + 1, 0, kMaxNoticeText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWaitingParts waiting(Path(), Lock);
    const TWaitingPart part(1772359200, std::string(c.pduHex, 'a'), std::string(c.noticeText, 'x'));
    for (size_t i = 0; i < c.parts; ++i) waiting.Add("inline " + std::to_string(i), part);
    const size_t bytes = FormatWaitingParts(waiting.TakeAll()).size();
    for (size_t i = 0; i < c.parts; ++i) waiting.Add("inline " + std::to_string(i), part);
    EXPECT_EQ(waiting.OverBounds(), c.parts > TWaitingParts::kMaxParts || bytes > TWaitingParts::kMaxFileBytes);
    EXPECT_EQ(waiting.OldestTag(), "inline 0");
  }
}

// Whatever stands in the file's place is read at once, never waited on, and only a regular
// file is read: a link is not followed, a pipe not opened, a huge file read no further than
// the file's bound. The next write of waiting parts replaces it (the link, not its target).
TEST_F(PartsFileTest, WhatIsNoPartsFileGivesNoPartsAndIsReplacedByTheNextWrite) {
  const std::string elsewhere = Folder.Path() + "/elsewhere";
  const std::string sound = FormatWaitingParts({{100, "00"}});
  enum class TKind { Fifo, LinkToFile, LinkToFifo, LinkToDevZero, Folder, Garbage, Huge };
  struct Case {
    const char* name;
    TKind kind;
    size_t parts;   // read from it
    bool replaced;  // by a write of a waiting part
  };
  const Case cases[] = {
      {"named pipe", TKind::Fifo, 0, true},
      {"link to a parts file", TKind::LinkToFile, 0, true},
      {"link to a named pipe", TKind::LinkToFifo, 0, true},
      {"link to /dev/zero", TKind::LinkToDevZero, 0, true},
      {"folder", TKind::Folder, 0, false},
      {"garbage", TKind::Garbage, 0, true},
      {"huge file of parts", TKind::Huge, TWaitingParts::kMaxParts, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path());
    fs::remove_all(elsewhere);
    switch (c.kind) {
      case TKind::Fifo: ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0); break;
      case TKind::LinkToFile:
        WriteWholeFile(elsewhere, sound);
        fs::create_symlink(elsewhere, Path());
        break;
      case TKind::LinkToFifo:
        ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
        fs::create_symlink(elsewhere, Path());
        break;
      case TKind::LinkToDevZero: fs::create_symlink("/dev/zero", Path()); break;
      case TKind::Folder: fs::create_directory(Path()); break;
      case TKind::Garbage: WriteWholeFile(Path(), std::string(100000, '\xfe')); break;
      case TKind::Huge: {
        std::ofstream out(Path(), std::ios::binary);
        out << kHeader;
        const std::string line = std::string("1772359200 ") + kPdu + "\n";
        for (int i = 0; i < 200000; ++i) out << line;  // about 17 MB
        break;
      }
    }
    TWarningCapture warnings;
    TWaitingParts waiting(Path(), Lock);
    auto read = std::async(std::launch::async, [&] {
      std::vector<TWaitingPart> loaded;
      EXPECT_TRUE(waiting.Load(loaded));
      return loaded.size();
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      for (const std::string& pipe : {Path(), elsewhere}) ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK));
      ADD_FAILURE() << "the read waited";
      read.wait();
      continue;
    }
    EXPECT_EQ(read.get(), c.parts);
    if (c.kind != TKind::Garbage && c.kind != TKind::Huge) {
      EXPECT_EQ(warnings.Count({Path(), "not a regular file"}), 1) << ::testing::PrintToString(warnings.Lines());
    }

    waiting.Add("inline 1", {100, "00"});
    EXPECT_EQ(waiting.Save(), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(fs::symlink_status(Path()).type(), fs::file_type::regular);
      EXPECT_EQ(ReadWholeFile(Path()), sound);
    } else {
      EXPECT_TRUE(fs::is_directory(Path()));
      EXPECT_EQ(warnings.Count({Path(), "cannot be written"}), 1);
      EXPECT_FALSE(waiting.Save());
      EXPECT_EQ(warnings.Count({Path(), "cannot be written"}), 1) << "said once";
    }
    if (c.kind == TKind::LinkToFile) {
      EXPECT_EQ(ReadWholeFile(elsewhere), sound) << "the link's target is left alone";
    }
    if (c.kind == TKind::LinkToFifo) {
      EXPECT_EQ(fs::status(elsewhere).type(), fs::file_type::fifo);
    }
  }
  // With no part waiting, only a regular file is removed.
  fs::remove_all(Path());
  ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);
  TWaitingParts waiting(Path(), Lock);
  std::vector<TWaitingPart> loaded;
  ASSERT_TRUE(waiting.Load(loaded));
  waiting.Add("inline 1", {100, "00"});
  waiting.Remove({"inline 1"});
  EXPECT_TRUE(waiting.Save());
  EXPECT_EQ(fs::symlink_status(Path()).type(), fs::file_type::fifo);
}

// A write cut short by a crash leaves its new file beside the old one, never a torn parts
// file: the old parts are read, and the next write goes over the leftover (a link in its
// place included, whose target stays as it was).
TEST_F(PartsFileTest, AWriteCutShortLeavesTheOldFile) {
  const std::string old = FormatWaitingParts({{100, "00"}, {200, "0011"}});
  const std::string target = Folder.Path() + "/target";
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link where the new file goes" : "half a new file");
    WriteWholeFile(Path(), old);
    fs::remove(Path() + ".new");
    if (link) {
      WriteWholeFile(target, "kept");
      fs::create_symlink(target, Path() + ".new");
    } else {
      WriteWholeFile(Path() + ".new", old.substr(0, old.size() - 3));
    }
    TWaitingParts waiting(Path(), Lock);
    std::vector<TWaitingPart> loaded;
    ASSERT_TRUE(waiting.Load(loaded));
    EXPECT_EQ(loaded, (std::vector<TWaitingPart>{{100, "00"}, {200, "0011"}}));
    waiting.Add("inline 1", {300, "22"});
    ASSERT_TRUE(waiting.Save());
    EXPECT_EQ(ReadWholeFile(Path()), FormatWaitingParts({{300, "22"}}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path() + ".new")));
    if (link) {
      EXPECT_EQ(ReadWholeFile(target), "kept");
    }
  }

  // A full disk: the write fails, and the old file is as it was.
  WriteWholeFile(Path(), old);
  TWaitingParts waiting(Path(), Lock);
  std::vector<TWaitingPart> loaded;
  ASSERT_TRUE(waiting.Load(loaded));
  for (int i = 0; i < 100; ++i) waiting.Add("inline " + std::to_string(i), {300, std::string(352, 'a')});
  TWarningCapture warnings;
  WithFileSizeLimit(1000, [&] { EXPECT_FALSE(waiting.Save()); });
  EXPECT_EQ(ReadWholeFile(Path()), old);
  EXPECT_FALSE(fs::exists(Path() + ".new"));
  EXPECT_TRUE(waiting.Save()) << "written once it can be";
  EXPECT_EQ(ParseWaitingParts(ReadWholeFile(Path())).size(), 100u);
}

// The file is read and written only under the log lock. While the lock is busy nothing is
// read, and nothing written over a file not read yet: its parts would be lost.
TEST_F(PartsFileTest, TheFileWaitsForTheLogLock) {
  const std::string kept = FormatWaitingParts({{100, "00"}});
  WriteWholeFile(Path(), kept);
  TWaitingParts waiting(Path(), Lock);
  Lock.Busy = true;
  std::vector<TWaitingPart> loaded;
  EXPECT_FALSE(waiting.Load(loaded));
  EXPECT_FALSE(waiting.Loaded());
  waiting.Add("inline 1", {200, "11"});
  EXPECT_FALSE(waiting.Save());
  EXPECT_EQ(ReadWholeFile(Path()), kept);

  Lock.Busy = false;
  EXPECT_FALSE(waiting.Save()) << "not before the file was read";
  ASSERT_TRUE(waiting.Load(loaded));
  EXPECT_EQ(loaded, (std::vector<TWaitingPart>{{100, "00"}}));
  waiting.Add("inline 2", {100, "00"});
  Lock.Busy = true;
  EXPECT_FALSE(waiting.Save());
  EXPECT_EQ(ReadWholeFile(Path()), kept);
  Lock.Busy = false;
  EXPECT_TRUE(waiting.Save());
  EXPECT_EQ(ReadWholeFile(Path()), FormatWaitingParts({{200, "11"}, {100, "00"}}));
}
