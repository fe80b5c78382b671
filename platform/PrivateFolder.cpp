#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TPrivateFolder Refused(std::string error) { return {std::string(), std::move(error)}; }

// The folders from the root down to `path` itself: "/", "/a", "/a/b".
std::vector<std::string> FoldersDownTo(const std::string& path) {
  std::vector<std::string> folders{"/"};
  for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (folder.size() > 1 && folder != folders.back()) folders.push_back(folder);
    if (at == std::string::npos) break;
  }
  return folders;
}

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

}  // namespace

TPrivateFolder CheckPrivateFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return Refused("путь " + path + " не начинается с корня");
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return Refused("папка " + path + " недоступна: " + std::strerror(errno));
  const std::string real = resolved.get();
  const uid_t self = ::geteuid();
  const std::vector<std::string> folders = FoldersDownTo(real);
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& folder = folders[i];
    const bool last = i + 1 == folders.size();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return Refused("папка " + folder + " недоступна: " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return Refused(folder + " не папка");
    // Root owns the folders every path starts with; whoever else owns a folder may change it.
    if (info.st_uid != self && (last || info.st_uid != 0)) return Refused("папка " + folder + " принадлежит другому пользователю");
    // In a folder that others may write to, only the sticky bit keeps them from renaming or
    // replacing the next folder of the path, which is ours or root's.
    if ((info.st_mode & kWritableByOthers) != 0 && (last || (info.st_mode & S_ISVTX) == 0))
      return Refused("в папку " + folder + " могут писать и другие пользователи");
  }
  return {real, std::string()};
}

TPrivateFolder MakePrivateFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return Refused("путь " + path + " не начинается с корня");
  for (const std::string& folder : FoldersDownTo(path)) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return Refused("папку " + folder + " не удалось создать: " + std::strerror(errno));
  }
  return CheckPrivateFolder(path);
}
