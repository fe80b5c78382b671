// Folders that only this user can change: the folder itself and every folder above it. Run as
// root, "nobody" owns what belongs to another user.

#include "platform/PrivateFolder.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PrivateFolder, OnlyAFolderNoOtherUserCanChangeQualifies) {
  // Each case builds its own layout below a fresh base folder and states whether
  // CheckPrivateFolder should accept the path it returns.
  struct Case {
    const char* What;
    // Makes what the case needs below `base` and gives the path to check.
    std::function<std::string(const std::string& base)> Make;
    // True when CheckPrivateFolder should accept the path, and so leave Error empty.
    bool Usable;
    // Marks cases that call chown, which an ordinary user cannot use to hand a folder to someone
    // else.
    bool NeedsRoot;
  };
  const Case cases[] = {
      {"own folder, mode 0700", [](const std::string& b) { return b; }, true, false},
      {"own folder, mode 0755", [](const std::string& b) { chmod(b.c_str(), 0755); return b; }, true, false},
      {"writable by the group", [](const std::string& b) { chmod(b.c_str(), 0770); return b; }, false, false},
      {"writable by all, even sticky", [](const std::string& b) { chmod(b.c_str(), 01777); return b; }, false, false},
      {"below a folder all may write to",
       [](const std::string& b) {
         // The base itself becomes writable by all without the sticky bit, so the folder below it
         // is expected to be refused.
         chmod(b.c_str(), 0777);
         mkdir((b + "/in").c_str(), 0700);
         return b + "/in";
       },
       false, false},
      {"below a sticky folder all may write to",
       [](const std::string& b) {
         // Same layout with the sticky bit set; here the test expects the folder below to be
         // accepted.
         chmod(b.c_str(), 01777);
         mkdir((b + "/in").c_str(), 0700);
         return b + "/in";
       },
       true, false},
      {"a link to an own folder", [](const std::string& b) {
         // The path handed over is the link, and the case expects it to be accepted because it
         // points at an own folder.
         mkdir((b + "/real").c_str(), 0700);
         symlink((b + "/real").c_str(), (b + "/link").c_str());
         return b + "/link";
       },
       true, false},
      {"a plain file",
       [](const std::string& b) {
         WriteWholeFile(b + "/file", "x");
         return b + "/file";
       },
       false, false},
      {"relative path", [](const std::string&) { return std::string("relative/folder"); }, false, false},
      {"owned by another user",
       [](const std::string& b) {
         chown(b.c_str(), 65534, 65534);
         return b;
       },
       false, true},
      {"below a folder of another user",
       [](const std::string& b) {
         mkdir((b + "/in").c_str(), 0700);
         chown(b.c_str(), 65534, 65534);
         return b + "/in";
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.NeedsRoot && geteuid() != 0) continue;  // only root can give a folder away
    // A new base for every case keeps the mode and owner changes of one case out of the next.
    TTempFolder base("orvex-private");
    ASSERT_TRUE(base.IsCreated());
    const std::string path = c.Make(base.Path());
    const TPrivateFolder folder = CheckPrivateFolder(path);
    EXPECT_EQ(folder.IsUsable(), c.Usable) << folder.Error;
    // Error is expected to be empty exactly when the folder is usable, never both or neither.
    EXPECT_EQ(folder.Error.empty(), c.Usable);
    // Puts the base back to 0700, since several cases widened its mode.
    chmod(base.Path().c_str(), 0700);
  }
}

TEST(PrivateFolder, MakingCreatesEveryMissingFolderForThisUserAlone) {
  TTempFolder base("orvex-private");
  ASSERT_TRUE(base.IsCreated());
  const TPrivateFolder folder = MakePrivateFolder(base.Path() + "/a/b/c");
  ASSERT_TRUE(folder.IsUsable()) << folder.Error;
  EXPECT_EQ(folder.Path, base.Path() + "/a/b/c");
  // Checks every level that MakePrivateFolder had to create, not just the last one.
  for (const char* level : {"/a", "/a/b", "/a/b/c"}) {
    struct stat info {};
    ASSERT_EQ(lstat((base.Path() + level).c_str(), &info), 0) << level;
    // Compares only the permission bits, ignoring the file-type bits in st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
  }
  // Made below a folder that others may change, it is refused all the same.
  chmod(base.Path().c_str(), 0777);
  EXPECT_FALSE(MakePrivateFolder(base.Path() + "/d").IsUsable());
  // Restores the base's mode after the refusal check.
  chmod(base.Path().c_str(), 0700);
}

}  // namespace
