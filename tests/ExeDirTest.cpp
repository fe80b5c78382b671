#include "shell/ExeDir.h"

#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(ExeDir, ProgramFolderWhenWritableElseTheDataFolder) {
  QTemporaryDir program, data;
  ASSERT_TRUE(program.isValid() && data.isValid());
  setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
  const std::string programFolder = program.path().toStdString();
  EXPECT_EQ(ExeDirFor(programFolder + "/orvex-monitor"), programFolder + "/");

  // A folder the program cannot write to (here: one that is gone) sends its files to the data
  // folder, which is created on first use.
  const std::string expected = data.path().toStdString() + "/OrvexMonitor/";
  EXPECT_EQ(ExeDirFor("/nonexistent-orvex-folder/orvex-monitor"), expected);
  EXPECT_TRUE(fs::is_directory(expected));

  unsetenv("XDG_DATA_HOME");
  setenv("HOME", data.path().toUtf8().constData(), 1);
  EXPECT_EQ(ExeDirFor("/nonexistent-orvex-folder/orvex-monitor"),
            data.path().toStdString() + "/.local/share/OrvexMonitor/");
}

TEST(ExeDir, RunningProgramFindsItsOwnFolder) {
  const std::string dir = FindExeDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(fs::exists(dir + "ExeDirTest"));  // the test program's own folder (the build folder is writable)
}

// A program folder that another user could change is not used, and without XDG_DATA_HOME and
// HOME there is no data folder: the files never go to a folder of /tmp.
TEST(ExeDir, NoFolderThatAnotherUserCouldChange) {
  QTemporaryDir program, data;
  ASSERT_TRUE(program.isValid() && data.isValid());
  const std::string dataFolder = data.path().toStdString();
  setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
  ASSERT_EQ(chmod(program.path().toUtf8().constData(), 0777), 0);
  EXPECT_EQ(ExeDirFor(program.path().toStdString() + "/orvex-monitor"), dataFolder + "/OrvexMonitor/");
  ASSERT_EQ(chmod(program.path().toUtf8().constData(), 0700), 0);

  // A relative XDG_DATA_HOME counts as unset.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", dataFolder.c_str(), 1);
  EXPECT_EQ(ExeDirFor("/nonexistent-orvex-folder/orvex-monitor"), dataFolder + "/.local/share/OrvexMonitor/");

  // Nothing to go by: no folder, and why. As root the program runs as "nobody", for whom its
  // folder is not writable; otherwise its folder is made read-only.
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(program.path().toUtf8().constData(), root ? 0755 : 0555), 0);
  const std::string programFile = program.path().toStdString() + "/orvex-monitor";
  auto choose = [programFile] {
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    std::string error;
    const std::string folder = ExeDirFor(programFile, &error);
    return folder + "|" + (error.empty() ? "" : "why");
  };
  const std::optional<std::string> chosen = root ? RunUnprivileged(choose) : std::optional<std::string>(choose());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, "|why");
  chmod(program.path().toUtf8().constData(), 0700);
}

