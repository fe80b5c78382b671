#include "shell/ExeDir.h"

#include "platform/PrivateFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// $XDG_DATA_HOME/OrvexMonitor or ~/.local/share/OrvexMonitor, made when missing; "" when
// neither variable is set or the folder is open to another user.
std::string DataFolder(std::string* error) {
  // A relative XDG_DATA_HOME is to be ignored, as the desktop's rules say.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string base;
  if (dataHome && *dataHome == '/') {
    base = dataHome;
  } else if (home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    if (error) *error = "не заданы ни XDG_DATA_HOME, ни HOME";
    return {};
  }
  const TPrivateFolder folder = MakePrivateFolder(base + "/OrvexMonitor");
  if (error) *error = folder.Error;
  return folder.IsUsable() ? folder.Path + "/" : std::string();
}

}  // namespace

std::string ExeDirFor(const std::string& programFile, std::string* error) {
  const std::string folder = fs::path(programFile).parent_path().string();
  if (!folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0) {
    const TPrivateFolder own = CheckPrivateFolder(folder);
    if (own.IsUsable()) return own.Path + "/";
  }
  return DataFolder(error);
}

std::string FindExeDir(std::string* error) {
  std::error_code failed;
  fs::path self = fs::read_symlink("/proc/self/exe", failed);
  return ExeDirFor(failed ? std::string() : self.string(), error);
}
