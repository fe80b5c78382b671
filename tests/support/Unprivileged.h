#pragma once
// Runs a piece of a test as an ordinary user, so that file permissions hold for it also when the
// test itself runs as root (as in CI).

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

// Hands `path` to the unprivileged user when this process runs as root (otherwise it is ours
// already). False when that fails.
bool GiveToUnprivilegedUser(const std::string& path);

// Runs `action` in a child process. When this process runs as root, the child first gives up
// root for the user "nobody", groups included, so no right of root remains; otherwise it runs
// as we do. The text the action returns comes back; nothing when the child could not drop its
// rights, died, or did not end within `timeoutMs`.
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& action, int timeoutMs = 20000);

// A folder at `path` that belongs to root (the other user, when the unprivileged user is the one
// under test) for as long as the object lives: made when missing and removed again; when it is
// there already, it is given to root and back to its owner afterwards. For root only.
class TForeignFolder {
public:
  explicit TForeignFolder(std::string path);
  ~TForeignFolder();
  TForeignFolder(const TForeignFolder&) = delete;
  TForeignFolder& operator=(const TForeignFolder&) = delete;

private:
  std::string Path;
  bool Made = false;
  uid_t Owner = 0;
  gid_t Group = 0;
};
